// Ending the program from outside: a signal, or the display going away,
// while an update writes its boot loader, in the foreground or after a
// Cancel, and while none does. The real main frame runs in a child process
// (this test program again, in its child role) on a display of its own,
// against the simulated boot loader in this process.

#include "AuiFrame.h"
#include "BootloaderSim.h"
#include "ChildProcess.h"
#include "CommandIds.h"
#include "NoMachinePortsScan.h"
#include "OwnDisplay.h"
#include "QuorApp.h"
#include "ScratchFolder.h"
#include "SerialPortPosix.h"
#include "WizardFixture.h"

#include <wx/evtloop.h>

#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The child role: the port of the simulated boot loader, and what it does
// with an update: cancel it during its boot loader ("boot"), run it in the
// foreground ("foreground"), or start none ("none").
const char* const PORT_VARIABLE = "QUOR_END_FROM_OUTSIDE_PORT";
const char* const MODE_VARIABLE = "QUOR_END_FROM_OUTSIDE_MODE";
// The child cancels the update once this file exists, and says READY on
// its standard output, followed by its home folder, once the boot loader
// goes on in the background (once the update runs, in the foreground).
const char* const GO_VARIABLE = "QUOR_END_FROM_OUTSIDE_GO";
const char* const READY = "READY";
// A setting the child changes during its session and never writes itself.
// The foreground update's pack.
constexpr uint32_t FOREGROUND_LOADER_RECORDS = 60;
constexpr uint32_t FOREGROUND_KERNEL_RECORDS = 20;
const char* const CHANGED_SETTING = "/a/pack/chosen/in/this/session.qfw";
const std::string NOT_FINISHED =
    "The firmware update was not finished: the instrument must be updated again before it is used.";

const wxString CANCEL_QUESTION =
    "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child role, run by the test program in the child: the real main frame,
// the program's handlers of signals and of a lost display, an update from
// Tools > Update Firmware cancelled during its boot loader, then the main
// loop until the process ends.
class EndFromOutsideChild : public FirmwareWizardFixture
{
protected:
    void SetUp() override
    {
        if (!std::getenv(PORT_VARIABLE))
            GTEST_SKIP() << "run by EndFromOutsideTest in a child process only";
        FirmwareWizardFixture::SetUp();
        force_serial = true;
        SerialPortPosix::SetScanOptions(NoMachinePortsScan());
        app_settings->SetSerialPortDevice(std::getenv(PORT_VARIABLE));
    }
    void TearDown() override
    {
        if (m_frame)
            FirmwareWizardFixture::TearDown();
    }

    static void Command(wxWindow* frame, int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    // Tools > Update Firmware with a pack of loaderRecords boot-loader and
    // kernelRecords kernel records: the update is cancelled during its boot
    // loader once the parent says so, or (foreground) runs on in the wizard
    // until the process ends.
    void UpdateFromTheFrame(AuiFrame* frame, uint32_t loaderRecords, uint32_t kernelRecords, bool foreground)
    {
        const Coff loader = MakeCoff({{128 * loaderRecords, 0x20}}, 1);
        const wxString pack = m_dir + "/update.qfw";
        ASSERT_TRUE(WritePack(pack, {{"bootstrap.hex", Bootstrap()},
                                     {"bootloader.cof", loader.file},
                                     {"kernel.cof", MakeCoff({{128 * kernelRecords, 0x20}}, 2).file}}));
        const std::string go = std::getenv(GO_VARIABLE);
        const std::vector<std::function<void()>> steps = {
            [this, pack] {
                for (wxWindow* window : wxTopLevelWindows)
                    if (auto* wizard = dynamic_cast<FirmwareWizard*>(window); wizard && wizard->IsModal())
                        m_wizard = wizard;
                ASSERT_TRUE(m_wizard);
                m_wizard->TakeChosenPack(pack);
                m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE5)));
                Click(ID_CONNECT_BUTTON);
                ASSERT_TRUE(NextOn());
                Click(wxID_FORWARD);
            },
            [this, go, foreground] {
                Click(ID_UPDATE_BUTTON);
                if (foreground)
                {
                    SayReady();
                    return;
                }
                ASSERT_TRUE(PumpUntil([&] { return access(go.c_str(), F_OK) == 0; }, 60000));
                wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", CANCEL_QUESTION, wxID_YES));
            },
        };
        RunWithSteps(
            [frame] {
                Command(frame, ID_UPDATE_FIRMWARE);
                return true;
            },
            steps, 90000);
        ASSERT_FALSE(foreground) << "the foreground update ended before the process";
        ASSERT_TRUE(m_wizard && m_wizard->IsCancelled());
    }

    static void SayReady()
    {
        std::printf("%s %s\n", READY, TestEnv::Home().c_str());
        std::fflush(stdout);
    }
};

class EndFromOutsideTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Start(120000));
        m_out = m_scratch.path + "/child.out";
        m_err = m_scratch.path + "/child.err";
        m_go = m_scratch.path + "/go";
    }

    // The child role of this program, against the simulated boot loader,
    // on display; its private home lies in the scratch folder. With
    // ignoring, it is started as nohup and a shell's background job start
    // a program: SIGHUP and SIGINT ignored.
    void StartChild(const std::string& mode, const std::string& display, bool ignoring = false)
    {
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        std::vector<std::string> argv = {self, "--gtest_filter=EndFromOutsideChild.*"};
        if (ignoring)
            argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' HUP INT; exec \"$0\" \"$@\""});
        ASSERT_TRUE(m_child.Start(argv,
                                  {std::string(PORT_VARIABLE) + "=" + m_sim.Path(),
                                   std::string(MODE_VARIABLE) + "=" + mode, std::string(GO_VARIABLE) + "=" + m_go,
                                   "TMPDIR=" + m_scratch.path, "DISPLAY=" + display},
                                  m_out, m_err));
    }

    // The child's update is cancelled during its boot loader, which goes on
    // in the background at 2400 baud.
    void ChildInTheBackgroundBootLoader(const std::string& display)
    {
        StartChild("boot", display);
        ASSERT_TRUE(WaitFor([&] { return m_sim.Executed(); }, 60000)) << ReadFile(m_err);
        m_sim.SetBaud(2400);
        ASSERT_TRUE(WaitFor([&] { return m_sim.Records().size() >= 2; }, 30000)) << ReadFile(m_err);
        std::ofstream(m_go).put('\n');
        ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 30000))
            << ReadFile(m_err);
        ASSERT_LT(m_sim.Records().size(), LOADER_RECORDS);
    }

    // The child ends within limitMs, by signal (with status 1 when 0), and
    // has said said on standard error.
    void ExpectEnd(int limitMs, int signal, const std::string& said)
    {
        int status = 0;
        ASSERT_TRUE(m_child.WaitEnd(limitMs, status)) << ReadFile(m_err);
        if (signal != 0)
        {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        }
        else
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        EXPECT_NE(ReadFile(m_err).find(said), std::string::npos) << ReadFile(m_err);
    }

    void ExpectTheWholeBootLoaderOnly(uint32_t loaderRecords = LOADER_RECORDS)
    {
        const std::vector<BootloaderSim::Record> records = m_sim.Records();
        EXPECT_EQ(records.size(), loaderRecords);
        EXPECT_EQ(m_sim.Flash(0, 128 * loaderRecords), MakeCoff({{128 * loaderRecords, 0x20}}, 1).payload);
        for (const BootloaderSim::Record& record : records)
            EXPECT_LT(record.block, 0x100000u / 128) << "a kernel record went after the boot loader";
    }

    // The child's update runs in the foreground; when the instrument takes
    // record number atRecord (counted from 0 over the boot loader and the
    // kernel), end is called in the simulator's thread.
    void ForegroundUpdateEndedAt(int atRecord, const std::string& display, std::function<void()> end)
    {
        StartChild("foreground", display);
        ASSERT_TRUE(WaitFor([&] { return m_sim.Executed(); }, 60000)) << ReadFile(m_err);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        m_sim.SetResponder([ended, atRecord, end](const BootloaderSim::Record&, int number) {
            if (number == atRecord && !ended->exchange(true))
                end();
            return 0x06;
        });
        // Slow enough that the boot loader's last record comes well after
        // the child took the signal, fast enough that kernel records would
        // go before the next look of the frame's watch.
        m_sim.SetBaud(19200);
        ASSERT_TRUE(WaitFor([&] { return ended->load(); }, 60000)) << ReadFile(m_err);
    }

    // The home folder the child named once it was ready.
    std::string ChildHome() const
    {
        const std::string out = ReadFile(m_out);
        const size_t ready = out.find(READY);
        if (ready == std::string::npos)
            return "";
        const size_t start = ready + std::string(READY).size() + 1;
        return out.substr(start, out.find('\n', start) - start);
    }

    // The child's settings file.
    std::string ChildSettingsPath() const { return ChildHome() + "/.QuorChartWizardTest"; }
    std::string ChildSettings() const { return ChildHome().empty() ? "" : ReadFile(ChildSettingsPath()); }

    static bool WaitFor(const std::function<bool()>& done, int limitMs)
    {
        for (int waited = 0; waited <= limitMs; waited += 20)
        {
            if (done())
                return true;
            usleep(20000);
        }
        return false;
    }

    static constexpr uint32_t LOADER_RECORDS = 16;

    static constexpr int FOREGROUND_AT = 40;

    ScratchFolder m_scratch{"end-from-outside"};
    BootloaderSim m_sim;
    ChildProcess m_child;
    std::string m_out, m_err, m_go;
};

