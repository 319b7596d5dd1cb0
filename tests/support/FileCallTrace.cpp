/*
 * Stands in front of fsync, fdatasync, link, linkat, rename, renameat and renameat2, each of which
 * forwards to the next definition found through dlsym. While a FileCallTrace is active, a sync is
 * recorded with the file's inode and size. A naming is recorded with the source file's inode and
 * size and the last part of the new name. A sync kind chosen with FailSyncs fails with a set error
 * instead of running. The query methods then read a copy of the entries to check syncs against
 * namings.
 */
#include "FileCallTrace.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Guards active. Record and Failure hold it while they take the trace's own m_mutex, so whenever
// both locks are held, this one is taken first.
std::mutex active_mutex;
// One trace at a time: a new FileCallTrace replaces this pointer, and a destructor clears it only
// if it still points to that trace.
FileCallTrace* active = nullptr;

// The C library's own function (or a sanitizer's in front of it).
template <typename Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool tracing()
{
    std::lock_guard<std::mutex> lock(active_mutex);
    return active != nullptr;
}

// What stands at the path (relative to folder), not followed when asked.
bool look(int folder, const char* path, bool follow, struct stat& info)
{
    return fstatat(folder, path, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// A sync through `real`, recorded, or failed as the trace asks.
int traced_sync(int (*real)(int), int fd)
{
    struct stat info = {};
    // Without a trace, or when fstat fails, the call passes straight through and nothing is
    // recorded.
    if (!tracing() || fstat(fd, &info) != 0)
        return real(fd);
    FileCallTrace::Entry entry;
    entry.what = S_ISDIR(info.st_mode) ? "folder synced" : "synced";
    entry.inode = info.st_ino;
    entry.size = S_ISDIR(info.st_mode) ? -1 : static_cast<long long>(info.st_size);
    const int failure = FileCallTrace::Failure(entry.what);
    // When the trace asks for this kind to fail, the real sync is not called. FailSyncs("synced",
    // ENOSPC) makes fsync on a regular file return -1 with errno ENOSPC, while folder syncs still
    // go through.
    const int result = failure ? -1 : real(fd);
    // errno is read right after the call and set again after Record, so the caller sees the sync's
    // own error.
    const int error = failure ? failure : errno;
    entry.error = result == 0 ? 0 : error;
    FileCallTrace::Record(entry);
    errno = error;
    return result;
}

// A naming call: the file that is to take `name`, looked at before the call.
struct Naming
{
    // Built before the real call, so it sees the file under its old name. An empty path means the
    // folder descriptor itself is the file.
    Naming(int folder, const char* path, bool follow, const char* name)
    {
        if (!tracing())
            return;
        struct stat info = {};
        if (path[0] == '\0' ? fstat(folder, &info) != 0 : !look(folder, path, follow, info))
            return;
        m_entry.what = "naming";
        m_entry.inode = info.st_ino;
        m_entry.size = static_cast<long long>(info.st_size);
        const char* slash = strrchr(name, '/');
        // Only the last part of the new name is kept: "a/b/c.csv" becomes "c.csv".
        m_entry.name = slash ? slash + 1 : name;
        m_active = true;
    }
    int Done(int result)
    {
        // errno from the real call is saved before Record and restored after it. Nothing is
        // recorded if the file could not be looked at.
        const int error = errno;
        if (m_active)
        {
            m_entry.error = result == 0 ? 0 : error;
            FileCallTrace::Record(m_entry);
        }
        errno = error;
        return result;
    }
    FileCallTrace::Entry m_entry;
    bool m_active = false;
};
}

extern "C"
{
int fsync(int fd)
{
    static const auto real = next_definition<int (*)(int)>("fsync");
    return traced_sync(real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next_definition<int (*)(int)>("fdatasync");
    return traced_sync(real, fd);
}

int linkat(int from, const char* path, int to, const char* name, int flags) __THROW
{
    static const auto real = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    // linkat follows a symbolic link only with AT_SYMLINK_FOLLOW, so the look does the same; the
    // renames look at the link itself.
    Naming naming(from, path, (flags & AT_SYMLINK_FOLLOW) != 0, name);
    return naming.Done(real(from, path, to, name, flags));
}

int link(const char* path, const char* name) __THROW
{
    static const auto real = next_definition<int (*)(const char*, const char*)>("link");
    Naming naming(AT_FDCWD, path, false, name);
    return naming.Done(real(path, name));
}

int renameat2(int from, const char* path, int to, const char* name, unsigned int flags) __THROW
{
    static const auto real = next_definition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    Naming naming(from, path, false, name);
    return naming.Done(real(from, path, to, name, flags));
}

int renameat(int from, const char* path, int to, const char* name) __THROW
{
    static const auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    Naming naming(from, path, false, name);
    return naming.Done(real(from, path, to, name));
}

int rename(const char* path, const char* name) __THROW
{
    static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
    Naming naming(AT_FDCWD, path, false, name);
    return naming.Done(real(path, name));
}
}

FileCallTrace::FileCallTrace()
{
    std::lock_guard<std::mutex> lock(active_mutex);
    active = this;
}

FileCallTrace::~FileCallTrace()
{
    std::lock_guard<std::mutex> lock(active_mutex);
    if (active == this)
        active = nullptr;
}

void FileCallTrace::Record(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(active_mutex);
    if (active)
        active->Add(entry);
}

int FileCallTrace::Failure(const std::string& kind)
{
    std::lock_guard<std::mutex> lock(active_mutex);
    if (!active)
        return 0;
    std::lock_guard<std::mutex> own(active->m_mutex);
    // 0 means no failure, including when no trace is active, so FailSyncs with error 0 turns
    // failing off.
    return active->m_failing == kind ? active->m_failure : 0;
}

void FileCallTrace::FailSyncs(const std::string& kind, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = kind;
    m_failure = error;
}

// A marker entry carrying only its text, which FolderSyncedAfterTheNames uses as the end of its
// search window.
void FileCallTrace::Mark(const std::string& what)
{
    Entry entry;
    entry.what = what;
    Add(entry);
}

void FileCallTrace::Add(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
}

std::vector<FileCallTrace::Entry> FileCallTrace::Entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

// Lists each naming that has no earlier successful regular-file sync with the same inode and size,
// and each naming of an empty file. With [synced inode 5 size 10, naming inode 5 size 10 "a.csv"]
// the result is empty; if the naming's size were 12, it would be "\"a.csv\" at call 1; ".
std::string FileCallTrace::NamingsOffTheDisk() const
{
    const std::vector<Entry> entries = Entries();
    std::string off;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].what != "naming")
            continue;
        bool synced = false;
        for (size_t j = 0; j < i && !synced; ++j)
            synced = entries[j].what == "synced" && entries[j].error == 0 && entries[j].inode == entries[i].inode &&
                     entries[j].size == entries[i].size;
        if (!synced || entries[i].size <= 0)
            off += "\"" + entries[i].name + "\" at call " + std::to_string(i) + "; ";
    }
    return off;
}

