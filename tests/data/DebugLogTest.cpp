/*
 * Tests the debug log and its hex dump helper. HexDump is checked for its titles, offsets, hex
 * columns and printable column. The log folder is checked against the environment variables it is
 * chosen from. log_it is checked as driven by the debug_level and log_file_only globals. The
 * fixture deletes the log file and zeroes both globals before each test and zeroes them again
 * after it. Tests that look at the file read it back whole and mask the digits, so lines that
 * begin with a time can be compared.
 */
#include "DebugLog.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    // Searching again from at + 1 counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Removes whatever stands at `path`: a file, a link, a pipe or an empty folder.
void RemoveAny(const std::string& path)
{
    // unlink removes files, links and pipes; only when it fails is the path tried as a folder, and
    // if both fail nothing is reported.
    if (unlink(path.c_str()) != 0)
        rmdir(path.c_str());
}

// The text with every digit shown as '#', to compare lines that carry a time.
std::string MaskDigits(std::string text)
{
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = '#';
    return text;
}

class DebugLogTest : public testing::Test
{
protected:
    // Each test starts with no log file and logging off, so it sees only the lines it writes
    // itself.
    void SetUp() override
    {
        unlink(get_log_file().c_str());
        debug_level = 0;
        log_file_only = false;
    }
    // Zeroing the globals again keeps a failed test from leaving logging on for the tests after
    // it.
    void TearDown() override
    {
        debug_level = 0;
        log_file_only = false;
    }
};
}

TEST(HexDump, TwentyBytesWithHashTitle)
{
    // Sixteen printable bytes fill the first row; the second holds four bytes, two of them
    // unprintable and shown as '.', with padding that keeps '>' in the same column.
    std::string bytes = "0123456789abcdef\x01\x7f~ ";
    std::string expected =
        "About to send (20 bytes):\n"
        "0x0000   30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66  >0123456789abcdef<\n"
        "0x0010   01 7f 7e 20" + std::string(39, ' ') + "  >..~ <\n";
    // A title starting with '#' loses the '#' and gets the byte count and a line end of its own.
    EXPECT_EQ(HexDump(bytes.data(), bytes.size(), "#About to send"), expected);
}

TEST(HexDump, LinesUpTheAsciiColumn)
{
    std::string bytes(16 + 5, 'x');
    std::string dump = HexDump(bytes.data(), bytes.size());
    auto firstEnd = dump.find('\n');
    std::string first = dump.substr(0, firstEnd);
    std::string second = dump.substr(firstEnd + 1);
    // The second row holds only 5 bytes, so its padding alone decides whether its '>' lines up
    // with the full first row.
    EXPECT_EQ(first.find('>'), second.find('>'));
}

TEST(HexDump, EdgeCases)
{
    std::string sixteen(16, 'A');
    EXPECT_EQ(HexDump(sixteen.data(), 16),
              "0x0000   41 41 41 41  41 41 41 41  41 41 41 41  41 41 41 41  >AAAAAAAAAAAAAAAA<\n");
    // With no bytes, a plain title comes back as it is, a '#' title still reports 0 bytes, and no
    // title gives an empty string.
    EXPECT_EQ(HexDump("", 0, "Nothing here"), "Nothing here");
    EXPECT_EQ(HexDump("", 0, "#Received"), "Received (0 bytes):\n");
    EXPECT_EQ(HexDump("", 0), "");
    // A plain title gets no line end of its own.
    EXPECT_EQ(HexDump("\x80", 1, "raw "), "raw 0x0000   80" + std::string(48, ' ') + "  >.<\n");
}

