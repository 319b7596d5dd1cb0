#include "BootLoaderWrite.h"
#include "DeviceProtocol.h"
#include "FirmwareTransfer.h"
#include "LogCapture.h"
#include "ProtocolFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace
{
std::string Received(InstrumentSim& sim, const std::string& expected)
{
    for (int i = 0; i < 200 && sim.Received().find(expected) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sim.Received();
}

// The handshake run directly on a link of its own (the worker is idle).
class Handshake : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        // The handshake's own time-outs, as the instrument gets them: the
        // cases greet within the first wait.
        ResetCommandLineValues();
        MakeProtocol();
        device.m_name = sim.Path();
        device.m_address = sim.Path();
        device.m_derivedId = "QuorV";
    }
    void TearDown() override
    {
        link.reset();
        ProtocolFixture::TearDown();
    }
    bool Run(int pass = 0, bool firmwareMode = false)
    {
        link = std::make_unique<DeviceComm>(protocol.get(), DeviceComm::Only<DeviceCommImpl_Serial>());
        link->SetClock(&clock);
        return protocol->EstablishConnection(device, *link, pass, firmwareMode);
    }
    int ProgressValue(const std::string& text) const
    {
        for (const Report& r : host.Reports())
            if (r.id == THREAD_EVENT_PROGRESS && r.text == text)
                return r.value;
        return -1;
    }

    DeviceInfo device{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
    std::unique_ptr<DeviceComm> link;
};
}

TEST(DeviceProtocolChecks, ChecksumMakesTheEightBitSumZero)
{
    unsigned char zeros[128] = {};
    EXPECT_TRUE(DeviceProtocol::VerifyChecksum(zeros, 128, 0));
    EXPECT_FALSE(DeviceProtocol::VerifyChecksum(zeros, 128, 1));

    unsigned char data[128];
    unsigned sum = 0;
    for (int i = 0; i < 128; ++i)
        sum += data[i] = static_cast<unsigned char>(i * 37 + 11);
    const auto check = static_cast<unsigned char>(0x100 - (sum & 0xFF));
    EXPECT_TRUE(DeviceProtocol::VerifyChecksum(data, 128, check));
    EXPECT_FALSE(DeviceProtocol::VerifyChecksum(data, 128, static_cast<unsigned char>(check + 1)));
    EXPECT_FALSE(DeviceProtocol::VerifyChecksum(data, 128, static_cast<unsigned char>(sum)));
}

