// The program ended from outside (a signal, the display going away) while an
// uploaded test's complete text waits to take its name: nothing of it is left
// in the data folder, however the folder's file system lets a file take its
// name, and standard error names the test's file as not saved. The real main
// frame and the program's endings run in a child process (this test program
// again, in its child role); its writer thread is held just before the name
// is taken.

#include "AuiFrame.h"
#include "ChildProcess.h"
#include "DataFileWriter.h"
#include "FolderEntries.h"
#include "OwnDisplay.h"
#include "QuorApp.h"
#include "ScopedWriterSeam.h"
#include "ScratchFolder.h"
#include "TestSettingsStore.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The child role: the data folder, and how its file system is taken to let
// a file take its name (an index into FileSystemsThatNameSafely, or "none").
const char* const FOLDER_VARIABLE = "QUOR_END_WHILE_WRITTEN_FOLDER";
const char* const FILE_SYSTEM_VARIABLE = "QUOR_END_WHILE_WRITTEN_FILE_SYSTEM";
// Said on the child's standard output once the text waits for its name.
const char* const READY = "READY";
const char* const NAME = "QuorV-89AB - 2013-01-05 - Test  11.csv";

// A stored test, as the instrument keeps it.
std::string Record()
{
    std::string record(2560, '\0');
    const std::string header = "Test 11, Jan 5 10:11:12 2013, um=55um, xm=34, vo=40.0,";
    record.replace(0, header.size(), header);
    for (std::size_t bin = 0; bin < 1200; ++bin)
        record[161 + 2 * bin] = static_cast<char>(bin % 200);
    return record;
}

NewDataFile::Seam FileSystemNamed(const std::string& name)
{
    if (name == "none")
        return FileSystemThatCannotNameSafely();
    return FileSystemsThatNameSafely().at(std::stoul(name)).seam;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; waited <= limitMs; waited += 20)
    {
        if (done())
            return true;
        usleep(20000);
    }
    return false;
}

class EndWhileATestIsWrittenChild : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv(FOLDER_VARIABLE))
            GTEST_SKIP() << "run by EndWhileATestIsWrittenTest in a child process only";
        m_settings.Open("QuorChartEndWhileWritten");
    }
    TestSettingsStore m_settings;
};

class EndWhileATestIsWrittenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_out = m_scratch.path + "/child.out";
        m_err = m_scratch.path + "/child.err";
        m_folder = m_scratch.path + "/data";
    }

    // The child role with the data folder's file system of that name, on
    // display; true once its text waits for its name.
    bool StartChild(const std::string& fileSystem, const std::string& display)
    {
        std::remove(m_out.c_str());
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        return m_child.Start({self, "--gtest_filter=EndWhileATestIsWrittenChild.*"},
                             {std::string(FOLDER_VARIABLE) + "=" + m_folder,
                              std::string(FILE_SYSTEM_VARIABLE) + "=" + fileSystem, "TMPDIR=" + m_scratch.path,
                              "DISPLAY=" + display},
                             m_out, m_err) &&
               WaitFor([&] { return ReadFile(m_out).find(READY) != std::string::npos; }, 60000);
    }

    ScratchFolder m_scratch{"end-while-written"};
    ChildProcess m_child;
    std::string m_out, m_err, m_folder;
};
}

TEST_F(EndWhileATestIsWrittenChild, WritesATestForItsParent)
{
    auto* frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700));
    main_frame = frame;
    frame->Show();
    InstallExternalQuit();
    PumpEvents();

    NewDataFile::Seam seam = FileSystemNamed(std::getenv(FILE_SYSTEM_VARIABLE));
    seam.beforeNaming = [](const std::string&) {
        std::printf("%s\n", READY);
        std::fflush(stdout);
        // Held here until the program is ended from outside.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    NewDataFile::SetSeam(seam);
    ASSERT_TRUE(HistogramBlockToText(Record()));
    const std::string path = std::string(std::getenv(FOLDER_VARIABLE)) + "/" + NAME;
    // The device worker's part, on a thread of its own.
    std::thread([path] { save_buffer_to_new_file(path); }).detach();

    // The program's main loop, until the process is ended from outside.
    wxGUIEventLoop loop;
    loop.Run();
    ADD_FAILURE() << "the main loop ended";
}

TEST_F(EndWhileATestIsWrittenTest, NothingOfTheTestIsLeftInTheDataFolder)
{
    ASSERT_TRUE(HistogramBlockToText(Record()));
    const std::string text = GetHistogramTextBuffer();
    struct Case
    {
        const char* what;
        std::string fileSystem;
        bool display;   // the display goes away; else SIGTERM
    };
    const Case cases[] = {
        {"SIGTERM, a file without a name", "0", false},
        {"SIGTERM, a scratch file to be renamed", "1", false},
        {"SIGTERM, a scratch file to be linked", "2", false},
        {"SIGTERM, no safe way to name a file", "none", false},
        {"the display goes, a scratch file to be renamed", "1", true},
        {"the display goes, no safe way to name a file", "none", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        OwnDisplay display;
        if (c.display)
        {
            ASSERT_TRUE(display.Start());
        }
        const char* ours = std::getenv("DISPLAY");
        ASSERT_TRUE(StartChild(c.fileSystem, c.display ? display.Name() : std::string(ours ? ours : "")))
            << ReadFile(m_err);
        // The complete text waits: unseen, or under a hidden scratch name.
        const std::map<std::string, std::string> waiting = FolderEntries(m_folder);
        if (c.fileSystem == "0")
        {
            EXPECT_TRUE(waiting.empty());
        }
        else
        {
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting.begin()->first.substr(0, 6), ".quor-");
            EXPECT_EQ(waiting.begin()->second, FileHolding(text));
        }

        int status = 0;
        if (c.display)
        {
            ASSERT_TRUE(display.Stop());
            ASSERT_TRUE(m_child.WaitEnd(30000, status)) << ReadFile(m_err);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        else
        {
            m_child.Signal(SIGTERM);
            ASSERT_TRUE(m_child.WaitEnd(30000, status)) << ReadFile(m_err);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        EXPECT_TRUE(FolderEntries(m_folder).empty());
        const std::string said = std::string("QuorChart: ") +
                                 (c.display ? "the connection to the display was lost" : "SIGTERM") + ": \"" + NAME +
                                 "\" was not saved: the program ended before the test's file had its name.\n";
        EXPECT_NE(ReadFile(m_err).find(said), std::string::npos) << ReadFile(m_err);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}
