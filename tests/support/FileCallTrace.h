#pragma once

// The system calls that put files on the disk under their names, as the
// process makes them, from any thread, while a trace lives: fsync,
// fdatasync, and the naming calls link, linkat, rename, renameat and
// renameat2. The test program itself defines these functions
// (FileCallTrace.cpp), so the program's code reaches them there, and they
// pass each call on to the C library's; nothing is preloaded. A test adds
// marks in between (a worker's report). The checks are the orders that a
// power cut must find kept: a file takes a name only once all its bytes are
// on the disk, and a folder is synced after the last name it took.
//
// One trace at a time.

#include <mutex>
#include <string>
#include <vector>

class FileCallTrace
{
public:
    struct Entry
    {
        // "synced" (a file), "folder synced", "naming", or a mark
        std::string what;
        unsigned long long inode = 0;   // the file's (named: the file to take the name), or the folder's
        long long size = -1;            // the file's size at the call
        std::string name;               // the name to take
        int error = 0;                  // the call's result: 0 or an errno
    };

    FileCallTrace();
    ~FileCallTrace();
    FileCallTrace(const FileCallTrace&) = delete;
    FileCallTrace& operator=(const FileCallTrace&) = delete;

    void Mark(const std::string& what);
    // From now on, while the trace lives, syncs of that kind ("synced" for
    // files, "folder synced") fail with `error`, as on a disk that refuses
    // them, and are recorded so.
    void FailSyncs(const std::string& kind, int error);
    std::vector<Entry> Entries() const;

    // Every naming call whose file had not been synced at the size it has
    // at the call: bytes that were not on the disk yet ("" when none).
    std::string NamingsOffTheDisk() const;
    // How many times a file (not a folder) was synced.
    int FileSyncs() const;
    // The names taken, in order, but hidden ones (".quor-" scratch names).
    std::vector<std::string> NamesTaken() const;
    // True when the folder was synced after the last name taken and, with a
    // mark, before the first such mark after that name.
    bool FolderSyncedAfterTheNames(const std::string& folder, const std::string& mark = std::string()) const;
    // The whole trace, for a failure's message.
    std::string Text() const;

    // For the interposed calls: records the entry; the error a sync of that
    // kind is to fail with (0: none).
    static void Record(const Entry& entry);
    static int Failure(const std::string& kind);

private:
    void Add(const Entry& entry);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::string m_failing;
    int m_failure = 0;
};
