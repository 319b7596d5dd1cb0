// The device operations object of the main frame, with its real worker and
// its real modal progress dialog, against the simulated instrument.
#include "DataFileWriter.h"
#include "DeviceRelatedUI.h"
#include "DeviceUIOnFrame.h"
#include "FileSizeLimit.h"
#include "ModalDriver.h"
#include "ProtocolFixture.h"
#include "ScopedWriterSeam.h"
#include "UnsavedTestsDialog.h"
#include "UploadLocation.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace
{
const char* const kHeaders[] = {
    "Test 11, Jan 5 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
    "Test 12, Feb 6 11:12:13 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
};

// The fixture's instrument as the remembered port, with two stored tests,
// and the device operations object on a real frame.
class DeviceOperations : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, 5, 1, {0, 1}));
        for (unsigned slot = 0; slot < 2; ++slot)
            sim.SetMemory(MemoryImage::Address(1 + slot * 5), MemoryImage::Record(kHeaders[slot], 100 * slot));
        OpenDeviceUI(frame, ui);
    }
    void TearDown() override
    {
        CloseDeviceUI(frame, ui);
        ProtocolFixture::TearDown();
    }

    // A request whose progress dialog runs for real; action(dialog) runs in
    // its modal loop. A run that nobody ends fails the test after a while.
    bool Run(const std::function<bool()>& request, const std::function<void(wxDialog*)>& action = nullptr)
    {
        return RunModalDriven([&] { return request() ? 1 : 0; },
                              [&](wxDialog* dialog) {
                                  if (action)
                                      action(dialog);
                              },
                              30000) == 1;
    }

    bool Connect()
    {
        return Run([this] { return ui->SelectDevice(false, false); }) &&
               Run([this] { return ui->ConnectToSelectedDevice(false); });
    }

    wxFrame* frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> ui;
};

// Confirms the upload location as it stands.
int AcceptLocation(wxDialog* dialog)
{
    return dynamic_cast<UploadLocation*>(dialog) ? wxID_OK : wxID_NONE;
}
}

TEST_F(DeviceOperations, ATestThatCannotBeSavedIsNamedInOneBoxAndTheOthersAreSaved)
{
    // The disk fills up on the second test, whose file is the larger one
    // (five-digit counts).
    std::string large = MemoryImage::Record(kHeaders[1], 0);
    for (unsigned bin = 0; bin < 1200; ++bin)
        MemoryImage::Put16(large, 160 + 2 * bin, 60000 + bin);
    sim.SetMemory(MemoryImage::Address(1 + 5), large);
    ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1), 5 * 512)));
    const size_t firstFits = GetHistogramTextBuffer().size();

    int treeRefreshes = 0;
    DeviceRelatedUI::SetUploadEndedHook([&] { ++treeRefreshes; });
    ASSERT_TRUE(Connect());
    BoxCatcher boxes(AcceptLocation);
    bool fetched = true;
    {
        const FileSizeLimit fullDisk(firstFits);
        ASSERT_TRUE(fullDisk.Active());
        fetched = Run([this] { return ui->FetchAllFiles(); });
    }
    EXPECT_FALSE(fetched);
    EXPECT_EQ(treeRefreshes, 1);
    EXPECT_TRUE(wxFileExists(workspace + "/QuorV-89AB - 2013-01-05 - Test  11.csv"));
    EXPECT_FALSE(wxFileExists(workspace + "/QuorV-89AB - 2013-02-06 - Test  12.csv"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "These tests were not saved:\n\nTest 12, Feb 6 11:12:13 2013: cannot write "
                              "\"QuorV-89AB - 2013-02-06 - Test  12.csv\": File too large");
}