wxString DisplayOfThisProcess()
{
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}
}

TEST_F(EndFromOutsideChild, RunsTheMainFrameForItsParent)
{
    auto* frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700));
    main_frame = frame;
    frame->Show();
    InstallExternalQuit();
    PumpEvents();
    const std::string mode = std::getenv(MODE_VARIABLE);
    if (mode == "boot")
        UpdateFromTheFrame(frame, 16, 3, false);
    if (mode == "foreground")
        UpdateFromTheFrame(frame, FOREGROUND_LOADER_RECORDS, FOREGROUND_KERNEL_RECORDS, true);
    app_settings->SetCodePack(CHANGED_SETTING);
    SayReady();
    // The program's main loop, until the process is ended from outside.
    wxGUIEventLoop loop;
    loop.Run();
    ADD_FAILURE() << "the main loop ended";
}

// A signal during a background boot loader: the program waits for its last
// record, says so on standard error, and then ends by that signal.
TEST_F(EndFromOutsideTest, ASignalWaitsForTheBootLoaderAndThenEndsTheProgram)
{
    ChildInTheBackgroundBootLoader(DisplayOfThisProcess().ToStdString());
    m_child.Signal(SIGTERM);
    // The child stays while the boot loader is written.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(m_err).find("SIGTERM: the rest of the firmware update is cancelled") !=
                                     std::string::npos; },
                        10000))
        << ReadFile(m_err);
    EXPECT_TRUE(m_child.Running());
    EXPECT_LT(m_sim.Records().size(), LOADER_RECORDS);

    m_sim.SetBaud(0);
    ExpectEnd(30000, SIGTERM, "SIGTERM: the boot loader was written whole. " + NOT_FINISHED + " The program ends.");
    ExpectTheWholeBootLoaderOnly();
}

// The display goes away during a background boot loader: with no window to
// use, the program waits for the boot loader, says why and how it ended, and
// exits with status 1.
TEST_F(EndFromOutsideTest, TheDisplayGoneWaitsForTheBootLoaderAndThenEndsTheProgram)
{
    OwnDisplay display;
    ASSERT_TRUE(display.Start());
    ChildInTheBackgroundBootLoader(display.Name());
    ASSERT_TRUE(display.Stop());
    EXPECT_NE(access(("/tmp/.X" + display.Name().substr(1) + "-lock").c_str(), F_OK), 0);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(m_err).find("the connection to the display was lost; the boot loader "
                                                          "being written") != std::string::npos; },
                        10000))
        << ReadFile(m_err);
    EXPECT_TRUE(m_child.Running());
    EXPECT_LT(m_sim.Records().size(), LOADER_RECORDS);

    m_sim.SetBaud(0);
    ExpectEnd(30000, 0,
              "the connection to the display was lost; the boot loader was written whole. " + NOT_FINISHED +
                  " The program ends.");
    ExpectTheWholeBootLoaderOnly();
}

// A signal, or the display going away, at boot-loader record 40 of an update
// in the foreground: the boot loader is written whole, and not one record of
// the kernel goes after it. Standard error says that the update was not
// finished.
TEST_F(EndFromOutsideTest, AForegroundUpdateEndsAfterItsBootLoader)
{
    ForegroundUpdateEndedAt(FOREGROUND_AT, DisplayOfThisProcess().ToStdString(),
                            [this] { m_child.Signal(SIGTERM); });
    ExpectEnd(60000, SIGTERM, "SIGTERM: the boot loader was written whole. " + NOT_FINISHED + " The program ends.");
    ExpectTheWholeBootLoaderOnly(FOREGROUND_LOADER_RECORDS);
}

TEST_F(EndFromOutsideTest, AForegroundUpdateEndsAfterItsBootLoaderWhenTheDisplayGoes)
{
    OwnDisplay display;
    ASSERT_TRUE(display.Start());
    ForegroundUpdateEndedAt(FOREGROUND_AT, display.Name(), [&display] { display.Kill(); });
    ExpectEnd(60000, 0,
              "the connection to the display was lost; the boot loader was written whole. " + NOT_FINISHED +
                  " The program ends.");
    ExpectTheWholeBootLoaderOnly(FOREGROUND_LOADER_RECORDS);
}

