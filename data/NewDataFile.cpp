#include "NewDataFile.h"

#include "Utils.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Not an errno: the folder's file system can neither rename without
// replacing nor give a file a second name.
constexpr int NO_SAFE_NAMING = -1;

constexpr char SCRATCH_PREFIX[] = ".quor-";
constexpr int SCRATCH_LETTERS = 6;
constexpr int SCRATCH_TRIES = 100;

// The files of this process that wait for a name, so that the program's
// endings can remove their scratch files while their writers still run, and
// say which names they were about to take. Never destroyed: an ending may
// come at any time.
struct ScratchRecord
{
    const NewDataFile* owner;
    int folder;
    std::string name;     // the hidden scratch name; empty for a file without a name
    std::string taking;   // the name it tries, once it tries one
};
struct ScratchRegistry
{
    std::mutex mutex;
    bool closed = false;   // the program is ending: no file waits nor takes a name any more
    std::vector<ScratchRecord> records;

    std::vector<ScratchRecord>::iterator Find(const NewDataFile* owner)
    {
        return std::find_if(records.begin(), records.end(),
                            [owner](const ScratchRecord& record) { return record.owner == owner; });
    }
    // The owner's record, made when it has none.
    ScratchRecord& Of(const NewDataFile* owner, int folder)
    {
        const auto found = Find(owner);
        if (found != records.end())
            return *found;
        records.push_back({owner, folder, std::string(), std::string()});
        return records.back();
    }
};
ScratchRegistry& scratch_registry()
{
    static ScratchRegistry* registry = new ScratchRegistry;
    return *registry;
}

std::mutex seam_mutex;
NewDataFile::Seam& seam_in_use()
{
    static NewDataFile::Seam seam;
    return seam;
}
NewDataFile::Seam current_seam()
{
    std::lock_guard<std::mutex> lock(seam_mutex);
    return seam_in_use();
}

// ".quor-" and six letters or digits: hidden from the tree, never ".csv".
std::string scratch_name()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[SCRATCH_LETTERS] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    {
        // No entropy yet: the clock still differs from one try to the next.
        unsigned long long mix = static_cast<unsigned long long>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                 (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& byte : random)
        {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name = SCRATCH_PREFIX;
    for (unsigned char byte : random)
        name += letters[byte % (sizeof letters - 1)];
    return name;
}

bool lacks_unnamed_files(int error)
{
    // EISDIR: a kernel that takes the flag for a folder opened to write.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool lacks_rename_without_replacing(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool lacks_hard_links(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// No /proc to reach the file by, nor the right to link it by itself.
bool cannot_link_unnamed(int error)
{
    return error == ENOENT || error == EPERM || error == EOPNOTSUPP;
}

// A file system that keeps no folder to sync (some network and FUSE file
// systems, a read-only one): what it holds is all there is.
bool cannot_sync_folders(int error)
{
    return error == EINVAL || error == EROFS || error == EOPNOTSUPP;
}

std::string utf8(const wxString& text)
{
    return text.utf8_str().data();
}

// The whole text, and on the disk before the file takes any name: a power
// cut after the name was taken must never find an empty or cut file there,
// which a later upload would keep as another test's.
int write_and_sync(int fd, const std::string& text)
{
    const int error = WriteAllBytes(fd, text);
    if (error != 0)
        return error;
    return fdatasync(fd) == 0 ? 0 : errno;
}

// A file without a name is linked through /proc; without it only a right
// that few programs have would do.
bool reachable_through_proc(int fd)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    struct stat info;
    return lstat(self, &info) == 0;
}
}

NewDataFile::NewDataFile(const std::string& folder, const std::string& text) : m_folderPath(folder), m_text(text)
{
    m_folder = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
    {
        Fail(errno);
        return;
    }
    if (current_seam().unnamedFiles)
    {
        m_file = openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_file < 0 && !lacks_unnamed_files(errno))
        {
            Fail(errno);
            return;
        }
        if (m_file >= 0 && !reachable_through_proc(m_file))
        {
            // Written once, under the scratch name, rather than written
            // here and again there when the link is refused.
            close(m_file);
            m_file = -1;
        }
        if (m_file >= 0)
        {
            const int error = write_and_sync(m_file, m_text);
            if (error != 0)
            {
                close(m_file);
                m_file = -1;
                Fail(error);
            }
            return;
        }
    }
    WriteScratch();
}

