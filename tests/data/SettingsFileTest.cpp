// The settings file is replaced in one step: the new settings are written
// beside it and renamed onto its name, the old file is never removed first,
// and a write that fails leaves nothing behind and says so on standard error.

#include "FileSizeLimit.h"
#include "FolderEntries.h"
#include "ModesBindEvenRoot.h"
#include "NullDevice.h"
#include "ScratchFolder.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

// The bytes of a literal, NULs and all.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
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

// A settings file kept elsewhere behind a link stays so: the link, and any
// link it leads through, stay as they were, and the file where the links
// end is replaced, or made there when its folder exists (dotfiles are often
// kept so). Nothing is left beside it.
TEST_F(SettingsFileTest, ALinkedFileIsReplacedWhereItLies)
{
    ScratchFolder elsewhere("settings-elsewhere");
    const std::string real = elsewhere.path + "/quorchart.conf";
    const std::string hop = m_folder.path + "/hop";
    struct Case
    {
        const char* what;
        bool fileThere;
        std::vector<std::pair<std::string, std::string>> links;   // name, what it leads to
        mode_t mode;   // of the file afterwards
    };
    const Case cases[] = {
        {"a link to a file", true, {{m_path, real}}, 0640},
        {"a link to a file that does not exist yet", false, {{m_path, real}}, 0600},
        {"relative links, one through another", true,
         {{m_path, "hop"}, {hop, "../settings-elsewhere/quorchart.conf"}}, 0640},
        {"relative links to a file that does not exist yet", false,
         {{m_path, "hop"}, {hop, "../settings-elsewhere/quorchart.conf"}}, 0600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.fileThere)
        {
            std::ofstream(real) << "Workspace=/before\n";
            ASSERT_EQ(chmod(real.c_str(), 0640), 0);
        }
        for (const auto& link : c.links)
            ASSERT_EQ(symlink(link.second.c_str(), link.first.c_str()), 0);
        const auto linksBefore = FolderEntries(m_folder.path, true);

        testing::internal::CaptureStderr();
        auto file = Open();
        EXPECT_EQ(file->Read("Workspace", wxString()), c.fileThere ? "/before" : "");
        file->Write("Workspace", "/after");
        EXPECT_TRUE(file->Flush());
        file.reset();
        EXPECT_EQ(Said(testing::internal::GetCapturedStderr()), "");

        EXPECT_EQ(FolderEntries(m_folder.path, true), linksBefore);
        EXPECT_EQ(Stored("Workspace"), "/after");
        EXPECT_EQ(StatOf(real).st_mode & 07777, c.mode);
        EXPECT_EQ(FolderEntries(elsewhere.path).size(), 1u) << "a scratch file is left";
        for (const auto& link : c.links)
            std::remove(link.first.c_str());
        std::remove(real.c_str());
    }
}

