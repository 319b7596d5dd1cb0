// The device operations object of the main frame, with its real worker and
// its real modal progress dialog, against the simulated instrument.
#include "DataFileWriter.h"
#include "DeviceRelatedUI.h"
#include "DeviceUIOnFrame.h"
#include "FileSizeLimit.h"
#include "ModalDriver.h"
#include "ProtocolFixture.h"
#include "UploadLocation.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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