NewDataFile::~NewDataFile()
{
    if (m_file >= 0)
        close(m_file);
    RemoveScratch();
    if (m_folder >= 0)
        close(m_folder);
}

std::string NewDataFile::Why() const
{
    return Reason(m_error);
}

std::string NewDataFile::Reason(int error)
{
    if (error == NO_SAFE_NAMING)
        return utf8(_("the data folder's file system cannot give a file its name without the risk of replacing "
                      "another; choose a folder on another disk"));
    return std::strerror(error);
}

bool NewDataFile::FitsFullPath(const std::string& name) const
{
    // The folder is reached by its own path and the name relative to it, but
    // the program opens a data file by its full path.
    const bool slash = !m_folderPath.empty() && m_folderPath.back() != '/';
    return m_folderPath.size() + (slash ? 1 : 0) + name.size() < PATH_MAX;
}

void NewDataFile::Fail(int error)
{
    m_error = error != 0 ? error : EIO;
}

bool NewDataFile::WriteScratch()
{
    ScratchRegistry& registry = scratch_registry();
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.closed)
        {
            Fail(ECANCELED);
            return false;
        }
        // Made by this call, never an entry that was there nor through a
        // link; a name that is taken is simply not this one's.
        for (int attempt = 0; attempt < SCRATCH_TRIES && fd < 0; ++attempt)
        {
            const std::string name = scratch_name();
            fd = openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                m_scratch = name;
                registry.Of(this, m_folder).name = name;
            }
            else if (errno != EEXIST)
            {
                break;
            }
        }
        if (fd < 0)
        {
            Fail(errno);
            return false;
        }
    }
    int error = write_and_sync(fd, m_text);
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    RemoveScratch();
    Fail(error);
    return false;
}

bool NewDataFile::LinkUnnamedAsScratch()
{
    ScratchRegistry& registry = scratch_registry();
    int error = EEXIST;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.closed)
            error = ECANCELED;
        for (int attempt = 0; attempt < SCRATCH_TRIES && error == EEXIST; ++attempt)
        {
            const std::string name = scratch_name();
            error = LinkUnnamed(name);
            if (error == 0)
            {
                m_scratch = name;
                registry.Of(this, m_folder).name = name;
            }
        }
    }
    if (error == 0 || cannot_link_unnamed(error))
    {
        close(m_file);
        m_file = -1;
    }
    if (error == 0)
        return true;
    if (cannot_link_unnamed(error))
        return WriteScratch();   // the text again, as the last resort
    Fail(error);
    return false;
}

void NewDataFile::RemoveScratch()
{
    ScratchRegistry& registry = scratch_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto mine = registry.Find(this);
    // An ending of the program may have removed it already.
    if (mine != registry.records.end())
    {
        if (!mine->name.empty())
            unlinkat(m_folder, mine->name.c_str(), 0);
        registry.records.erase(mine);
    }
    m_scratch.clear();
}

bool NewDataFile::WaitFor(const std::string& name)
{
    ScratchRegistry& registry = scratch_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.closed)
        return false;
    registry.Of(this, m_folder).taking = name;
    return true;
}

int NewDataFile::LinkWaiting(const std::string& name)
{
    // Held while the link is made: an ending of the program finds the
    // file either named or still waiting, which it then says.
    ScratchRegistry& registry = scratch_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto mine = registry.Find(this);
    if (mine == registry.records.end())
        return ECANCELED;   // the program is ending
    const int error = LinkUnnamed(name);
    if (error == 0)
        registry.records.erase(mine);
    return error;
}