int FileCallTrace::FileSyncs() const
{
    int syncs = 0;
    for (const Entry& e : Entries())
        syncs += e.what == "synced" && e.error == 0;
    return syncs;
}

std::vector<std::string> FileCallTrace::NamesTaken() const
{
    std::vector<std::string> names;
    for (const Entry& e : Entries())
        if (e.what == "naming" && e.error == 0 && e.name.rfind(".quor-", 0) != 0)
            names.push_back(e.name);
    return names;
}

// True when the folder, found by its current inode, was synced successfully at or after the last
// successful naming and, if mark is given, before the first mark entry after it. [naming, folder
// synced, mark] passes; [folder synced, naming] does not. A given mark that never follows gives
// false.
bool FileCallTrace::FolderSyncedAfterTheNames(const std::string& folder, const std::string& mark) const
{
    struct stat info = {};
    if (stat(folder.c_str(), &info) != 0)
        return false;
    const std::vector<Entry> entries = Entries();
    size_t lastName = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].what == "naming" && entries[i].error == 0)
            lastName = i;
    size_t end = entries.size();
    for (size_t i = lastName; i < entries.size() && !mark.empty(); ++i)
    {
        if (entries[i].what == mark)
        {
            end = i;
            break;
        }
    }
    if (!mark.empty() && end == entries.size())
        return false;
    for (size_t i = lastName; i < end; ++i)
        if (entries[i].what == "folder synced" && entries[i].error == 0 && entries[i].inode == info.st_ino)
            return true;
    return false;
}

std::string FileCallTrace::Text() const
{
    std::string text;
    for (const Entry& e : Entries())
        text += e.what + (e.inode ? " inode " + std::to_string(e.inode) : "") +
                (e.size >= 0 ? " size " + std::to_string(e.size) : "") + (e.name.empty() ? "" : " \"" + e.name + "\"") +
                (e.error ? " error " + std::to_string(e.error) : "") + "\n";
    return text;
}