TEST(DeviceProtocolChecks, DumpValuesParseInPlaceAndAnythingButTwoDigitsAValueFails)
{
    struct Case
    {
        std::string reply;
        bool ok;
    };
    const std::string head = "dump 0xc00000 16\r\n";   // the command (L - 1 bytes) and CR LF
    const int position = static_cast<int>(head.size());
    const Case cases[] = {
        {head + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 B0 c0 d0   ..........\r\n>", true},
        {head + " 00 01 7f 80 ff 10 20 30 40 50 60 70 a0 B0 c0 d0  ..........\r\n>", true},   // blank first
        {head + "00 01 7f 80 ff 10 zz 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {head + "00 01 7f", false},   // ends early: no overrun past the reply
        // Exactly two digits a value, sixteen to the line: a line shifted by
        // stray bytes, longer numbers, "0x" and fifteen values all fail.
        {"AB" + head + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {"A" + head + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {head.substr(1) + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {head + "0001 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0 00   ..........\r\n>", false},
        {head + "0x0 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {head + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0     ..........\r\n>", false},
        {head + "00  01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},
        {head + "00-01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d0   ..........\r\n>", false},   // not a blank
        {head + "00 01 7f 80 ff 10 20 30 40 50 60 70 a0 b0 c0 d05  ..........\r\n>", false},  // three digits last
    };
    const unsigned char expected[16] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x10, 0x20, 0x30,
                                        0x40, 0x50, 0x60, 0x70, 0xa0, 0xb0, 0xc0, 0xd0};
    for (const Case& c : cases)
    {
        std::string reply = c.reply;
        ASSERT_EQ(DeviceProtocol::ParseDumpData(reply, position, 16), c.ok) << c.reply;
        if (c.ok)
        {
            EXPECT_EQ(reply.substr(position, 16), std::string(reinterpret_cast<const char*>(expected), 16));
        }
    }
}

TEST_F(ProtocolFixture, LogsItsParametersWithTheDefaults)
{
    ResetCommandLineValues();
    DebugLogScope log(1);
    DeviceProtocol::LogParameters();
    EXPECT_TRUE(DebugLogScope::Contains("params: -force-serial=0 -bt-scan-mult=4 (5.12 sec) -connect1-timeout=200 "
                                        "-connect2-timeout=2000 -login-timeout=1000"));
}

TEST_F(ProtocolFixture, ScanPicksTheRememberedInstrumentAndConnectLogsInAndNamesIt)
{
    MakeProtocol();
    EXPECT_EQ(protocol->GetSelectedDeviceName(), "(none)");
    EXPECT_FALSE(protocol->IsSelectedDeviceInFirmwareMode());

    ASSERT_TRUE(protocol->SelectDevice(false, false));
    EXPECT_EQ(host.chooserShown, 0);   // one confirmed device: no chooser
    EXPECT_EQ(protocol->GetSelectedDeviceName(), "QuorV-89AB on " + sim.Path());
    EXPECT_EQ(settings->GetSerialPortDevice(), sim.Path());

    // The scan's handshake left the console logged in; a fresh login is
    // asked for on the connect.
    sim.ForgetLogin();
    host.Clear();
    ASSERT_TRUE(protocol->ConnectToSelectedDevice(false));
    EXPECT_TRUE(protocol->IsConnected());
    EXPECT_FALSE(protocol->IsSelectedDeviceInFirmwareMode());
    EXPECT_EQ(host.starts.back(), "Connecting to " + sim.Path() + "|Starting...");
    const std::vector<std::string> statuses = host.Statuses();
    const std::vector<std::string> expected = {"\nOpening connection", "\nChecking for invitation",
                                               "\nProbing for Quor V", "\nAwaiting response to probe",
                                               "\nSending login", "\nSending password"};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_DONE});

    // Connected: a second request posts nothing.
    const size_t starts = host.starts.size();
    EXPECT_TRUE(protocol->ConnectToSelectedDevice(false));
    EXPECT_EQ(host.starts.size(), starts);

    // The id is known now, so the connect did not ask for it again.
    std::string traffic = Received(sim, "vexil\n");
    EXPECT_EQ(traffic.substr(traffic.rfind("quor\n")), "quor\nvexil\n");

    // Destroying a connected worker closes the device and ends the thread.
    protocol.reset();
}

TEST_F(ProtocolFixture, RequestsWithoutASelectionOrConnectionDoNothing)
{
    MakeProtocol();
    WxLogRecorder log;
    EXPECT_FALSE(protocol->ConnectToSelectedDevice(false));
    EXPECT_TRUE(log.HasError("ConnectToSelectedDevice: No device is selected!"));
    protocol->Disconnect(false);
    protocol->UpdateFirmware(nullptr);
    EXPECT_TRUE(host.starts.empty());
    protocol.reset();   // the worker ends although nothing was ever asked of it
    EXPECT_TRUE(host.Reports().empty());
}

TEST_F(ProtocolFixture, NoInstrumentEndsTheScanWithNoDevices)
{
    sim.Vanish();
    MakeProtocol();
    EXPECT_FALSE(protocol->SelectDevice(false, false));
    EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_NO_DEVICES});
}

TEST_F(ProtocolFixture, ForcedChoiceShowsTheChooserAndRefreshScansAgain)
{
    MakeProtocol();
    host.choices = {DEVICE_CHOICE_SCAN_AGAIN, 0};   // Refresh, then the first device
    ASSERT_TRUE(protocol->SelectDevice(true, false));
    EXPECT_EQ(host.chooserShown, 2);
    EXPECT_EQ(host.chooserSaw, 1u);
    EXPECT_EQ(host.starts.size(), 2u);   // two scans
    EXPECT_EQ(host.starts[0], "Looking for Quor V Devices|Starting scan process...");
    EXPECT_EQ(protocol->GetSelectedDeviceName(), "QuorV-89AB on " + sim.Path());

    // The chooser's Cancel: no selection.
    EXPECT_FALSE(protocol->SelectDevice(true, false));
    EXPECT_EQ(protocol->GetSelectedDeviceName(), "(none)");
}

TEST_F(ProtocolFixture, FailedConnectReportsTheDeviceByName)
{
    ASSERT_TRUE(SelectAndConnect());
    protocol->Disconnect(false);
    // Wait until the worker has closed the link.
    for (int i = 0; i < 200 && protocol->IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(protocol->IsConnected());
    sim.Vanish();
    host.Clear();
    EXPECT_FALSE(protocol->ConnectToSelectedDevice(false));
    const std::vector<Report> reports = host.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().id, THREAD_EVENT_CANNOT_CONNECT);
    EXPECT_EQ(reports.back().text, sim.Path());
}

TEST_F(ProtocolFixture, CancelDuringLoginEndsWithoutAFailureReport)
{
    MakeProtocol();
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    sim.SetSilent(true);
    host.Clear();
    host.cancelWhen = [](const Report& r) { return r.text == "\nAwaiting response to probe"; };
    EXPECT_FALSE(protocol->ConnectToSelectedDevice(false));
    protocol.reset();   // waits until the worker gave up at its next step
    for (const Report& r : host.Reports())
        EXPECT_NE(r.id, THREAD_EVENT_CANNOT_CONNECT);
}

TEST_F(ProtocolFixture, ReportsOfAnEarlierActionAreNotCurrent)
{
    MakeProtocol();
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    const std::vector<Report> reports = host.Reports();
    ASSERT_FALSE(reports.empty());
    const wxThreadEvent& done = *reports.back().event;
    EXPECT_EQ(done.GetId(), THREAD_EVENT_DONE);
    EXPECT_TRUE(protocol->IsCurrentReport(done));
    EXPECT_TRUE(protocol->IsCurrentReport(*reports.front().event));   // progress of the same scan

    // A later request: the scan's reports no longer count, the new ones do.
    sim.ForgetLogin();
    ASSERT_TRUE(protocol->ConnectToSelectedDevice(false));
    EXPECT_FALSE(protocol->IsCurrentReport(done));
    EXPECT_TRUE(protocol->IsCurrentReport(*host.Reports().back().event));
    EXPECT_EQ(host.stale, 0);
}

TEST_F(ProtocolFixture, LateReportOfACancelledScanDoesNotEndTheNextRequest)
{
    MakeProtocol();
    // Cancel the first scan at once; the worker finishes it while the next
    // scan's dialog runs.
    host.cancelWhen = [](const Report&) { return true; };
    EXPECT_FALSE(protocol->SelectDevice(false, false));
    host.cancelWhen = nullptr;
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    EXPECT_EQ(protocol->GetSelectedDeviceName(), "QuorV-89AB on " + sim.Path());
}

TEST_F(ProtocolFixture, UnknownActionIsLoggedAndTheWorkerGoesOn)
{
    DebugLogScope log(1);
    MakeProtocol();
    ASSERT_TRUE(protocol->PostAction(static_cast<DeviceProtocol::Action>(10)));
    ASSERT_TRUE(protocol->PostAction(static_cast<DeviceProtocol::Action>(0)));
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    EXPECT_TRUE(DebugLogScope::Contains("DeviceProtocol thread: Unknown action 10!"));
    EXPECT_TRUE(DebugLogScope::Contains("DeviceProtocol thread: Unknown action 0!"));
}

namespace
{
// Stands in for the firmware wizard: notes what the worker hands it, and
// runs body (when set) as its transfer.
class FakeTransfer : public FirmwareTransfer
{
public:
    bool SendFiles(DeviceComm* link, BootLoaderWrite& bootLoader) override
    {
        sawOpenLink = link && link->IsOpen();
        ++calls;
        if (body)
            body(bootLoader);
        return true;
    }
    std::function<void(BootLoaderWrite&)> body;
    std::atomic<int> calls{0};
    std::atomic<bool> sawOpenLink{false};
};

// Holds a thread until the test lets it go.
class Gate
{
public:
    void Open() { m_open.set_value(); }
    void Wait() { m_opened.wait(); }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

bool WaitFor(const std::function<bool()>& cond)
{
    for (int i = 0; i < 500 && !cond(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}
}

TEST_F(ProtocolFixture, FirmwareModeIsRecognisedAndTheSenderGetsTheOpenLink)
{
    sim.SetBootLoader(true);
    MakeProtocol();
    ASSERT_TRUE(protocol->SelectDevice(false, true));
    ASSERT_TRUE(protocol->ConnectToSelectedDevice(true));
    EXPECT_TRUE(protocol->IsSelectedDeviceInFirmwareMode());
    EXPECT_EQ(Received(sim, "S0\n\n").find("id\n"), std::string::npos);   // no "id" to a boot loader

    FakeTransfer transfer;
    EXPECT_TRUE(protocol->UpdateFirmware(&transfer));
    for (int i = 0; i < 300 && protocol->IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(protocol->IsConnected());   // closed after the send
    protocol.reset();   // the worker is done with the transfer
    EXPECT_EQ(transfer.calls, 1);
    EXPECT_TRUE(transfer.sawOpenLink);
}

// A second update asked for while the first one still writes the instrument
// is refused: the first keeps its place and is the one the worker ends.
TEST_F(ProtocolFixture, ASecondUpdateNeverTakesThePlaceOfTheRunningOne)
{
    sim.SetBootLoader(true);
    MakeProtocol();
    ASSERT_TRUE(protocol->SelectDevice(false, true));
    ASSERT_TRUE(protocol->ConnectToSelectedDevice(true));

    Gate release;
    FakeTransfer first, second;
    first.body = [&](BootLoaderWrite& bootLoader) {
        EXPECT_TRUE(bootLoader.Begin(5));
        release.Wait();
        bootLoader.End(BootLoaderWrite::Ending::Whole);
    };
    ASSERT_TRUE(protocol->UpdateFirmware(&first));
    ASSERT_TRUE(WaitFor([&] { return protocol->GetBootLoader().RecordsLeft() == 5; }));
    EXPECT_TRUE(protocol->IsUpdatePending());
    EXPECT_FALSE(protocol->UpdateFirmware(&second));

    release.Open();
    ASSERT_TRUE(WaitFor([&] { return !protocol->IsUpdatePending(); }));
    protocol.reset();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

// The program's end and a boot loader's beginning are decided against each
// other: a close while one is written waits (and nothing aborts it, but
// nothing goes after it either); a close before it begins means that it
// never begins. A boot loader cut short is told once.
TEST_F(ProtocolFixture, ACloseEitherWaitsForTheBootLoaderOrComesBeforeIt)
{
    struct Case
    {
        const char* name;
        bool closeFirst;   // the close comes before the transfer begins its boot loader
    };
    sim.SetBootLoader(true);
    for (const Case c : {Case{"close while written", false}, Case{"close before it begins", true}})
    {
        SCOPED_TRACE(c.name);
        MakeProtocol();
        ASSERT_TRUE(protocol->SelectDevice(false, true));
        ASSERT_TRUE(protocol->ConnectToSelectedDevice(true));

        Gate atBoundary, closed, release;
        std::atomic<bool> begun{false}, abortedWhileWritten{false}, abortedAfter{false};
        FakeTransfer transfer;
        transfer.body = [&](BootLoaderWrite& bootLoader) {
            // Between the boot strap and the boot loader's first record.
            atBoundary.Open();
            if (c.closeFirst)
                closed.Wait();
            begun = bootLoader.Begin(3);
            if (!begun)
                return;
            release.Wait();
            abortedWhileWritten = protocol->IsAborted();
            bootLoader.End(BootLoaderWrite::Ending::LinkFailed);   // the link failed at its last record
            abortedAfter = protocol->IsAborted();
        };
        ASSERT_TRUE(protocol->UpdateFirmware(&transfer));
        atBoundary.Wait();
        if (c.closeFirst)
        {
            EXPECT_TRUE(protocol->PrepareToClose());
            closed.Open();
            ASSERT_TRUE(WaitFor([&] { return !protocol->IsUpdatePending(); }));
            EXPECT_FALSE(begun);
            EXPECT_EQ(protocol->GetBootLoader().TakeCutShort(), BootLoaderWrite::Ending::Whole);
        }
        else
        {
            ASSERT_TRUE(WaitFor([&] { return protocol->GetBootLoader().RecordsLeft() == 3; }));
            EXPECT_FALSE(protocol->PrepareToClose());
            release.Open();
            ASSERT_TRUE(WaitFor([&] { return !protocol->IsUpdatePending(); }));
            EXPECT_TRUE(begun);
            EXPECT_FALSE(abortedWhileWritten);
            EXPECT_TRUE(abortedAfter) << "the rest of the update would go on after the boot loader";
            EXPECT_EQ(protocol->GetBootLoader().TakeCutShort(), BootLoaderWrite::Ending::LinkFailed);
            EXPECT_EQ(protocol->GetBootLoader().TakeCutShort(), BootLoaderWrite::Ending::Whole);
            EXPECT_TRUE(protocol->PrepareToClose());
        }
        protocol.reset();
    }
}

TEST_F(Handshake, PromptsAreAnsweredAsTheyCome)
{
    using Chunks = std::vector<InstrumentSim::Chunk>;
    struct Case
    {
        const char* name;
        Chunks greeting;   // arrives while the handshake waits for the first burst
        bool login;
        std::string loginPrompt;
        std::string expectedTraffic;
        int passwordValue;
        bool resync;
        std::string duringResync = "";   // sent once the handshake tries to re-sync
    };
    const Case cases[] = {
        {"login at once", {{"\r\nLogin: ", 80}}, true, "Login: ", "quor\nvexil\nid\n", 90, false},
        {"old prompt", {}, true, "login please: ", "\nquor\nvexil\nid\n", 90, false},
        {"prompt at once", {{"\r\n>", 80}}, false, "", "id\n", -1, false},
        {"password first", {{"\r\nPassword: ", 80}}, false, "", "vexil\nid\n", 60, false},
        // Out of step: the console is nudged with the login name, which is
        // not counted as a login sent.
        {"greeting without prompt", {{"Welcome\r\n", 80}}, true, "Login: ", "quor\nvexil\nid\n", 60, true},
        {"line break after the prompt", {{"\r\nLogin: \r\n", 80}}, true, "Login: ", "quor\nvexil\nid\n", 60, true},
        // The rest of the text arrives during the pause and is tested with it.
        {"prompt in a later burst", {{"Welcome\r\n", 80}}, true, "Login: ", "quor\nvexil\nid\n", 90, true, "Login: "},
    };
    // A console out of step is given this long to say more before it is
    // nudged; the cases that say nothing more need not wait out a second.
    login_timeout = 150;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protocol.reset();
        DebugLogScope log(1);
        MakeProtocol();
        InstrumentSim fresh;
        ASSERT_TRUE(fresh.Start());
        fresh.SetLogin(c.login, c.loginPrompt);
        fresh.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});
        device.m_name = device.m_address = fresh.Path();
        device.m_derivedId = "QuorV";
        host.Clear();
        if (!c.greeting.empty())
            fresh.Send(c.greeting);
        std::thread late;
        if (!c.duringResync.empty())
            late = std::thread([&] {
                for (int i = 0; i < 500; ++i)
                {
                    const std::vector<std::string> texts = host.Statuses();
                    if (std::find(texts.begin(), texts.end(), "\nTrying to re-sync...") != texts.end())
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                fresh.Send(c.duringResync);
            });
        const bool connected = Run();
        if (late.joinable())
            late.join();
        ASSERT_TRUE(connected);
        EXPECT_EQ(fresh.Received(), c.expectedTraffic);
        EXPECT_EQ(device.m_derivedId, "QuorV-89AB");
        EXPECT_EQ(device.m_properties["firmware-mode"], "no");
        EXPECT_EQ(ProgressValue("\nSending password"), c.passwordValue);
        EXPECT_EQ(DebugLogScope::Contains("Looks like something is hosed"), c.resync);
        link.reset();
        protocol.reset();
    }
}

TEST_F(Handshake, APortLeftCookedIsSetUpBeforeTheInstrumentSpeaks)
{
    // Nobody has set this port up: the kernel would echo the instrument's
    // greeting back to it (which answers every line with a new prompt) and
    // turn line ends around, until the line is made raw. The greeting comes
    // 30 ms after the open, so part of each slice of the open's pauses runs
    // for real: what the instrument says meanwhile is the point.
    clock.realPauseMs = 40;
    InstrumentSim cooked;
    cooked.SetCookedLine(true);
    ASSERT_TRUE(cooked.Start());
    cooked.SetLogin(true);
    cooked.SetGreeting({{"\r\nLogin: ", 30}});
    cooked.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});
    device.m_name = device.m_address = cooked.Path();
    ASSERT_TRUE(Run());
    EXPECT_EQ(cooked.Received(), "quor\nvexil\nid\n");
    EXPECT_EQ(device.m_derivedId, "QuorV-89AB");
}

TEST_F(Handshake, ADeviceThatTalksButNeverPromptsIsGivenUp)
{
    // A boot loader where a console was expected, or some other serial
    // device that chatters: the probe fails within the connect time-outs.
    connect1_timeout = 20;
    connect2_timeout = 40;
    login_timeout = 30;
    struct Case
    {
        const char* what;
        std::function<void(InstrumentSim&)> setUp;
    };
    const Case cases[] = {
        {"boot loader", [](InstrumentSim& s) { s.SetBootLoader(true); }},
        {"chatter", [](InstrumentSim& s) { s.SetChatter("$GPGGA,,,,,,0,00,,,M,,M,,*66\r\n", 20); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InstrumentSim talker;
        ASSERT_TRUE(talker.Start());
        c.setUp(talker);
        device.m_name = device.m_address = talker.Path();
        auto probe = std::async(std::launch::async, [this] { return Run(); });
        if (probe.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            // Release the handshake before failing, so the test ends.
            protocol->PostAction(static_cast<DeviceProtocol::Action>(0));
            protocol->CancelRequest();
            probe.wait();
            ADD_FAILURE() << "the handshake never gave up";
            continue;
        }
        EXPECT_FALSE(probe.get());
        EXPECT_FALSE(link->IsOpen());
    }
}

TEST_F(Handshake, IdRepliesOfOtherLengthsKeepTheId)
{
    struct Case
    {
        std::string reply;
        std::string derived;
    };
    const Case cases[] = {
        {"id\r\nQuorV 89AB", "QuorV-89AB"},
        {"id\r\nQuorV 9AB", "QuorV"},     // 13 characters
        {"id\r\nQuorV 789AB", "QuorV"},   // 15 characters
        {"id?", "QuorV"},
        // Not UTF-8, a folder separator, a control character: each byte is
        // one character, those that cannot be in a file name become "_".
        {"id\r\nQuorV \xE9/\x01Z", "QuorV-\xC3\xA9__Z"},
    };
    sim.SetLogin(false);
    connect1_timeout = 10;   // the console waits to be woken
    for (const Case& c : cases)
    {
        sim.SetReply("id", {{c.reply + "\r\n>", 0}});
        device.m_derivedId = "QuorV";
        ASSERT_TRUE(Run()) << c.reply;
        EXPECT_EQ(device.m_derivedId, c.derived) << c.reply;
        link->CloseDevice(true);
    }
    // A known id is not asked for.
    device.m_derivedId = "QuorV-1234";
    const size_t before = sim.Received().size();
    ASSERT_TRUE(Run());
    EXPECT_EQ(sim.Received().substr(before).find("id\n"), std::string::npos);
    EXPECT_EQ(device.m_derivedId, "QuorV-1234");
}

TEST_F(Handshake, SilenceGivesUpAfterElevenEmptyRepliesAndPassOneSendsNoWakeUp)
{
    connect1_timeout = 20;
    connect2_timeout = 40;
    login_timeout = 30;
    sim.SetSilent(true);
    protocol.reset();
    DebugLogScope log(1);
    MakeProtocol();
    EXPECT_FALSE(Run(0));
    EXPECT_FALSE(link->IsOpen());
    EXPECT_TRUE(DebugLogScope::Contains("No response (#11) in EstablishConnection()"));
    EXPECT_FALSE(DebugLogScope::Contains("No response (#12)"));
    EXPECT_EQ(sim.Received(), "\n");

    const size_t before = sim.Received().size();
    EXPECT_FALSE(Run(1));
    EXPECT_EQ(sim.Received().size(), before);   // pass 1: nothing sent
    EXPECT_FALSE(Run(2));
    EXPECT_EQ(sim.Received().substr(before), "\n");
    link.reset();
    protocol.reset();
}

TEST_F(Handshake, BootLoaderIsRecognisedOnlyInFirmwareMode)
{
    sim.SetBootLoader(true);
    ASSERT_TRUE(Run(0, true));
    EXPECT_EQ(device.m_properties["firmware-mode"], "yes");
    EXPECT_EQ(sim.Received(), "S0\n\n");
}