int NewDataFile::LinkUnnamed(const std::string& name) const
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_file);
    if (linkat(AT_FDCWD, self, m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // No /proc: the file itself, which needs the right to read any path.
    return linkat(m_file, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int NewDataFile::NameScratch(const std::string& name, bool replace)
{
    const Seam seam = current_seam();
    ScratchRegistry& registry = scratch_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto mine = registry.Find(this);
    if (mine == registry.records.end())
        return ECANCELED;   // removed as the program ends
    if (replace)
    {
        if (renameat(m_folder, m_scratch.c_str(), m_folder, name.c_str()) != 0)
            return errno;
    }
    else
    {
        const int renamed = !seam.renameWithoutReplacing ? EINVAL
                            : renameat2(m_folder, m_scratch.c_str(), m_folder, name.c_str(), RENAME_NOREPLACE) == 0
                                ? 0
                                : errno;
        if (renamed != 0)
        {
            if (!lacks_rename_without_replacing(renamed))
                return renamed;
            // A second name never replaces either.
            const int linked = !seam.hardLinks ? EPERM
                               : linkat(m_folder, m_scratch.c_str(), m_folder, name.c_str(), 0) == 0 ? 0
                                                                                                      : errno;
            // With neither, the text would have to go straight under the
            // name, where a program that dies mid-write leaves a cut file
            // that looks like a test: the test is not saved instead.
            if (linked != 0)
                return lacks_hard_links(linked) ? NO_SAFE_NAMING : linked;
            unlinkat(m_folder, m_scratch.c_str(), 0);
        }
    }
    registry.records.erase(mine);
    m_scratch.clear();
    return 0;
}

std::string NewDataFile::CannotTake(const std::string& name) const
{
    if (m_error != 0)
        return Why();
    if (m_named)
        return Reason(EALREADY);
    if (!FitsFullPath(name))
        return Reason(ENAMETOOLONG);
    return std::string();
}

NewFileWrite NewDataFile::TakeName(const std::string& name, std::string* why)
{
    auto failed = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return NewFileWrite::Failed;
    };
    if (const std::string refused = CannotTake(name); !refused.empty())
        return failed(refused);

    if (!WaitFor(name))
        return failed(Reason(ECANCELED));
    const Seam seam = current_seam();
    if (seam.beforeNaming)
        seam.beforeNaming(name);

    if (m_file >= 0)
    {
        const int error = LinkWaiting(name);
        if (error == 0)
        {
            close(m_file);
            m_file = -1;
            m_named = true;
            return NewFileWrite::Written;
        }
        if (error == EEXIST)
            return NewFileWrite::NameTaken;
        if (!cannot_link_unnamed(error))
            return failed(Reason(error));
        // The file without a name cannot be linked here after all: only
        // then is the text written a second time, under the hidden scratch
        // name.
        close(m_file);
        m_file = -1;
        if (!WriteScratch())
            return failed(Why());
    }
    const int error = NameScratch(name, false);
    if (error == 0)
    {
        m_named = true;
        return NewFileWrite::Written;
    }
    if (error == EEXIST)
        return NewFileWrite::NameTaken;
    return failed(Reason(error));
}

bool NewDataFile::ReplaceName(const std::string& name, std::string* why)
{
    auto failed = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (const std::string refused = CannotTake(name); !refused.empty())
        return failed(refused);
    if (!WaitFor(name))
        return failed(Reason(ECANCELED));
    // Only a rename replaces in one step: the file takes the scratch name
    // first.
    if (m_file >= 0 && !LinkUnnamedAsScratch())
        return failed(Why());
    const int error = NameScratch(name, true);
    if (error == 0)
    {
        m_named = true;
        return true;
    }
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
        return failed(utf8(_("a folder of that name is in the way")));
    return failed(Reason(error));
}

bool NewDataFile::SyncFolder(const std::string& folder, std::string* why)
{
    const int error = ::SyncFolder(folder);
    if (error == 0 || cannot_sync_folders(error))
        return true;
    if (why)
        *why = Reason(error);
    return false;
}

std::vector<std::string> NewDataFile::RemoveScratchFiles()
{
    ScratchRegistry& registry = scratch_registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<std::string> notNamed;
    for (const ScratchRecord& record : registry.records)
    {
        if (!record.name.empty())
            unlinkat(record.folder, record.name.c_str(), 0);
        if (!record.taking.empty())
            notNamed.push_back(record.taking);
    }
    registry.records.clear();
    registry.closed = true;
    return notNamed;
}

void NewDataFile::SetSeam(const Seam& seam)
{
    std::lock_guard<std::mutex> lock(seam_mutex);
    seam_in_use() = seam;
}