TEST_F(DeviceOperations, ManyTestsNotSavedAreAllNamedInADialogThatFitsTheScreen)
{
    // 120 stored tests, and the data folder is gone by the time they are
    // written. The test display is 1280 by 1024.
    const int count = 120;
    std::vector<int> slots(count);
    for (int slot = 0; slot < count; ++slot)
        slots[static_cast<size_t>(slot)] = slot;
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(count, 5, 1, slots));
    for (int slot = 0; slot < count; ++slot)
    {
        const std::string header = wxString::Format("Test %d, Jan 5 10:11:12 2013, um=55um, xm=34, vo=40.0,", slot + 1)
                                       .ToStdString();
        sim.SetMemory(MemoryImage::Address(1 + static_cast<unsigned>(slot) * 5),
                      MemoryImage::Record(header, static_cast<unsigned>(slot)));
    }
    ASSERT_TRUE(Connect());

    // Confirms the location, which then goes. A message box is noted and
    // not shown (it would wait for a click for ever); every other dialog
    // runs for real.
    class LoseTheFolderOnceConfirmed : public wxModalDialogHook
    {
    public:
        explicit LoseTheFolderOnceConfirmed(const wxString& folder) : m_folder(folder) { Register(); }
        ~LoseTheFolderOnceConfirmed() override { Unregister(); }
        int boxes = 0;

    protected:
        int Enter(wxDialog* dialog) override
        {
            if (dynamic_cast<wxMessageDialog*>(dialog))
            {
                ++boxes;
                return wxID_OK;
            }
            if (!dynamic_cast<UploadLocation*>(dialog))
                return wxID_NONE;
            wxFileName::Rmdir(m_folder, wxPATH_RMDIR_RECURSIVE);
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}

    private:
        wxString m_folder;
    } hook(workspace);

    // Looks now and then (not at every idle time, which would hold up the
    // progress dialog's end) for the list of tests not saved, as the user
    // sees it, and closes it.
    class Watch : public wxTimer
    {
    public:
        void Notify() override
        {
            auto* list = dynamic_cast<UnsavedTestsDialog*>(ActiveModalDialog());
            if (!list || seen)
                return;
            seen = true;
            screen = wxDisplay(list).GetClientArea();
            shown = list->GetScreenRect();
            if (wxWindow* button = list->FindWindow(wxID_OK))
                ok = button->GetScreenRect();
            listed = list->GetList()->GetValue();
            ClickButton(list, wxID_OK);
        }
        wxRect screen, shown, ok;
        wxString listed;
        bool seen = false;
    } watch;
    watch.Start(20);
    EXPECT_FALSE(Run([this] { return ui->FetchAllFiles(); }));
    watch.Stop();
    const wxRect& screen = watch.screen;
    const wxRect& shown = watch.shown;
    const wxRect& ok = watch.ok;
    const wxString& listed = watch.listed;
    EXPECT_EQ(hook.boxes, 0);
    ASSERT_TRUE(watch.seen);
    EXPECT_TRUE(screen.Contains(shown)) << "dialog at " << shown.x << "," << shown.y << " size " << shown.width << "x"
                                        << shown.height;
    EXPECT_FALSE(ok.IsEmpty());
    EXPECT_TRUE(screen.Contains(ok)) << "OK at " << ok.x << "," << ok.y;
    EXPECT_EQ(static_cast<int>(listed.Freq('\n')), count - 1);
    for (int test = 1; test <= count; ++test)
        EXPECT_NE(listed.Find(wxString::Format("Test %d, Jan 5 10:11:12 2013: cannot write \"QuorV-89AB - 2013-01-05 - "
                                               "Test %3d.csv\": No such file or directory",
                                               test, test)),
                  wxNOT_FOUND)
            << test;
}

TEST_F(DeviceOperations, QuitAfterACancelledUploadEndsWithinASecond)
{
    // The instrument never answers the second memory read. The user
    // cancels while the worker waits for it, then quits.
    ASSERT_TRUE(Connect());
    sim.DelayMemoryRead(2, -1);
    BoxCatcher boxes(AcceptLocation);
    std::function<void()> cancelOnceWaiting;
    wxDialog* progress = nullptr;
    cancelOnceWaiting = [&] {
        if (sim.MemoryReads().size() >= 2)
            ClickButton(progress, wxID_CANCEL);
        else
            wxTheApp->CallAfter(cancelOnceWaiting);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run([this] { return ui->FetchAllFiles(); },
                     [&](wxDialog* dialog) {
                         progress = dialog;
                         cancelOnceWaiting();
                     }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(boxes.boxes.empty());

    const auto quit = std::chrono::steady_clock::now();
    ui.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::milliseconds(1500));
}

TEST_F(DeviceOperations, ATestReadBeforeACancelThatFindsNoFreeNameIsNamedInTheListAfterIt)
{
    // Another program takes every name the first test tries, as it tries
    // it. The user cancels while the search goes on; the dialog goes at
    // once, and when the test already read has tried its last names, the
    // list of tests not saved names it and why.
    ASSERT_TRUE(Connect());
    const DeviceProtocol* worker = ui->GetProtocol();
    const std::string folder = workspace.ToStdString();
    std::atomic<int> tried{0};
    NewDataFile::Seam seam;
    seam.beforeNaming = [&](const std::string& name) {
        std::ofstream(folder + "/" + name) << "another program's";
        if (++tried == 5)
        {
            for (int i = 0; i < 3000 && !worker->IsAborted(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const ScopedWriterSeam takenAsTried(seam);
    BoxCatcher boxes(AcceptLocation);
    std::function<void()> cancelWhileSearching;
    wxDialog* progress = nullptr;
    cancelWhileSearching = [&] {
        if (tried >= 5)
            ClickButton(progress, wxID_CANCEL);
        else
            wxTheApp->CallAfter(cancelWhileSearching);
    };
    EXPECT_FALSE(Run([this] { return ui->FetchAllFiles(); },
                     [&](wxDialog* dialog) {
                         progress = dialog;
                         cancelWhileSearching();
                     }));
    EXPECT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }, 10000));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "These tests were not saved:\n\nTest 11, Jan 5 10:11:12 2013: the upload was cancelled "
                              "while other files took each name it tried, the last \"QuorV-89AB - 2013-01-05 - Test  "
                              "11 (14).csv\"");
    EXPECT_EQ(tried, 14);
    // The list is shown once.
    PumpEvents();
    EXPECT_EQ(boxes.boxes.size(), 1u);
}
