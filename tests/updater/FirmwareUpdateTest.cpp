// The whole firmware update as the user runs it: the wizard finds and
// connects the simulated boot loader in firmware-update mode through the real
// device operations and their worker, and sends the pack to it.

#include "AuiFrame.h"
#include "BootloaderSim.h"
#include "CommandIds.h"
#include "NoMachinePortsScan.h"
#include "SerialPortPosix.h"
#include "UploadDialog.h"
#include "WizardFixture.h"

#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
const wxString CANCEL_QUESTION =
    "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";
const wxString CUT_SHORT_TEXT = "The boot loader was not written completely: the connection to the instrument "
                                "failed before its last record.\nThe instrument must be updated again before it "
                                "is used.";
const wxString CUT_SHORT_STATUS =
    "The boot loader was not written completely: update the instrument again before it is used";

const wxString CANCELLED_STATUS =
    "The firmware update was cancelled after its boot loader: update the instrument again before it is used";
const wxString CANCELLED_TEXT = "The firmware update was cancelled after its boot loader had been written.\nThe "
                                "instrument waits in its flash writer and must be updated again before it is used.";

// The program's main loop, standing in while a test drives the main frame
// from outside any loop. Without an active loop a progress dialog makes a
// temporary one of its own and deletes it with itself, in the middle of the
// yield that let it go.
class ActiveMainLoop
{
    wxGUIEventLoop m_loop;
    wxEventLoopActivator m_activator{&m_loop};
};

// The firmware wizards that exist, shown or hidden.
size_t Wizards()
{
    size_t count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<FirmwareWizard*>(window) && !window->IsBeingDeleted();
    return count;
}

// Notes where the first progress dialog of the device operations stood
// while it ran, as the user saw it.
class ProgressDialogWatch : public wxTimer
{
public:
    ProgressDialogWatch() { Start(5); }
    void Notify() override
    {
        for (wxWindow* window : wxTopLevelWindows)
        {
            auto* dialog = dynamic_cast<UploadDialog*>(window);
            if (seen || !dialog || !dialog->IsModal())
                continue;
            seen = true;
            parent = dialog->GetParent();
            centre = dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2;
        }
    }
    bool seen = false;
    wxWindow* parent = nullptr;
    wxPoint centre;
};

