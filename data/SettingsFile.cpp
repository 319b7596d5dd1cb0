#include "SettingsFile.h"

#include "DebugLog.h"
#include "Utils.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/mstream.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The toolkit's own choice for its default store: the user's file, and the
// system-wide one read beneath it when there is one.
const long StoreStyle = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE;

wxString FilePath(const wxString& appName, const wxString& path)
{
    wxFileName name(path.empty() ? wxFileConfig::GetLocalFileName(appName, StoreStyle) : path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

// A regular file under the name that cannot be opened for reading: the
// toolkit then starts without its settings.
bool StandsUnread(const wxString& path)
{
    const std::string name(path.fn_str());
    struct stat info = {};
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    close(fd);
    return false;
}

// Makes the rename itself last; a folder that cannot be synchronised (some
// file systems refuse) still has the whole file under the name.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

wxString Reason(int error)
{
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
        return _("a folder stands in its place");
    return wxString(std::strerror(error));
}
}

SettingsFile::SettingsFile(const wxString& appName, const wxString& path)
    : wxFileConfig(appName, wxEmptyString, FilePath(appName, path), wxEmptyString, StoreStyle),
      m_path(FilePath(appName, path)),
      m_keepUnread(StandsUnread(m_path))
{
    // The toolkit's write at destruction removes the old file before the new
    // one has its name; this class writes in its own destructor instead.
    DisableAutoSave();
}

SettingsFile::~SettingsFile()
{
    if (m_unsaved && !m_failedSinceChange)
        Flush();
}

bool SettingsFile::Flush(bool)
{
    if (!m_unsaved)
        return true;
    wxString why;
    if (m_keepUnread)
        why = _("it could not be read when the program started, and is kept as it is");
    else if (WriteBeside(why))
    {
        m_unsaved = false;
        m_failure.clear();
        return true;
    }
    m_failure = why;
    m_failedSinceChange = true;
    // Also when the program ends by a signal or without its display, where
    // no window can say it.
    const wxString said = wxString::Format(_("QuorChart: the settings were not written to %s: %s"), m_path, why);
    std::fprintf(stderr, "%s\n", said.utf8_str().data());
    log_it("%s", said.utf8_str().data());
    return false;
}

bool SettingsFile::WriteBeside(wxString& why)
{
    wxMemoryOutputStream text;
    if (!Save(text))
    {
        why = _("they could not be turned into text");
        return false;
    }
    std::string bytes(text.GetSize(), '\0');
    text.CopyTo(bytes.data(), bytes.size());

    std::string target(m_path.fn_str());
    // A settings file kept elsewhere behind a link stays so: the file that
    // the link leads to is replaced.
    struct stat info = {};
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        if (char* real = realpath(target.c_str(), nullptr))
        {
            target = real;
            std::free(real);
        }
    }
    // The file's own mode where there is one, never executable; else for
    // its owner only.
    mode_t mode = 0600;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 0666;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);

    // Made by this call alone (never an entry that was there), for its owner
    // only until it is complete.
    std::string scratch = target + ".new-XXXXXX";
    const int fd = mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0)
    {
        why = Reason(errno);
        return false;
    }
    int error = WriteAllBytes(fd, bytes);
    if (error == 0 && mode != 0600 && fchmod(fd, mode) != 0)
        error = errno;
    // On the disk before it takes the name: a crash after the rename finds
    // the whole new file, before it the whole old one.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(scratch.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        unlink(scratch.c_str());
        why = Reason(error);
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool SettingsFile::Changed(bool changed)
{
    if (changed)
    {
        m_unsaved = true;
        m_failedSinceChange = false;
    }
    return changed;
}

bool SettingsFile::DoWriteString(const wxString& key, const wxString& value)
{
    return Changed(wxFileConfig::DoWriteString(key, value));
}

bool SettingsFile::DoWriteLong(const wxString& key, long value)
{
    return Changed(wxFileConfig::DoWriteLong(key, value));
}

#if wxUSE_BASE64
bool SettingsFile::DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf)
{
    return Changed(wxFileConfig::DoWriteBinary(key, buf));
}
#endif

bool SettingsFile::RenameEntry(const wxString& oldName, const wxString& newName)
{
    return Changed(wxFileConfig::RenameEntry(oldName, newName));
}

bool SettingsFile::RenameGroup(const wxString& oldName, const wxString& newName)
{
    return Changed(wxFileConfig::RenameGroup(oldName, newName));
}

bool SettingsFile::DeleteEntry(const wxString& key, bool groupIfEmptyAlso)
{
    return Changed(wxFileConfig::DeleteEntry(key, groupIfEmptyAlso));
}

bool SettingsFile::DeleteGroup(const wxString& key)
{
    return Changed(wxFileConfig::DeleteGroup(key));
}
