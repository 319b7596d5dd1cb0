// The whole firmware update as the user runs it: the wizard finds and
// connects the simulated boot loader in firmware-update mode through the real
// device operations and their worker, and sends the pack to it.

#include "BootloaderSim.h"
#include "NoMachinePortsScan.h"
#include "SerialPortPosix.h"
#include "UploadDialog.h"
#include "WizardFixture.h"

#include <wx/modalhook.h>

namespace
{
const wxString CANCEL_QUESTION =
    "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";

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
        ASSERT_TRUE(m_sim.Start(120000));
        app_settings->SetSerialPortDevice(m_sim.Path());
    }
    void TearDown() override
    {
        FirmwareWizardFixture::TearDown();
        m_sim.Stop();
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

    BootloaderSim m_sim;
};
}

// The connect leaves a late second complaint about its wake-up text in the
// input, and the boot strap runs longer than the pause after it: neither
// may be taken for an answer to a record.
TEST_F(FirmwareUpdateTest, ConnectAndUpdateReachTheInstrumentByteForByte)
{
    m_sim.SetSecondComplaint(150);
    m_sim.SetExecuteDelay(1300);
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
                EXPECT_EQ(DeviceField()->GetValue(), "QuorV on " + m_sim.Path());
                // The dialogs go back to the main frame afterwards.
                EXPECT_EQ(m_ui->GetProgressDialog()->GetParent(), m_frame);
                // What the boot loader still had to say about the wake-up text.
                m_sim.Say(BootloaderSim::COMPLAINT);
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

    EXPECT_GE(m_sim.Complaints(), 1);
    EXPECT_EQ(m_sim.Bootstrap(), BootstrapSent());
    EXPECT_EQ(m_sim.EarlyBytes(), 0u);
    EXPECT_EQ(m_sim.BadRecords(), 0);
    EXPECT_EQ(m_sim.Records().size(), 8u + 24u + 6u);
    EXPECT_EQ(m_sim.Flash(0, 1000), loader.payload);
    EXPECT_EQ(m_sim.Flash(0x100000, 3000), kernel.payload);
    EXPECT_EQ(m_sim.Flash(0x400000, 700), resources.payload);
    EXPECT_TRUE(m_sim.WaitPoweredDown(3000));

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
            m_sim.Stop();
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
    EXPECT_TRUE(m_sim.Records().empty());
}

// Cancel during the boot loader lets the boot loader finish (an instrument
// without a whole one cannot be updated again), and the wizard goes at
// once; Quit then (the main frame deleting the device operations) stops the
// transfer within a second instead of freezing the window.
TEST_F(FirmwareUpdateTest, QuitAfterCancelDuringALargeBootLoaderAnswersAtOnce)
{
    m_sim.SetBaud(115200);
    const size_t loaderRecords = 2048;   // 256 KiB: about 24 s at this rate
    const wxString pack = WritePackFile({{"bootstrap.hex", Bootstrap()},
                                         {"bootloader.cof", MakeCoff({{128 * loaderRecords, 0x20}}, 1).file},
                                         {"kernel.cof", MakeCoff({{300, 0x20}}, 2).file}});
    MakeWizard();
    m_wizard->TakeChosenPack(pack);
    const bool finished = RunWithSteps(
        {
            [&] {
                ShowPage(ID_FWWIZARDPAGE5);
                ASSERT_TRUE(Connect());
                Click(wxID_FORWARD);
            },
            [&] {
                Click(ID_UPDATE_BUTTON);
                ASSERT_TRUE(PumpUntil([&] { return m_sim.Records().size() >= 20; }, 15000));
                wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", CANCEL_QUESTION, wxID_YES));
            },
        },
        30000);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_wizard->IsCancelled());

    const size_t atCancel = m_sim.Records().size();
    PumpUntil([] { return false; }, 300);
    EXPECT_GT(m_sim.Records().size(), atCancel);   // the boot loader goes on
    m_wizard->Destroy();
    PumpEvents();
    ASSERT_TRUE(m_wizard);

    const auto start = std::chrono::steady_clock::now();
    m_ui.reset();
    const auto quit = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(quit).count(), 1500);
    EXPECT_LT(m_sim.Records().size(), loaderRecords);
    EXPECT_FALSE(m_sim.PoweredDown());
    // The worker's final notice lets the wizard go.
    EXPECT_TRUE(PumpUntil([this] { return !m_wizard; }));
}