// Only a regular file is replaced. A device, pipe, socket or folder where
// the links end, or in the name's own place, is never written over, nor is
// an end that cannot be reached: the settings are not written, standard
// error says why, and every entry stays as it was, kinds and all.
TEST_F(SettingsFileTest, NothingButARegularFileIsReplaced)
{
    ScratchFolder elsewhere("settings-elsewhere");
    const std::string locked = elsewhere.path + "/locked";
    const std::string pipe = elsewhere.path + "/pipe";
    const std::string socketPath = elsewhere.path + "/socket";
    const std::string folder = elsewhere.path + "/folder";
    const auto Socket = [](const std::string& path) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    };
    // A null device made anew here, where this process may.
    const auto Device = [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; };
    const std::string null = NullDeviceIn(elsewhere.path);
    const struct stat nullBefore = StatOf(null);
    const auto Link = [&](const std::string& to) { ASSERT_EQ(symlink(to.c_str(), m_path.c_str()), 0); };
    const std::string cannotRead = "it could not be read when the program started, and is kept as it is";
    struct Case
    {
        const char* what;
        std::function<bool()> before;   // false: cannot be set up here
        std::string reason;
        std::string saidAtStart = {};        // the reason said as the store opens
        std::function<void()> during = {};   // after the store was opened
        wxString workspace = "<absent>";   // read as the store opens
        bool locks = false;   // a folder of mode 000, which root too must meet
    };
    const Case cases[] = {
        {"a link to the null device",
         [&] {
             if (null.empty())
                 return false;
             Link(null);
             return true;
         },
         "it links to " + null + ", which is a device, not a settings file"},
        {"a link to a pipe",
         [&] {
             Link(pipe);
             return mkfifo(pipe.c_str(), 0600) == 0;
         },
         "it links to " + pipe + ", which is a pipe, not a settings file"},
        {"a link to a socket",
         [&] {
             Link(socketPath);
             Socket(socketPath);
             return true;
         },
         "it links to " + socketPath + ", which is a socket, not a settings file"},
        {"a link to a folder",
         [&] {
             Link(folder);
             mkdir(folder.c_str(), 0700);
             std::ofstream(folder + "/mine") << "kept";
             return true;
         },
         "it links to " + folder + ", which is a folder, not a settings file"},
        {"a link into a folder that does not exist",
         [&] {
             Link(elsewhere.path + "/none/quorchart.conf");
             return true;
         },
         "it links to " + elsewhere.path + "/none/quorchart.conf, whose folder does not exist"},
        {"a link that leads to itself",
         [&] {
             Link(m_path);
             return true;
         },
         cannotRead, "Too many levels of symbolic links"},
        {"a link into a folder that cannot be entered",
         [&] {
             Link(locked + "/quorchart.conf");
             mkdir(locked.c_str(), 0700);
             std::ofstream(locked + "/quorchart.conf") << "Workspace=/locked\n";
             chmod(locked.c_str(), 0);
             return true;
         },
         cannotRead, "Permission denied", nullptr, "<absent>", true},
        {"a link into a folder that can no longer be entered",
         [&] {
             Link(locked + "/quorchart.conf");
             mkdir(locked.c_str(), 0700);
             std::ofstream(locked + "/quorchart.conf") << "Workspace=/locked\n";
             return true;
         },
         "it links to " + locked + "/quorchart.conf, which cannot be reached: Permission denied", "",
         [&] { chmod(locked.c_str(), 0); }, "/locked", true},
        {"a device in its place", [&] { return Device(m_path); }, "a device stands in its place"},
        {"a pipe in its place", [&] { return mkfifo(m_path.c_str(), 0600) == 0; }, "a pipe stands in its place"},
        {"a socket in its place",
         [&] {
             Socket(m_path);
             return true;
         },
         "a socket stands in its place"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            const ModesBindEvenRoot modesBind;
            if ((c.locks && !ModesBindEvenRoot::Binding(elsewhere.path)) || !c.before())
            {
                std::cout << "[ SKIPPED  ] " << c.what << ": cannot be made here\n";
                std::filesystem::remove(m_path);
                continue;
            }
            const auto entries = FolderEntries(m_folder.path, true);
            const auto elsewhereEntries = FolderEntries(elsewhere.path, true);

            testing::internal::CaptureStderr();
            auto file = Open();
            const std::string atStart = Said(testing::internal::GetCapturedStderr());
            EXPECT_EQ(atStart, c.saidAtStart.empty()
                                   ? ""
                                   : "QuorChart: the settings could not be read from " + m_path + ": " +
                                         c.saidAtStart +
                                         ". This session runs with the default settings, and the file is kept as "
                                         "it is.\n");
            EXPECT_EQ(file->Read("Workspace", wxString("<absent>")), c.workspace);
            if (c.during)
                c.during();
            file->Write("Workspace", "/lost");
            testing::internal::CaptureStderr();
            EXPECT_FALSE(file->Flush());
            file.reset();
            const std::string said = Said(testing::internal::GetCapturedStderr());

            EXPECT_EQ(said, "QuorChart: the settings were not written to " + m_path + ": " + c.reason + "\n");
            EXPECT_EQ(FolderEntries(m_folder.path, true), entries);
            if (!c.during)
            {
                EXPECT_EQ(FolderEntries(elsewhere.path, true), elsewhereEntries);
            }
        }
        chmod(locked.c_str(), 0700);
        if (S_ISDIR(StatOf(locked).st_mode))
        {
            EXPECT_EQ(ReadAll(locked + "/quorchart.conf"), "Workspace=/locked\n");
        }
        const struct stat nullNow = StatOf(null);
        EXPECT_TRUE(null.empty() || (S_ISCHR(nullNow.st_mode) && nullNow.st_ino == nullBefore.st_ino &&
                                     nullNow.st_rdev == nullBefore.st_rdev))
            << "the null device was replaced";
        for (const std::string& path : {m_path, locked, pipe, socketPath, folder})
            std::filesystem::remove_all(path);
    }
}

