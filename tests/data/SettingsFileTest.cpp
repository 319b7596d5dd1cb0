// The settings file is replaced in one step: the new settings are written
// beside it and renamed onto its name, the old file is never removed first,
// and a write that fails leaves nothing behind and says so on standard error.

#include "FileSizeLimit.h"
#include "FolderEntries.h"
#include "ScratchFolder.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const Name = ".QuorChartTest";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct stat StatOf(const std::string& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// The lines of standard error that the program says (the debug log's copies
// aside).
std::string Said(const std::string& err)
{
    std::string said;
    for (std::size_t at = 0; at < err.size();)
    {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(at, 11, "QuorChart: ") == 0)
            said += err.substr(at, end - at);
        at = end;
    }
    return said;
}

// What happens to the entries of a folder, in order, as the kernel tells
// it: "create NAME", "remove NAME", "rename from NAME", "rename to NAME".
class FolderTrace
{
public:
    explicit FolderTrace(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
        {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderTrace()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FolderTrace(const FolderTrace&) = delete;
    FolderTrace& operator=(const FolderTrace&) = delete;

    bool Watching() const { return m_fd >= 0; }

    std::vector<std::string> Events() const
    {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = read(m_fd, buffer, sizeof buffer)) > 0)
        {
            for (char* at = buffer; at < buffer + got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len ? event->name : "";
                if (event->mask & IN_CREATE)
                    events.push_back("create " + name);
                if (event->mask & IN_DELETE)
                    events.push_back("remove " + name);
                if (event->mask & IN_MOVED_FROM)
                    events.push_back("rename from " + name);
                if (event->mask & IN_MOVED_TO)
                    events.push_back("rename to " + name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int m_fd;
};

// The one way a write may show in the folder: a scratch file made, then
// renamed onto the name. Empty when the events match, else what differs.
std::string OneRenameOntoTheName(const std::vector<std::string>& events)
{
    std::string all;
    for (const std::string& event : events)
        all += "\n  " + event;
    if (events.size() != 3 || events[0].rfind("create ", 0) != 0)
        return "events:" + all;
    const std::string scratch = events[0].substr(7);
    if (events[1] != "rename from " + scratch || events[2] != std::string("rename to ") + Name)
        return "events:" + all;
    return "";
}

class SettingsFileTest : public testing::Test
{
protected:
    std::unique_ptr<SettingsFile> Open() const { return std::make_unique<SettingsFile>("QuorChartTest", m_path); }

    // What another process would read from the file.
    wxString Stored(const wxString& key) const
    {
        wxFileConfig file("QuorChartTest", "", m_path);
        return file.Read(key, wxString("<absent>"));
    }

    // A settings file with Workspace set to value, written by this class.
    void WriteOld(const wxString& value) const
    {
        auto file = Open();
        file->Write("Workspace", value);
        ASSERT_TRUE(file->Flush());
    }

    ScratchFolder m_folder{"settings-file"};
    const std::string m_path = m_folder.path + "/" + Name;
};
}

// The old file keeps its identity and content until the one rename: a
// second name for it still holds the old settings afterwards, and the
// folder sees a scratch file made and renamed onto the name, never the old
// file removed. Through Flush and through the destructor alike.
TEST_F(SettingsFileTest, NewSettingsTakeTheNameInOneRename)
{
    const std::string secondName = m_folder.path + "/second-name";
    for (const bool byDestructor : {false, true})
    {
        SCOPED_TRACE(byDestructor ? "written as the object goes" : "written by Flush");
        WriteOld("/the/old/folder");
        const std::string old = ReadAll(m_path);
        ASSERT_EQ(link(m_path.c_str(), secondName.c_str()), 0);
        const ino_t oldInode = StatOf(m_path).st_ino;

        auto file = Open();
        file->Write("Workspace", "/the/new/folder");
        file->Write("Code Pack", "/packs/a b=c #d.qfw");
        FolderTrace trace(m_folder.path);
        ASSERT_TRUE(trace.Watching());
        if (byDestructor)
            file.reset();
        else
            EXPECT_TRUE(file->Flush());

        EXPECT_EQ(OneRenameOntoTheName(trace.Events()), "");
        EXPECT_EQ(ReadAll(secondName), old);
        EXPECT_EQ(StatOf(secondName).st_ino, oldInode);
        EXPECT_EQ(StatOf(secondName).st_nlink, 1u);
        EXPECT_NE(StatOf(m_path).st_ino, oldInode);
        EXPECT_EQ(Stored("Workspace"), "/the/new/folder");
        EXPECT_EQ(Stored("Code Pack"), "/packs/a b=c #d.qfw");
        EXPECT_EQ(FolderEntries(m_folder.path).size(), 2u) << "a scratch file is left";
        file.reset();
        std::remove(secondName.c_str());
        std::remove(m_path.c_str());
    }
}

// A new file is its owner's only; an existing one keeps its mode, but never
// an executable bit.
TEST_F(SettingsFileTest, TheFileIsForItsOwnerOrKeepsItsMode)
{
    struct Case
    {
        const char* what;
        int before;   // -1: no file
        mode_t after;
    };
    const Case cases[] = {
        {"no file yet", -1, 0600},
        {"a file of mode 0640", 0640, 0640},
        {"a file of mode 0444", 0444, 0444},
        {"an executable file", 0755, 0644},
    };
    const mode_t mask = umask(022);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.before >= 0)
        {
            WriteOld("/before");
            ASSERT_EQ(chmod(m_path.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        auto file = Open();
        file->Write("Workspace", "/after");
        EXPECT_TRUE(file->Flush());
        EXPECT_EQ(StatOf(m_path).st_mode & 07777, c.after);
        EXPECT_EQ(Stored("Workspace"), "/after");
        file.reset();
        std::remove(m_path.c_str());
    }
    umask(mask);
}

// Nothing changed: nothing is written, by Flush or as the object goes.
TEST_F(SettingsFileTest, NothingChangedWritesNothing)
{
    WriteOld("/kept");
    const auto before = FolderEntries(m_folder.path, true);
    auto file = Open();
    EXPECT_EQ(file->Read("Workspace", wxString()), "/kept");
    EXPECT_TRUE(file->Flush());
    file.reset();
    EXPECT_EQ(FolderEntries(m_folder.path, true), before);
}

// A settings file kept elsewhere behind a link stays so.
TEST_F(SettingsFileTest, ALinkedFileIsReplacedWhereItLies)
{
    ScratchFolder elsewhere("settings-elsewhere");
    const std::string real = elsewhere.path + "/quorchart.conf";
    std::ofstream(real) << "Workspace=/before\n";
    ASSERT_EQ(symlink(real.c_str(), m_path.c_str()), 0);
    auto file = Open();
    EXPECT_EQ(file->Read("Workspace", wxString()), "/before");
    file->Write("Workspace", "/after");
    EXPECT_TRUE(file->Flush());
    char target[4096] = {};
    EXPECT_GT(readlink(m_path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), real);
    EXPECT_EQ(Stored("Workspace"), "/after");
    EXPECT_EQ(FolderEntries(elsewhere.path).size(), 1u);
}

// A write that fails leaves the folder as it was, with no scratch file, and
// says so on standard error: the settings stay pending, and the next Flush,
// once the way is clear, writes them. A file that could not be read at start
// is never written over: the settings it holds were not read.
TEST_F(SettingsFileTest, AFailedWriteLeavesNothingAndIsSaid)
{
    const std::string big(8192, 'x');   // more than the full disk takes
    struct Case
    {
        const char* what;
        bool needsNonRoot;
        std::function<void()> before;   // before the store is opened
        std::function<std::function<void()>()> atFlush;   // gives what undoes it
        std::function<void()> clear;    // after it, so that a write could work
        std::string reason;
        bool writtenOnceClear = true;
    };
    const std::string folderInPlace = m_path + "/kept.txt";
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const Case cases[] = {
        {"a folder in its place", false,
         [&] {
             ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0);
             std::ofstream(folderInPlace) << "mine";
         },
         [] { return [] {}; },
         [&] {
             std::remove(folderInPlace.c_str());
             rmdir(m_path.c_str());
         },
         "a folder stands in its place"},
        {"a full disk", false, [&] { WriteOld("/before"); },
         [] {
             auto limit = std::make_shared<FileSizeLimit>(2048);
             EXPECT_TRUE(limit->Active());
             return [limit]() mutable { limit.reset(); };
         },
         [] {}, "File too large"},
        {"no file handle left", false, [&] { WriteOld("/before"); },
         [&] {
             const int lowestFree = dup(0);
             close(lowestFree);
             rlimit none = files;
             none.rlim_cur = static_cast<rlim_t>(lowestFree);
             EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
             return [&] { setrlimit(RLIMIT_NOFILE, &files); };
         },
         [] {}, "Too many open files"},
        {"a read-only folder", true, [&] { WriteOld("/before"); },
         [&] {
             chmod(m_folder.path.c_str(), 0500);
             return [&] { chmod(m_folder.path.c_str(), 0700); };
         },
         [] {}, "Permission denied"},
        {"a file that could not be read at start", true,
         [&] {
             WriteOld("/before");
             chmod(m_path.c_str(), 0);
         },
         [] { return [] {}; }, [&] { chmod(m_path.c_str(), 0600); },
         "it could not be read when the program started, and is kept as it is", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0)
            continue;   // root writes and reads everywhere
        c.before();
        auto file = Open();
        file->Write("Serial Port Device", wxString(big));
        const auto before = FolderEntries(m_folder.path, true);

        testing::internal::CaptureStderr();
        const auto undo = c.atFlush();
        const bool written = file->Flush();
        undo();
        const std::string said = Said(testing::internal::GetCapturedStderr());

        EXPECT_FALSE(written);
        EXPECT_EQ(file->GetFailure(), c.reason);
        EXPECT_EQ(said, "QuorChart: the settings were not written to " + m_path + ": " + c.reason + "\n");
        EXPECT_EQ(FolderEntries(m_folder.path, true), before);

        c.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(file->Flush(), c.writtenOnceClear);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(file->GetFailure(), c.writtenOnceClear ? "" : c.reason);
        EXPECT_EQ(Stored("Serial Port Device") == big, c.writtenOnceClear);
        file.reset();
        std::remove(m_path.c_str());
    }
}

// The failure is said once: as the object goes, a write that failed is not
// tried again unless something changed since.
TEST_F(SettingsFileTest, AFailureIsNotRepeatedAsTheObjectGoes)
{
    ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0);
    for (const bool changedSince : {false, true})
    {
        SCOPED_TRACE(changedSince ? "changed since" : "nothing changed since");
        auto file = Open();
        file->Write("Workspace", "/lost");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file->Flush());
        if (changedSince)
            file->Write("Workspace", "/lost again");
        file.reset();
        const std::string said = Said(testing::internal::GetCapturedStderr());
        const std::string line = "QuorChart: the settings were not written to " + m_path + ": a folder stands in its place\n";
        EXPECT_EQ(said, changedSince ? line + line : line);
    }
    EXPECT_EQ(FolderEntries(m_folder.path).size(), 1u);
    rmdir(m_path.c_str());
}
