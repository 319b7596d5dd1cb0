#include "SettingsFile.h"

#include "DebugLog.h"
#include "Utils.h"

#include <wx/convauto.h>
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

// The number of bytes of the UTF-8 character that lead begins, the bits it
// gives to the character, and the lowest character that takes that many
// bytes (anything lower is an overlong form); length 0 for a byte that
// begins no character.
struct Utf8Lead
{
    std::size_t length;
    unsigned long bits;
    unsigned long lowest;
};

Utf8Lead LeadOf(unsigned char lead)
{
    if (lead < 0x80)
        return {1, lead, 0};
    if (lead >= 0xC0 && lead < 0xE0)
        return {2, lead & 0x1Fu, 0x80};
    if (lead >= 0xE0 && lead < 0xF0)
        return {3, lead & 0x0Fu, 0x800};
    if (lead >= 0xF0 && lead < 0xF8)
        return {4, lead & 0x07u, 0x10000};
    return {0, 0, 0};
}

// Whether bytes, from `from` on, are UTF-8 as RFC 3629 has it: no overlong
// form, no surrogate, nothing past U+10FFFF, no character cut short. The
// toolkit's own reading lets some of these through, and cannot write back
// all that it read.
bool IsUtf8(const std::string& bytes, std::size_t from)
{
    for (std::size_t at = from; at < bytes.size();)
    {
        const Utf8Lead lead = LeadOf(static_cast<unsigned char>(bytes[at]));
        if (lead.length == 0 || bytes.size() - at < lead.length)
            return false;
        unsigned long code = lead.bits;
        for (std::size_t i = 1; i < lead.length; ++i)
        {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < lead.lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        at += lead.length;
    }
    return true;
}

// Whether bytes are text: UTF-8 (after its mark, when it has one), or the
// UTF-16 or UTF-32 that a mark at the start names. No legacy encoding is
// guessed: a path read in the wrong one names another folder.
bool IsText(const std::string& bytes)
{
    const bool wide = bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0 ||
                      bytes.rfind(std::string("\0\0\xFE\xFF", 4), 0) == 0;
    if (!wide)
        return IsUtf8(bytes, bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    const wxWCharBuffer text = wxConvAuto(wxFONTENCODING_MAX).cMB2WC(bytes.data(), bytes.size(), nullptr);
    if (!text.data())
        return false;
    for (std::size_t at = 0; at < text.length(); ++at)
    {
        const auto code = static_cast<unsigned long>(text[at]);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

// Why the settings under the name could not be read whole and decoded; empty
// when they were, or when there is nothing there to read (no file, or no
// regular one: the toolkit reads no other). The toolkit itself takes text
// it cannot decode for an empty file, and the settings in it would be lost
// at the next write.
wxString ReadFailure(const std::string& name)
{
    struct stat info = {};
    if (stat(name.c_str(), &info) != 0)
    {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR ? wxString() : wxString(std::strerror(error));
    }
    if (!S_ISREG(info.st_mode))
        return wxString();
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return wxString(std::strerror(errno));
    std::string bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) != 0)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const int error = errno;
            close(fd);
            return wxString(std::strerror(error));
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!IsText(bytes))
        return _("its text could not be decoded as UTF-8, UTF-16 or UTF-32");
    return wxString();
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
}

wxString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return _("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return _("a device");
    if (S_ISFIFO(mode))
        return _("a pipe");
    if (S_ISSOCK(mode))
        return _("a socket");
    return _("something other than a file");
}

wxString Shown(const std::string& path)
{
    return wxString(path.c_str(), *wxConvFileName);
}

wxString Unreachable(const std::string& path, int error)
{
    return wxString::Format(_("it links to %s, which cannot be reached: %s"), Shown(path), std::strerror(error));
}

bool IsFolder(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The kernel's own bound on the links that one name may pass through.
const int MostLinks = 40;

// Where the settings' new text goes, and the mode it takes. A name that is
// a link stays one: the text goes where its links end, onto a regular file
// there or into a new one whose folder exists. Nothing else is replaced:
// a device, pipe, socket or folder, or an end that cannot be reached, is
// refused, and why says so.
bool FindDestination(const std::string& name, std::string& target, mode_t& mode, wxString& why)
{
    std::string at = name;
    for (int links = 0;; ++links)
    {
        struct stat info = {};
        if (lstat(at.c_str(), &info) != 0)
        {
            const int error = errno;
            // Nothing under the name itself: what is in the way is met by
            // the scratch file.
            if (links == 0 || (error == ENOENT && IsFolder(FolderOf(at))))
            {
                target = at;
                mode = 0600;
                return true;
            }
            why = error == ENOENT ? wxString::Format(_("it links to %s, whose folder does not exist"), Shown(at))
                                  : Unreachable(at, error);
            return false;
        }
        if (S_ISREG(info.st_mode))
        {
            target = at;
            mode = info.st_mode & 0666;   // its own mode, never executable
            return true;
        }
        if (!S_ISLNK(info.st_mode))
        {
            why = links == 0 ? wxString::Format(_("%s stands in its place"), KindOf(info.st_mode))
                             : wxString::Format(_("it links to %s, which is %s, not a settings file"), Shown(at),
                                                KindOf(info.st_mode));
            return false;
        }
        if (links == MostLinks)
        {
            why = Unreachable(at, ELOOP);
            return false;
        }
        std::string next(4096, '\0');
        const ssize_t length = readlink(at.c_str(), next.data(), next.size());
        if (length < 0 || static_cast<std::size_t>(length) >= next.size())
        {
            why = Unreachable(at, length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        next.resize(static_cast<std::size_t>(length));
        at = !next.empty() && next[0] == '/' ? next : FolderOf(at) + "/" + next;
    }
}

wxString Reason(int error)
{
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
        return _("a folder stands in its place");
    return wxString(std::strerror(error));
}

// On standard error, also when the program ends by a signal or without its
// display, where no window can say it; and in the debug log.
void Say(const wxString& said)
{
    std::fprintf(stderr, "%s\n", said.utf8_str().data());
    log_it("%s", said.utf8_str().data());
}
}

SettingsFile::SettingsFile(const wxString& appName, const wxString& path)
    : SettingsFile(appName, FilePath(appName, path), ReadFailure(std::string(FilePath(appName, path).fn_str())))
{
}

// A file that could not be read is never given to the toolkit, which would
// take it for an empty one, and could write or remove it: the session starts
// from the defaults (and the system-wide file, when there is one).
SettingsFile::SettingsFile(const wxString& appName, const wxString& file, const wxString& unread)
    : wxFileConfig(appName, wxEmptyString, unread.empty() ? file : wxString(), wxEmptyString,
                   unread.empty() ? StoreStyle : StoreStyle & ~wxCONFIG_USE_LOCAL_FILE),
      m_path(file),
      m_unread(unread)
{
    // The toolkit's write at destruction removes the old file before the new
    // one has its name; this class writes in its own destructor instead.
    DisableAutoSave();
    if (!m_unread.empty())
        Say(wxString::Format(_("QuorChart: the settings could not be read from %s: %s. This session runs with the "
                               "default settings, and the file is kept as it is."),
                             m_path, m_unread));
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
    if (!m_unread.empty())
        why = _("it could not be read when the program started, and is kept as it is");
    else if (WriteBeside(why))
    {
        m_unsaved = false;
        m_failure.clear();
        return true;
    }
    m_failure = why;
    m_failedSinceChange = true;
    Say(wxString::Format(_("QuorChart: the settings were not written to %s: %s"), m_path, why));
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

    std::string target;
    mode_t mode = 0600;
    if (!FindDestination(std::string(m_path.fn_str()), target, mode, why))
        return false;
    const std::string folder = FolderOf(target);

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
    // Makes the rename itself last; a folder that cannot be synced (some
    // file systems refuse) still has the whole file under the name.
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