// A file that could not be read whole and decoded is never written over:
// standard error says so as the store opens, the session starts from the
// defaults, and the file's bytes stay as they were whatever is set. Text in
// UTF-8 or in the UTF-16 that its mark names is read, and replaced.
TEST_F(SettingsFileTest, AFileThatCouldNotBeDecodedIsKept)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* workspace;   // read from it; null when it is not decoded
    };
    const Case cases[] = {
        {"a mark of UTF-32 before UTF-8", Bytes("\xFF\xFE\x00\x00Workspace=/home/user/my data\n"), nullptr},
        {"a name in Latin-1", "Workspace=/home/j\xE9r\xF4me\n", nullptr},
        {"UTF-8 cut short", "Workspace=/home/j\xC3", nullptr},
        {"an overlong slash", "Workspace=/home\xC0\xAFuser\n", nullptr},
        {"a character past U+10FFFF", "Workspace=/home/\xF4\x90\x80\x80\n", nullptr},
        {"a surrogate in UTF-8", "Workspace=/home/\xED\xA0\x80\n", nullptr},
        {"UTF-16 with half a character", Bytes("\xFF\xFEW\x00=\x00/\x00x"), nullptr},
        {"UTF-16 with a lone surrogate", Bytes("\xFF\xFEW\x00=\x00/\x00\x00\xD8\n\x00"), nullptr},
        {"UTF-8", "Workspace=/home/j\xC3\xA9r\xC3\xB4me\n", "/home/j\xC3\xA9r\xC3\xB4me"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFWorkspace=/home/\xE2\x82\xAC\n", "/home/\xE2\x82\xAC"},
        {"UTF-16 with its mark",
         Bytes("\xFF\xFEW\x00o\x00r\x00k\x00s\x00p\x00\x61\x00\x63\x00\x65\x00=\x00/\x00\xE9\x00\n\x00"), "/\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(m_path, std::ios::binary) << c.bytes;
        const auto before = FolderEntries(m_folder.path, true);

        testing::internal::CaptureStderr();
        auto file = Open();
        const std::string atStart = Said(testing::internal::GetCapturedStderr());
        EXPECT_EQ(file->Read("Workspace", wxString("<absent>")),
                  c.workspace ? wxString::FromUTF8(c.workspace) : wxString("<absent>"));
        file->Write("Code Pack", "/chosen/in/this/session.qfw");
        testing::internal::CaptureStderr();
        EXPECT_EQ(file->Flush(), c.workspace != nullptr);
        file->Write("Last Opened File", "/opened/later.csv");
        file.reset();
        const std::string atEnd = Said(testing::internal::GetCapturedStderr());

        if (c.workspace)
        {
            EXPECT_EQ(atStart + atEnd, "");
            EXPECT_EQ(Stored("Workspace"), wxString::FromUTF8(c.workspace));
            EXPECT_EQ(Stored("Code Pack"), "/chosen/in/this/session.qfw");
        }
        else
        {
            EXPECT_EQ(atStart, "QuorChart: the settings could not be read from " + m_path +
                                   ": its text could not be decoded as UTF-8, UTF-16 or UTF-32. This session runs "
                                   "with the default settings, and the file is kept as it is.\n");
            const std::string notWritten = "QuorChart: the settings were not written to " + m_path +
                                           ": it could not be read when the program started, and is kept as it is\n";
            EXPECT_EQ(atEnd, notWritten + notWritten);
            EXPECT_EQ(FolderEntries(m_folder.path, true), before);
            EXPECT_EQ(ReadAll(m_path), c.bytes);
        }
        std::remove(m_path.c_str());
    }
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
        bool bindsByMode;   // root too meets the mode as a user does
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
        const ModesBindEvenRoot modesBind;
        if (c.bindsByMode && !ModesBindEvenRoot::Binding(m_folder.path))
            continue;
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