// A signal during the kernel ends the program at once, and says that the
// update was not finished.
TEST_F(EndFromOutsideTest, ASignalDuringTheKernelSaysTheUpdateWasNotFinished)
{
    ForegroundUpdateEndedAt(static_cast<int>(FOREGROUND_LOADER_RECORDS) + 5, DisplayOfThisProcess().ToStdString(),
                            [this] { m_child.Signal(SIGTERM); });
    ExpectEnd(30000, SIGTERM, "QuorChart: SIGTERM: " + NOT_FINISHED + " The program ends.");
    EXPECT_EQ(m_sim.Flash(0, 128 * FOREGROUND_LOADER_RECORDS),
              MakeCoff({{128 * FOREGROUND_LOADER_RECORDS, 0x20}}, 1).payload);
    EXPECT_LT(m_sim.Records().size(), FOREGROUND_LOADER_RECORDS + FOREGROUND_KERNEL_RECORDS);
}

// With no boot loader being written, each of the three signals ends the
// program at once, by itself.
TEST_F(EndFromOutsideTest, ASignalWithNoBootLoaderEndsTheProgramAtOnce)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        std::remove(m_out.c_str());
        StartChild("none", DisplayOfThisProcess().ToStdString());
        ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 30000))
            << ReadFile(m_err);
        m_child.Signal(signal);
        int status = 0;
        ASSERT_TRUE(m_child.WaitEnd(10000, status)) << ReadFile(m_err);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
    EXPECT_TRUE(m_sim.Records().empty());
}

// Started with SIGHUP and SIGINT ignored (nohup, a shell's background job),
// the program runs on after both; SIGTERM still ends it.
TEST_F(EndFromOutsideTest, SignalsIgnoredAtStartStayIgnored)
{
    StartChild("none", DisplayOfThisProcess().ToStdString(), true);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 30000)) << ReadFile(m_err);
    m_child.Signal(SIGHUP);
    m_child.Signal(SIGINT);
    int status = 0;
    EXPECT_FALSE(m_child.WaitEnd(1000, status)) << "ended by " << status;
    m_child.Signal(SIGTERM);
    ASSERT_TRUE(m_child.WaitEnd(10000, status)) << ReadFile(m_err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// What the session set is in the settings file after a signal ended the
// program, as after File > Quit.
TEST_F(EndFromOutsideTest, ASignalKeepsTheSettings)
{
    for (const int signal : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        std::remove(m_out.c_str());
        StartChild("none", DisplayOfThisProcess().ToStdString());
        ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 30000))
            << ReadFile(m_err);
        EXPECT_EQ(ChildSettings().find(CHANGED_SETTING), std::string::npos) << "written before the signal";
        m_child.Signal(signal);
        int status = 0;
        ASSERT_TRUE(m_child.WaitEnd(10000, status)) << ReadFile(m_err);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_NE(ChildSettings().find(CHANGED_SETTING), std::string::npos) << ChildSettings();
    }
}

// A folder in the settings file's place as the program ends by a signal or
// without its display: standard error says that the settings were not
// written, the folder is left as it was, and no scratch file beside it.
TEST_F(EndFromOutsideTest, SettingsThatCannotBeWrittenAreSaidAtTheEnd)
{
    for (const bool displayGoes : {false, true})
    {
        SCOPED_TRACE(displayGoes ? "the display goes" : "SIGTERM");
        OwnDisplay display;
        if (displayGoes)
        {
            ASSERT_TRUE(display.Start());
        }
        std::remove(m_out.c_str());
        StartChild("none", displayGoes ? display.Name() : DisplayOfThisProcess().ToStdString());
        ASSERT_TRUE(WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 30000))
            << ReadFile(m_err);
        const std::string settings = ChildSettingsPath();
        std::remove(settings.c_str());
        ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
        std::ofstream(settings + "/mine") << "kept";

        if (displayGoes)
        {
            ASSERT_TRUE(display.Stop());
        }
        else
        {
            m_child.Signal(SIGTERM);
        }
        ExpectEnd(10000, displayGoes ? 0 : SIGTERM, "");
        // A line of its own, not the debug log's copy.
        const std::string err = "\n" + ReadFile(m_err);
        EXPECT_NE(err.find("\nQuorChart: the settings were not written to " + settings +
                           ": a folder stands in its place\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadFile(settings + "/mine"), "kept");
        DIR* home = opendir(ChildHome().c_str());
        ASSERT_TRUE(home);
        while (const dirent* entry = readdir(home))
        {
            const std::string name = entry->d_name;
            EXPECT_TRUE(name == ".QuorChartWizardTest" || name.rfind(".QuorChartWizardTest", 0) != 0)
                << "left beside the settings: " << name;
        }
        closedir(home);
    }
}