// Answers the message boxes shown while it lives, noting them, and lets
// every other dialog (the progress dialog of a scan) run as it would.
class BoxRecorder : public wxModalDialogHook
{
public:
    struct Box
    {
        wxString title, message;
        wxWindow* parent;
    };
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        boxes.push_back({box->GetTitle(), box->GetMessage(), box->GetParent()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class FirmwareUpdateTest : public FirmwareWizardFixture
{
protected:
    void SetUp() override
    {
        FirmwareWizardFixture::SetUp();
        force_serial = true;
        // The scan sees only the simulated boot loader, as the remembered port.
        SerialPortPosix::SetScanOptions(NoMachinePortsScan());
        ASSERT_TRUE(m_sim->Start(120000));
        app_settings->SetSerialPortDevice(m_sim->Path());
    }
    void TearDown() override
    {
        FirmwareWizardFixture::TearDown();
        m_sim->Stop();
        SerialPortPosix::SetScanOptions(SerialScanOptions());
        ResetCommandLineValues();
    }

    wxString WritePackFile(const std::vector<PackEntry>& entries)
    {
        const wxString path = m_dir + "/update.qfw";
        EXPECT_TRUE(WritePack(path, entries));
        return path;
    }

    void ShowPage(int id) { m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(id))); }

    // "Connect" on page 5, as the user clicks it; true when it connected.
    bool Connect()
    {
        Click(ID_CONNECT_BUTTON);
        return !DeviceField()->GetValue().empty() && NextOn();
    }

    // The pack of a boot loader and a kernel of so many records each.
    wxString WriteLoaderAndKernel(size_t loaderRecords, size_t kernelRecords)
    {
        m_loader = MakeCoff({{static_cast<uint32_t>(128 * loaderRecords), 0x20}}, 1);
        m_kernel = MakeCoff({{static_cast<uint32_t>(128 * kernelRecords), 0x20}}, 2);
        return WritePackFile(
            {{"bootstrap.hex", Bootstrap()}, {"bootloader.cof", m_loader.file}, {"kernel.cof", m_kernel.file}});
    }

    // The wizard's steps of an update: Connect, then Update with the
    // instrument's line at baud, and whileSending once it runs.
    std::vector<std::function<void()>> UpdateSteps(int baud, const std::function<void()>& whileSending)
    {
        return {
            [this] {
                ShowPage(ID_FWWIZARDPAGE5);
                ASSERT_TRUE(Connect());
                Click(wxID_FORWARD);
            },
            [this, baud, whileSending] {
                m_sim->SetBaud(baud);
                Click(ID_UPDATE_BUTTON);
                whileSending();
            },
        };
    }

    bool WaitRecords(size_t count) { return PumpUntil([&] { return m_sim->Records().size() >= count; }, 20000); }

    // The user's Cancel during the update, confirmed.
    void CancelUpdate()
    {
        wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", CANCEL_QUESTION, wxID_YES));
    }

    // The records that went out for the kernel (flash offset 1 MiB on).
    size_t KernelRecords() const
    {
        size_t count = 0;
        for (const BootloaderSim::Record& record : m_sim->Records())
            count += record.block >= 0x100000 / 128;
        return count;
    }

    // The boot loader is in the flash whole, and nothing followed it.
    void ExpectOnlyTheWholeBootLoader(size_t loaderRecords)
    {
        EXPECT_EQ(m_sim->Records().size(), loaderRecords);
        EXPECT_EQ(m_sim->Flash(0, m_loader.payload.size()), m_loader.payload);
        EXPECT_EQ(KernelRecords(), 0u);
        EXPECT_FALSE(m_sim->WaitPoweredDown(200));
    }

    // The main frame's Tools > Update Firmware, as the user runs it; the
    // steps run inside the wizard, which the first of them finds and gives
    // the pack.
    void UpdateFromTheFrame(AuiFrame* frame, const wxString& pack, std::vector<std::function<void()>> steps)
    {
        steps.insert(steps.begin(), [this, pack] {
            for (wxWindow* window : wxTopLevelWindows)
            {
                auto* wizard = dynamic_cast<FirmwareWizard*>(window);
                if (wizard && wizard->IsModal())
                    m_wizard = wizard;
            }
            ASSERT_TRUE(m_wizard);
            FirmwareWizardProbe::SetTiming(m_wizard, m_timing);
            m_wizard->TakeChosenPack(pack);
        });
        const bool finished = RunWithSteps(
            [frame] {
                Command(frame, ID_UPDATE_FIRMWARE);
                return true;
            },
            std::move(steps), 30000);
        EXPECT_TRUE(finished);
    }

    static void Command(wxWindow* frame, int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    // The main frame, with an update from it cancelled while its boot loader
    // (loaderRecords) is written at 2400 baud; the status bar says that it
    // still is.
    AuiFrame* CancelDuringTheBootLoaderFromTheFrame(size_t loaderRecords)
    {
        const wxString pack = WriteLoaderAndKernel(loaderRecords, 3);
        auto* frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700));
        frame->Show();
        PumpEvents();
        UpdateFromTheFrame(frame, pack, UpdateSteps(2400, [this] {
                               ASSERT_TRUE(WaitRecords(2));
                               CancelUpdate();
                           }));
        EXPECT_TRUE(m_wizard && m_wizard->IsCancelled());
        EXPECT_LT(m_sim->Records().size(), loaderRecords);
        EXPECT_TRUE(frame->GetStatusBar()->GetStatusText().StartsWith(
            "Still writing the boot loader to the instrument (records left: "))
            << frame->GetStatusBar()->GetStatusText();
        return frame;
    }

    // A fresh instrument in firmware-update mode, as the remembered port.
    void NewInstrument()
    {
        m_sim->Stop();
        m_sim = std::make_unique<BootloaderSim>();
        ASSERT_TRUE(m_sim->Start(120000));
        app_settings->SetSerialPortDevice(m_sim->Path());
    }

    // The instrument's line fails for good from the next record on: no
    // answer, and the port is gone when the link tries to re-open it.
    void CutTheLine()
    {
        const std::string path = m_sim->Path();
        m_sim->SetResponder([path](const BootloaderSim::Record&, int) {
            unlink(path.c_str());
            return -1;
        });
    }

    // Waits of the sender that a test waits out when the instrument does
    // not answer, shortened.
    static FirmwareSender::Timing QuickRetries()
    {
        FirmwareSender::Timing timing;
        timing.recordReplyMs = 400;
        timing.reconnectPauseMs = 100;
        return timing;
    }

    std::unique_ptr<BootloaderSim> m_sim = std::make_unique<BootloaderSim>();
    Coff m_loader;
    Coff m_kernel;
    FirmwareSender::Timing m_timing;   // of the wizard that the main frame makes
};

// The progress dialog that holds the main frame's close, or null.
wxGenericProgressDialog* FinishingDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window))
            if (!dialog->IsBeingDeleted())
                return dialog;
    return nullptr;
}
}