TEST(LogFolder, FirstNonEmptyOfTempTmpdirHome)
{
    struct Case
    {
        const char* temp;
        const char* tmpdir;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/t", "/d", "/h", "/t"},
        {nullptr, "/d", "/h", "/d"},
        {"", "/d", "/h", "/d"},      // set but empty: passed over
        {nullptr, nullptr, "/h", "/h"},
        {"", "", "", "/tmp"},
        {nullptr, nullptr, nullptr, "/tmp"},
    };
    // TMPDIR and HOME are saved so the loop's changes can be undone; TEMP is simply unset at the
    // end.
    std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases)
    {
        // A null in the table removes the variable, which the cases treat differently from setting
        // it to an empty string.
        auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("TEMP", c.temp);
        set("TMPDIR", c.tmpdir);
        set("HOME", c.home);
        EXPECT_EQ(log_folder_from_environment(), c.expected);
    }
    unsetenv("TEMP");
    setenv("TMPDIR", savedTmp.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(DebugLogTest, FileNameInTemporaryFolder)
{
    EXPECT_EQ(get_log_file(), TestEnv::Home() + "/QuorChart.debug.log");
}

TEST_F(DebugLogTest, LevelZeroWritesNoFile)
{
    // At level 0 not even the file may be created.
    for (int i = 0; i < 50; ++i)
        log_it("line %d", i);
    EXPECT_NE(access(get_log_file().c_str(), F_OK), 0);
}

TEST_F(DebugLogTest, LinesAreAppendedWithTimePrefix)
{
    debug_level = 1;
    log_it("first %s %d", "line", 1);
    log_it("second\nwith a line end");
    log_file_only = true;
    log_it("third");
    std::string text = ReadFile(get_log_file());
    // Each line gets a prefix of hours, minutes, seconds and milliseconds; a message with a line
    // end inside is written as it is, with one line end added.
    EXPECT_EQ(MaskDigits(text), "##:##:##.###: first line #\n"
                                "##:##:##.###: second\nwith a line end\n"
                                "##:##:##.###: third\n");

    // Nothing is ever removed: a later run appends.
    debug_level = -1;
    // A negative level still writes, and the earlier text must stay untouched at the start of the
    // file.
    log_it("fourth");
    EXPECT_EQ(ReadFile(get_log_file()).substr(0, text.size()), text);
    EXPECT_NE(ReadFile(get_log_file()).find(": fourth\n"), std::string::npos);
}

TEST_F(DebugLogTest, NewFileIsReadableByItsOwnerOnly)
{
    // A zero umask makes the mode seen come from the log's own create mode; the saved mask is put
    // back right after the first write.
    const mode_t saved = umask(0);
    debug_level = 1;
    log_it("first line");
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(get_log_file().c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(MaskDigits(ReadFile(get_log_file())), "##:##:##.###: first line\n");
}

// Someone else may plant something at the log's name in a shared folder.
// The log then writes nothing there, says so on standard error once, and
// the program goes on; once the name is free again the log comes back.
TEST_F(DebugLogTest, NameHeldByAnythingButAPlainFileIsLeftAlone)
{
    const std::string log = get_log_file();
    const std::string target = TestEnv::Home() + "/precious.txt";
    const std::string missing = TestEnv::Home() + "/not-there.txt";
    struct Case
    {
        const char* what;
        std::function<int()> plant;
    };
    const Case cases[] = {
        {"symbolic link to a file", [&] { return symlink(target.c_str(), log.c_str()); }},
        {"dangling symbolic link", [&] { return symlink(missing.c_str(), log.c_str()); }},
        {"named pipe", [&] { return mkfifo(log.c_str(), 0600); }},
        {"folder", [&] { return mkdir(log.c_str(), 0700); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RemoveAny(log);
        // The target is rewritten each round, so the check below shows that nothing was written
        // through a link.
        std::ofstream(target, std::ios::binary) << "keep me\n";
        ASSERT_EQ(c.plant(), 0);

        debug_level = 1;
        // Two threads log 50 lines each while standard error is captured; the warning must appear
        // once in total, not once per thread or per line.
        testing::internal::CaptureStderr();
        // Both threads that log, the GUI thread and the device worker.
        std::thread worker([] {
            for (int i = 0; i < 50; ++i)
                log_it("worker line %d", i);
        });
        for (int i = 0; i < 50; ++i)
            log_it("gui line %d", i);
        worker.join();
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(Occurrences(said, "cannot be opened safely"), 1) << said;
        EXPECT_NE(said.find(log), std::string::npos) << said;
        EXPECT_EQ(ReadFile(target), "keep me\n");
        // The dangling link must not create a file at the place it points to.
        EXPECT_NE(access(missing.c_str(), F_OK), 0);

        // The name free again: lines reach the file once more.
        RemoveAny(log);
        // With the planted object gone, the next line creates a plain file holding only this line.
        log_it("back again");
        EXPECT_EQ(MaskDigits(ReadFile(log)), "##:##:##.###: back again\n");
    }
    // Leaves nothing at the log name for later tests.
    RemoveAny(log);
}