// The connect leaves a late second complaint about its wake-up text in the
// input, and the boot strap runs longer than the pause after it: neither
// may be taken for an answer to a record.
TEST_F(FirmwareUpdateTest, ConnectAndUpdateReachTheInstrumentByteForByte)
{
    m_sim->SetSecondComplaint(150);
    m_sim->SetExecuteDelay(1300);
    const Coff loader = MakeCoff({{1000, 0x20}}, 1);
    const Coff kernel = MakeCoff({{3000, 0x20}}, 2);
    const Coff resources = MakeCoff({{700, 0x20}}, 3);
    const wxString pack = WritePackFile({{"bootstrap.hex", Bootstrap()},
                                         {"bootloader.cof", loader.file},
                                         {"kernel.cof", kernel.file},
                                         {"resources.cof", resources.file}});
    MakeWizard();
    m_wizard->Move(420, 300);   // away from the main frame
    m_wizard->TakeChosenPack(pack);
    ProgressDialogWatch watch;

    const bool finished = RunWithSteps(
        {
            [&] {
                ShowPage(ID_FWWIZARDPAGE5);
                ASSERT_TRUE(Connect());
                EXPECT_EQ(DeviceField()->GetValue(), "QuorV on " + m_sim->Path());
                // The dialogs go back to the main frame afterwards.
                EXPECT_EQ(m_ui->GetProgressDialog()->GetParent(), m_frame);
                // What the boot loader still had to say about the wake-up text.
                m_sim->Say(BootloaderSim::COMPLAINT);
                Click(wxID_FORWARD);
            },
            [&] {
                Click(ID_UPDATE_BUTTON);
                EXPECT_TRUE(m_wizard->IsTransferOpen());
                wxTEST_DIALOG(PumpUntil([&] { return !m_wizard->IsTransferOpen(); }, 30000),
                              ExpectBox("Updater", "Firmware update complete. Powering off device."));
                EXPECT_TRUE(NextOn());
                Click(wxID_FORWARD);
            },
        },
        40000);
    EXPECT_TRUE(finished);

    EXPECT_GE(m_sim->Complaints(), 1);
    EXPECT_EQ(m_sim->Bootstrap(), BootstrapSent());
    EXPECT_EQ(m_sim->EarlyBytes(), 0u);
    EXPECT_EQ(m_sim->BadRecords(), 0);
    EXPECT_EQ(m_sim->Records().size(), 8u + 24u + 6u);
    EXPECT_EQ(m_sim->Flash(0, 1000), loader.payload);
    EXPECT_EQ(m_sim->Flash(0x100000, 3000), kernel.payload);
    EXPECT_EQ(m_sim->Flash(0x400000, 700), resources.payload);
    EXPECT_TRUE(m_sim->WaitPoweredDown(3000));

    // The scan's progress dialog stood in front of the wizard, centred on it.
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent, m_wizard.get());
    const wxPoint wizardCentre = m_wizard->GetScreenRect().GetPosition() + m_wizard->GetSize() / 2;
    EXPECT_LE(std::abs(watch.centre.x - wizardCentre.x), 40);
    EXPECT_LE(std::abs(watch.centre.y - wizardCentre.y), 40);
}

// A second "Connect" that finds no instrument leaves the name of the first
// in the field, but the link is gone: the box of the scan belongs to the
// wizard, and Update says that nothing is connected.
TEST_F(FirmwareUpdateTest, UpdateAfterASecondConnectThatFoundNothing)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    const bool finished = RunWithSteps({
        [&] {
            ShowPage(ID_FWWIZARDPAGE5);
            ASSERT_TRUE(Connect());
            m_sim->Stop();
            {
                BoxRecorder recorder;
                Click(ID_CONNECT_BUTTON);
                ASSERT_EQ(recorder.boxes.size(), 1u);
                EXPECT_EQ(recorder.boxes[0].title, "Quor V Data Upload");
                EXPECT_TRUE(recorder.boxes[0].message.StartsWith("No Quor V devices found."));
                EXPECT_EQ(recorder.boxes[0].parent, m_wizard.get());
            }
            EXPECT_FALSE(DeviceField()->GetValue().empty());
            Click(wxID_FORWARD);
        },
        [&] {
            wxTEST_DIALOG(Click(ID_UPDATE_BUTTON), ExpectNotConnected());
            EXPECT_FALSE(m_wizard->IsTransferOpen());
            EXPECT_TRUE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
            EXPECT_TRUE(BackOn());
            Click(wxID_CANCEL);
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_sim->Records().empty());
}

// Quit (the device operations object going, as with the main frame) while
// the boot loader is written waits for its last record, also after the
// wizard's Cancel; during the kernel it stops between two records. The
// instrument's line is slow, so that neither part ends by itself first.
TEST_F(FirmwareUpdateTest, QuitFinishesTheBootLoaderButStopsTheKernel)
{
    struct Case
    {
        const char* name;
        size_t loaderRecords, kernelRecords;
        bool cancelFirst;   // the wizard's Cancel, confirmed, before the Quit
        size_t quitAt;      // records sent when the user acts
    };
    const Case cases[] = {
        {"boot loader, after the wizard's Cancel", 16, 3, true, 2},
        {"kernel", 2, 40, false, 2 + 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            NewInstrument();
        const wxString pack = WriteLoaderAndKernel(c.loaderRecords, c.kernelRecords);
        MakeWizard();
        m_wizard->TakeChosenPack(pack);
        const bool finished = RunWithSteps(UpdateSteps(9600,
                                                       [&] {
                                                           ASSERT_TRUE(WaitRecords(c.quitAt));
                                                           if (c.cancelFirst)
                                                           {
                                                               CancelUpdate();
                                                               return;
                                                           }
                                                           m_ui.reset();
                                                           ASSERT_TRUE(PumpUntil(
                                                               [&] { return !m_wizard->IsTransferOpen(); }, 20000));
                                                           CancelUpdate();
                                                       }),
                                           30000);
        EXPECT_FALSE(finished);
        if (c.cancelFirst)
        {
            EXPECT_TRUE(m_wizard->IsCancelled());
            EXPECT_LT(m_sim->Records().size(), c.loaderRecords);
            m_wizard->Destroy();
            PumpEvents();
            ASSERT_TRUE(m_wizard);
            m_ui.reset();
            ExpectOnlyTheWholeBootLoader(c.loaderRecords);
        }
        else
        {
            EXPECT_EQ(m_sim->Flash(0, m_loader.payload.size()), m_loader.payload);
            EXPECT_GE(KernelRecords(), 2u);
            EXPECT_LT(KernelRecords(), c.kernelRecords);
            EXPECT_FALSE(m_sim->WaitPoweredDown(200));
            m_wizard->Destroy();
        }
        // The worker's final notice lets the wizard go.
        EXPECT_TRUE(PumpUntil([this] { return !m_wizard; }));
    }
}

// Quit from the main frame (File > Quit, given twice) while a cancelled
// update still writes its boot loader: the frame says so in a progress
// dialog, and closes by itself once the last record is answered.
TEST_F(FirmwareUpdateTest, QuitFromTheFrameWaitsForTheBootLoaderThenCloses)
{
    ActiveMainLoop mainLoop;
    const size_t loaderRecords = 16;
    wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
    ASSERT_TRUE(frame);

    for (int quit = 0; quit < 2; ++quit)
    {
        Command(frame, wxID_EXIT);
        PumpEvents();
        ASSERT_TRUE(frame) << "the frame went while the boot loader was written";
        wxGenericProgressDialog* dialog = FinishingDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetParent(), frame.get());
        EXPECT_EQ(dialog->GetTitle(), "Quitting QuorChart");
        EXPECT_TRUE(dialog->GetMessage().StartsWith(
            "Finishing the boot loader so that the instrument can still be updated.\nRecords left: "))
            << dialog->GetMessage();
    }
    EXPECT_LT(m_sim->Records().size(), loaderRecords);

    m_sim->SetBaud(0);
    EXPECT_TRUE(PumpUntil([&] { return !frame; }, 20000));
    EXPECT_EQ(FinishingDialog(), nullptr);
    ExpectOnlyTheWholeBootLoader(loaderRecords);
    EXPECT_TRUE(PumpUntil([this] { return !m_wizard; }));
}

// The "Bluetooth" tool while a cancelled update still writes its boot
// loader: a box of the frame says why it is refused, and nothing goes to the
// instrument but the boot loader, which is written whole.
TEST_F(FirmwareUpdateTest, TheBluetoothToolIsRefusedWhileACancelledUpdateWritesItsBootLoader)
{
    ActiveMainLoop mainLoop;
    ModalGuard guard(20000);
    const size_t loaderRecords = 16;
    wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
    ASSERT_TRUE(frame);
    const int complaints = m_sim->Complaints();

    wxTEST_DIALOG(Command(frame, ID_BLUETOOTH),
                  ExpectBox("Connect with Bluetooth",
                            "The instrument is still being written by the firmware update that was cancelled: its "
                            "boot loader must be written whole.\nPlease wait until it has finished: the instrument "
                            "must then be updated again before it is used.",
                            wxID_OK, frame.get()));
    EXPECT_FALSE(guard.fired);
    EXPECT_LT(m_sim->Records().size(), loaderRecords);

    m_sim->SetBaud(0);
    wxTEST_DIALOG(EXPECT_TRUE(PumpUntil([&] { return !m_wizard && frame->GetStatusBar()->GetStatusText() ==
                                                                        CANCELLED_STATUS; },
                                        20000)),
                  ExpectBox("Update Firmware", CANCELLED_TEXT, wxID_OK, frame.get()));
    ExpectOnlyTheWholeBootLoader(loaderRecords);
    // No scan's wake-up text reached the boot loader.
    EXPECT_EQ(m_sim->Complaints(), complaints);
    frame->Destroy();
    PumpEvents();
}

// A request cancelled while a transfer runs (here a scan, while the wizard
// still sends the kernel) ends only itself: the update is completed.
TEST_F(FirmwareUpdateTest, ACancelledLaterRequestLeavesTheTransferRunning)
{
    const size_t loaderRecords = 2, kernelRecords = 30;
    const wxString pack = WriteLoaderAndKernel(loaderRecords, kernelRecords);
    MakeWizard();
    m_wizard->TakeChosenPack(pack);
    wxString scanTitle;
    const bool finished = RunWithSteps(
        UpdateSteps(9600,
                    [&] {
                        ASSERT_TRUE(WaitRecords(loaderRecords + 2));
                        m_ui->ResetSelection();
                        // The scan waits behind the transfer; its progress
                        // dialog is cancelled as soon as it shows.
                        std::function<void()> cancelScan = [&] {
                            auto* dialog = dynamic_cast<UploadDialog*>(ActiveModalDialog());
                            if (!dialog)
                            {
                                wxTheApp->CallAfter(cancelScan);
                                return;
                            }
                            scanTitle = dialog->GetTitle();
                            ClickButton(dialog, wxID_CANCEL);
                        };
                        wxTheApp->CallAfter(cancelScan);
                        EXPECT_FALSE(m_ui->SelectDevice(false, false));
                        m_sim->SetBaud(0);
                        wxTEST_DIALOG(PumpUntil([&] { return !m_wizard->IsTransferOpen(); }, 20000),
                                      ExpectBox("Updater", "Firmware update complete. Powering off device."));
                        Click(wxID_FORWARD);
                    }),
        30000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(scanTitle, "Looking for Quor V Devices");
    EXPECT_EQ(KernelRecords(), kernelRecords);
    EXPECT_TRUE(m_sim->WaitPoweredDown(3000));
}

// A second update while a cancelled one still writes its boot loader: the
// main frame's Tools > Update Firmware says so and opens no wizard; Quit then
// waits for the boot loader and ends with every window gone.
TEST_F(FirmwareUpdateTest, ASecondUpdateFromTheFrameIsRefusedAndQuitEnds)
{
    ActiveMainLoop mainLoop;
    ModalGuard guard(20000);
    const size_t loaderRecords = 16;
    wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
    ASSERT_TRUE(frame);

    wxTEST_DIALOG(Command(frame, ID_UPDATE_FIRMWARE),
                  ExpectBox("Update Firmware",
                            "The instrument is still being written by the firmware update that was cancelled: its "
                            "boot loader must be written whole.\nPlease wait until it has finished, then start the "
                            "update again.",
                            wxID_OK, frame.get()));
    EXPECT_EQ(Wizards(), 1u);   // the cancelled one, hidden

    Command(frame, wxID_EXIT);
    PumpEvents();
    ASSERT_TRUE(frame);
    EXPECT_NE(FinishingDialog(), nullptr);
    m_sim->SetBaud(0);
    EXPECT_TRUE(PumpUntil([&] { return !frame && Wizards() == 0; }, 20000));
    EXPECT_FALSE(guard.fired);
    ExpectOnlyTheWholeBootLoader(loaderRecords);
}

// Update in a second wizard while a cancelled update still writes its boot
// loader: a box says so, the page stays as it was (Update and Back on), and
// the wizard ends on Cancel without a question. When the device operations
// then go (as at Quit), the boot loader is written whole and no wizard is
// left behind.
TEST_F(FirmwareUpdateTest, UpdateInASecondWizardIsRefusedWhileTheBootLoaderIsWritten)
{
    const size_t loaderRecords = 16;
    const wxString pack = WriteLoaderAndKernel(loaderRecords, 3);
    MakeWizard();
    m_wizard->TakeChosenPack(pack);
    EXPECT_FALSE(RunWithSteps(UpdateSteps(2400,
                                          [&] {
                                              ASSERT_TRUE(WaitRecords(2));
                                              CancelUpdate();
                                          }),
                              30000));
    wxWeakRef<FirmwareWizard> first = m_wizard.get();
    ASSERT_TRUE(first && first->IsTransferOpen());
    first->Destroy();

    MakeWizard();
    m_wizard->TakeChosenPack(pack);
    EXPECT_FALSE(RunWithSteps({[&] {
        DeviceField()->SetValue("QuorV");
        ShowPage(ID_FWWIZARDPAGE6);
        wxTEST_DIALOG(Click(ID_UPDATE_BUTTON),
                      ExpectBox("Update Error", "The instrument is still being written by an earlier update.  "
                                                "Please wait until it has finished, then go back to the previous "
                                                "page and connect to the device again."));
        EXPECT_FALSE(m_wizard->IsTransferOpen());
        EXPECT_TRUE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
        EXPECT_TRUE(BackOn());
        Click(wxID_CANCEL);
    }}));
    m_wizard->Destroy();
    PumpEvents();
    EXPECT_FALSE(m_wizard);

    EXPECT_LT(m_sim->Records().size(), loaderRecords);
    m_sim->SetBaud(0);
    m_ui.reset();
    EXPECT_TRUE(PumpUntil([] { return Wizards() == 0; }));
    ExpectOnlyTheWholeBootLoader(loaderRecords);
}

// A cancelled update whose boot loader the line then cuts short: the main
// frame tells the user in a box of its own, and its status bar says so
// until the next command. When Quit was waiting for that boot loader, the
// box comes first and the program ends once it is closed.
TEST_F(FirmwareUpdateTest, ABootLoaderCutShortAfterACancelIsToldByTheFrame)
{
    for (const bool quit : {false, true})
    {
        SCOPED_TRACE(quit ? "Quit waits" : "the frame watches");
        if (quit)
            NewInstrument();
        ActiveMainLoop mainLoop;
        m_timing = QuickRetries();
        const size_t loaderRecords = 16;
        wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
        ASSERT_TRUE(frame);
        AuiFrame* owner = frame.get();
        if (quit)
        {
            Command(frame, wxID_EXIT);
            PumpEvents();
            ASSERT_NE(FinishingDialog(), nullptr);
        }

        CutTheLine();
        wxTEST_DIALOG(
            EXPECT_TRUE(PumpUntil([&] { return !m_wizard && (!frame || frame->GetStatusBar()->GetStatusText() ==
                                                                           CUT_SHORT_STATUS); },
                                  20000)),
            ExpectBox("Update Error", CUT_SHORT_TEXT, wxID_OK, owner));
        EXPECT_NE(m_sim->Flash(0, m_loader.payload.size()), m_loader.payload);
        EXPECT_EQ(KernelRecords(), 0u);
        if (quit)
        {
            EXPECT_TRUE(PumpUntil([&] { return !frame; }));
            continue;
        }
        EXPECT_EQ(FinishingDialog(), nullptr);
        Command(frame, ID_ZOOM_IN_Y);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");
        frame->Destroy();
        PumpEvents();
    }
}

// Quit while the instrument has stopped answering: the box that waits for
// the boot loader says that the transfer tries again, and goes back to the
// count once the instrument answers.
TEST_F(FirmwareUpdateTest, TheFinishingBoxSaysWhenTheInstrumentDoesNotAnswer)
{
    ActiveMainLoop mainLoop;
    m_timing = QuickRetries();
    const size_t loaderRecords = 16;
    wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
    ASSERT_TRUE(frame);
    std::atomic<bool> silent{true};
    m_sim->SetResponder([&silent](const BootloaderSim::Record&, int) { return silent ? -1 : 0x06; });

    Command(frame, wxID_EXIT);
    const wxString retrying = "\nThe instrument does not answer: trying again (";
    EXPECT_TRUE(PumpUntil([&] { return FinishingDialog() && FinishingDialog()->GetMessage().Contains(retrying); },
                          10000));
    const wxString message = FinishingDialog() ? FinishingDialog()->GetMessage() : wxString();
    EXPECT_TRUE(message.EndsWith(" of 10 tries failed).")) << message;

    silent = false;
    EXPECT_TRUE(PumpUntil([&] { return FinishingDialog() && !FinishingDialog()->GetMessage().Contains(retrying); },
                          10000));
    m_sim->SetBaud(0);
    EXPECT_TRUE(PumpUntil([&] { return !frame; }, 20000));
    EXPECT_EQ(m_sim->Flash(0, m_loader.payload.size()), m_loader.payload);
    EXPECT_EQ(KernelRecords(), 0u);
    EXPECT_TRUE(PumpUntil([] { return Wizards() == 0; }));
}

namespace
{
// Lets every message box come up as the toolkit shows it, with its own modal
// loop, and answers it as a user does: the innermost box first, once it has
// been read for readMs, with its OK button (the response a click gives).
// Says when a box is shown and when it has been answered.
class UserAnsweringBoxes : public wxModalDialogHook, public wxTimer
{
public:
    using Note = std::function<void(const wxMessageDialog& box)>;
    UserAnsweringBoxes(int readMs, Note shown, Note answered)
        : m_readMs(readMs), m_shown(std::move(shown)), m_answered(std::move(answered))
    {
        Register();
        wxTimer::Start(20);
    }
    ~UserAnsweringBoxes() override
    {
        wxTimer::Stop();
        Unregister();
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        m_open.push_back({box, Clock::now() + std::chrono::milliseconds(m_readMs)});
        m_shown(*box);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        const auto found = std::find_if(m_open.begin(), m_open.end(), [&](const Open& open) {
            return open.box == dialog;
        });
        if (found == m_open.end())
            return;
        wxMessageDialog* box = found->box;
        m_open.erase(found);
        // The box below is read once it is in front again.
        if (!m_open.empty())
            m_open.back().due = Clock::now() + std::chrono::milliseconds(m_readMs);
        m_answered(*box);
    }
    void Notify() override
    {
        if (m_open.empty() || Clock::now() < m_open.back().due || !m_open.back().box->GetHandle())
            return;
        m_open.back().due = Clock::time_point::max();
        // GTK's answer of its dialog, as the click on OK gives it.
        using Respond = void (*)(void* dialog, int response);
        static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        ASSERT_NE(respond, nullptr);
        const int GTK_RESPONSE_OK = -5;
        respond(m_open.back().box->GetHandle(), GTK_RESPONSE_OK);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Open
    {
        wxMessageDialog* box;
        Clock::time_point due;
    };
    int m_readMs;
    Note m_shown, m_answered;
    std::vector<Open> m_open;   // innermost last
};

// While it lives the application's window is the one given, as the main
// frame is in the program: a box without a parent of its own stands on it.
class MainWindow
{
public:
    explicit MainWindow(wxWindow* window) { wxTheApp->SetTopWindow(window); }
    ~MainWindow() { wxTheApp->SetTopWindow(nullptr); }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
};

// While it lives and holds, events queued for handlers wait (the ticks of
// timers do not).
class QueuedEventsHeld
{
public:
    QueuedEventsHeld() { wxTheApp->SuspendProcessingOfPendingEvents(); }
    ~QueuedEventsHeld() { Release(); }
    QueuedEventsHeld(const QueuedEventsHeld&) = delete;
    QueuedEventsHeld& operator=(const QueuedEventsHeld&) = delete;
    void Release()
    {
        if (m_held)
            wxTheApp->ResumeProcessingOfPendingEvents();
        m_held = false;
    }

private:
    bool m_held = true;
};

// Waits until cond() holds or the limit passes, handling no event meanwhile.
bool WaitHandlingNothing(const std::function<bool()>& cond, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}
}

// Quit waits for the boot loader of a cancelled update, and the instrument
// answers every record too late, so that the sender's bound ends the boot
// loader. Two boxes then come, real ones, in either order: the sender's
// notice ("Updater", from the wizard that stays after its run) and the
// frame's box about the boot loader. The frame and its finishing dialog
// stand until every box is answered, and then the program ends.
TEST_F(FirmwareUpdateTest, QuitEndsOnceEveryBoxIsAnsweredWhenTheBoundEndsTheBootLoader)
{
    const wxString lateText = "The boot loader could not be confirmed as written: the instrument answered so late "
                              "that its answers could not be matched to their records.\nThe instrument must be "
                              "updated again before it is used.";
    for (const bool noticeFirst : {true, false})
    {
        SCOPED_TRACE(noticeFirst ? "the sender's notice first" : "the frame's box first");
        if (!noticeFirst)
            NewInstrument();
        ActiveMainLoop mainLoop;
        // Every answer comes after the wait for it and after the next copy
        // went: the sender gives answers up, and its bound ends the update.
        m_timing.recordReplyMs = 600;
        m_timing.lateAnswerQuietMs = 200;
        m_timing.reconnectPauseMs = 100;
        const size_t loaderRecords = 40;
        wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
        ASSERT_TRUE(frame);
        MainWindow mainWindow(frame);
        m_sim->SetEveryAnswerLate(800);
        m_sim->SetBaud(0);
        const BootLoaderWrite& bootLoader = FirmwareWizardProbe::BootLoader(m_wizard);
        Command(frame, wxID_EXIT);
        PumpEvents();
        ASSERT_NE(FinishingDialog(), nullptr);

        // What the user meets, in order, and what still stands as each box
        // is answered.
        std::vector<std::string> met;
        std::optional<QueuedEventsHeld> held;
        UserAnsweringBoxes user(
            1000,
            [&](const wxMessageDialog& box) {
                met.push_back("shown " + box.GetTitle().ToStdString());
                if (box.GetTitle() == "Update Error")
                {
                    EXPECT_EQ(box.GetMessage(), lateText);
                }
                // The sender's notice comes while the frame's box is up.
                if (held)
                    held->Release();
            },
            [&](const wxMessageDialog& box) {
                EXPECT_TRUE(frame) << "the frame went while \"" << box.GetTitle() << "\" was up";
                met.push_back("answered " + box.GetTitle().ToStdString() +
                              (frame ? " before the frame" : " without the frame") +
                              (FinishingDialog() ? ", the finishing dialog stood" : ""));
            });
        // Nothing is handled until the sender has ended the boot loader: its
        // notice and the end wait for the frame in the order they came.
        ASSERT_TRUE(WaitHandlingNothing([&] { return bootLoader.RecordsLeft() == 0; }, 60000));
        if (!noticeFirst)
            held.emplace();
        EXPECT_TRUE(PumpUntil([&] { return !frame && Wizards() == 0; }, 20000));
        held.reset();

        const std::vector<std::string> expected =
            noticeFirst ? std::vector<std::string>{"shown Updater",
                                                   "answered Updater before the frame, the finishing dialog stood",
                                                   "shown Update Error", "answered Update Error before the frame"}
                        : std::vector<std::string>{"shown Update Error", "shown Updater",
                                                   "answered Updater before the frame",
                                                   "answered Update Error before the frame"};
        EXPECT_EQ(met, expected);
        EXPECT_EQ(FinishingDialog(), nullptr);
    }
}

// A cancelled update whose boot loader then is written whole: the status bar
// says that the instrument must be updated again, until the next command,
// and a box of the frame says that it waits in its flash writer.
TEST_F(FirmwareUpdateTest, ABootLoaderFinishedAfterACancelIsToldByTheFrame)
{
    ActiveMainLoop mainLoop;
    const size_t loaderRecords = 16;
    wxWeakRef<AuiFrame> frame = CancelDuringTheBootLoaderFromTheFrame(loaderRecords);
    ASSERT_TRUE(frame);

    m_sim->SetBaud(0);
    wxTEST_DIALOG(EXPECT_TRUE(PumpUntil([&] { return !m_wizard && frame->GetStatusBar()->GetStatusText() ==
                                                                        CANCELLED_STATUS; },
                                        20000)),
                  ExpectBox("Update Firmware", CANCELLED_TEXT, wxID_OK, frame.get()));
    ExpectOnlyTheWholeBootLoader(loaderRecords);
    PumpEvents();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), CANCELLED_STATUS);
    Command(frame, ID_ZOOM_IN_Y);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");
    frame->Destroy();
    PumpEvents();
}

namespace
{
// How the instrument answers late: the copy of the boot-loader record sent
// first (as record number lateNumber), and (when not 0) the one sent again,
// each answered so many ms late (slow flash writes); a later block is
// refused once.
struct LateAnswers
{
    int firstMs;
    int againMs;
    uint32_t refusedBlock;
    int lateNumber = 3;
};

void PrintTo(const LateAnswers& late, std::ostream* out)
{
    *out << "record " << late.lateNumber << " " << late.firstMs << " and " << late.againMs << " ms late, block "
         << late.refusedBlock << " refused once";
}

// The update with a boot-loader record answered so late that it has gone
// again, and a later record refused once.
class LateAnswerUpdateTest : public FirmwareUpdateTest, public testing::WithParamInterface<LateAnswers>
{
protected:
    static constexpr size_t LOADER_RECORDS = 12;

    // Every block of the boot loader is in the flash, and in the pass that
    // wrote its last blocks the sender went on from each block only once
    // the instrument had accepted it.
    void ExpectEveryBlockAccepted()
    {
        EXPECT_TRUE(m_sim->Flash(0, m_loader.payload.size()) == m_loader.payload) << "the boot loader has a hole";
        const auto records = BootloaderSim::LastPass(m_sim->Records(), 0x2000);
        ASSERT_FALSE(records.empty());
        uint32_t next = records[0].block;
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (i + 1 < records.size() && records[i + 1].block == records[i].block)
                continue;
            EXPECT_EQ(records[i].block, next) << "record " << i;
            EXPECT_EQ(records[i].answer, 0x06) << "record " << i << ": moved on from a block that was refused";
            ++next;
        }
        EXPECT_EQ(next, LOADER_RECORDS);
    }
};
}

// In the foreground the update completes as usual; after a confirmed Cancel
// the boot loader is still written whole in the background, and no more.
TEST_P(LateAnswerUpdateTest, EveryBlockOfTheBootLoaderIsWritten)
{
    const size_t kernelRecords = 3;
    for (const bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "after a confirmed Cancel" : "in the foreground");
        if (cancel)
            NewInstrument();
        const wxString pack = WriteLoaderAndKernel(LOADER_RECORDS, kernelRecords);
        const int lateNumber = GetParam().lateNumber;
        m_sim->SetLateAnswer(lateNumber, GetParam().firstMs);
        if (GetParam().againMs > 0)
            m_sim->SetLateAnswer(lateNumber + 1, GetParam().againMs);
        m_sim->SetResponder(BootloaderSim::RefuseOnce(GetParam().refusedBlock));
        MakeWizard();
        m_wizard->TakeChosenPack(pack);
        const bool finished = RunWithSteps(UpdateSteps(0,
                                                       [&] {
                                                           // The late record has gone.
                                                           ASSERT_TRUE(WaitRecords(lateNumber + 1));
                                                           if (cancel)
                                                           {
                                                               CancelUpdate();
                                                               return;
                                                           }
                                                           wxTEST_DIALOG(
                                                               PumpUntil([&] { return !m_wizard->IsTransferOpen(); },
                                                                         60000),
                                                               ExpectBox("Updater", "Firmware update complete. "
                                                                                    "Powering off device."));
                                                           Click(wxID_FORWARD);
                                                       }),
                                           90000);
        EXPECT_EQ(finished, !cancel);
        if (cancel)
        {
            EXPECT_TRUE(m_wizard->IsCancelled());
            EXPECT_TRUE(PumpUntil([&] { return !m_wizard->IsTransferOpen(); }, 60000));
            ExpectEveryBlockAccepted();
            EXPECT_EQ(KernelRecords(), 0u);
            EXPECT_FALSE(m_sim->WaitPoweredDown(200));
        }
        else
        {
            ExpectEveryBlockAccepted();
            EXPECT_TRUE(m_sim->Flash(0x100000, m_kernel.payload.size()) == m_kernel.payload)
                << "the kernel has a hole";
            EXPECT_GE(KernelRecords(), kernelRecords);
            EXPECT_TRUE(m_sim->WaitPoweredDown(3000));
        }
        m_wizard->Destroy();
        EXPECT_TRUE(PumpUntil([this] { return !m_wizard; }));
        m_ui.reset();   // the next instrument is found afresh
    }
}

// One record answered 8 or 10.5 s late; or both copies of one answered 7
// and 9 s late, so that the answer of the second is given up, comes all the
// same, and the next record is refused once; or both copies of the boot
// loader's last record answered 7 and 12 s late, so that the second answer
// comes only once the kernel has begun, and the kernel's first record is
// refused once.
INSTANTIATE_TEST_SUITE_P(SlowFlashWrites, LateAnswerUpdateTest,
                         testing::Values(LateAnswers{8000, 0, 7}, LateAnswers{10500, 0, 7},
                                         LateAnswers{7000, 9000, 4},
                                         LateAnswers{7000, 12000, 0x100000 / 128, 11}));
