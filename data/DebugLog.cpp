#include "DebugLog.h"

#include "ProcessGlobals.h"
#include "Utils.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An empty variable is passed over, since it would put the log at the
// file-system root.
std::string log_folder_from_environment()
{
    for (const char* name : {"TEMP", "TMPDIR", "HOME"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "/tmp";
}

namespace
{
std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(size));
}

// Said on standard error when the log file cannot be opened safely.
const char* const LOG_NOT_WRITTEN =
    wxTRANSLATE("QuorChart: the debug log %s cannot be opened safely (%s); going on without it.");
const char* const IS_A_LINK = wxTRANSLATE("it is a symbolic link");
const char* const NOT_A_PLAIN_FILE = wxTRANSLATE("it is not a plain file");
const char* const OTHER_OWNER = wxTRANSLATE("it belongs to another user");

// Set while the log file cannot be opened, so that the notice on standard
// error comes once and not for every line; a later line that opens the file
// again clears it.
std::atomic<bool> log_file_refused{false};

// Opens the log file for appending, or gives -1 with the reason. The folder
// may be the shared /tmp: the file is never reached through a symbolic link
// (another user could point it at any file of ours), a new one is readable
// by its owner only, and only a plain file of our own is written to (a named
// pipe would block, a file of another user could be read by them).
int OpenLogFile(const std::string& path, wxString& why)
{
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        why = errno == ELOOP ? wxGetTranslation(IS_A_LINK) : wxString(std::strerror(errno));
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = wxGetTranslation(NOT_A_PLAIN_FILE);
    else if (info.st_uid != geteuid())
        why = wxGetTranslation(OTHER_OWNER);
    else
        return fd;
    close(fd);
    return -1;
}

// Appends one line to the log file, opened and closed for this line alone,
// so the trace survives a crash and can be read while the program runs.
void AppendToLogFile(const std::string& line)
{
    wxString why;
    const int fd = OpenLogFile(get_log_file(), why);
    if (fd < 0)
    {
        if (!log_file_refused.exchange(true))
        {
            const wxString notice = wxString::Format(wxGetTranslation(LOG_NOT_WRITTEN),
                                                     wxString(get_log_file().c_str(), *wxConvFileName), why);
            std::fprintf(stderr, "%s\n", static_cast<const char*>(notice.mb_str()));
        }
        return;
    }
    log_file_refused = false;
    WriteAllBytes(fd, line + '\n');
    close(fd);
}

std::string TimePrefix()
{
    wxDateTime now = wxDateTime::UNow();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d: ", now.GetHour(), now.GetMinute(),
                  now.GetSecond(), now.GetMillisecond());
    return prefix;
}
}

std::string get_log_file()
{
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        path = log_folder_from_environment() + "/QuorChart.debug.log";
        wxLogDebug("Log will be written to %s", path);
    });
    return path;
}

void log_it(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = FormatV(format, args);
    va_end(args);

    if (debug_level != 0)
    {
        line.insert(0, TimePrefix());
        AppendToLogFile(line);
    }
    if (!log_file_only)
        wxLogDebug("%s", line);
}

std::string HexDump(const void* bytes, size_t size, const char* title)
{
    std::string text;
    char cell[64];
    if (title)
    {
        if (title[0] == '#')
        {
            std::snprintf(cell, sizeof cell, " (%d bytes):\n", static_cast<int>(size));
            text = std::string(title + 1) + cell;
        }
        else
        {
            text = title;
        }
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (size_t start = 0; start < size; start += 16)
    {
        size_t count = size - start < 16 ? size - start : 16;
        std::snprintf(cell, sizeof cell, "0x%04x ", static_cast<unsigned>(start));
        text += cell;
        for (size_t i = 0; i < count; ++i)
        {
            std::snprintf(cell, sizeof cell, "%s%02x", i % 4 == 0 ? "  " : " ", data[start + i]);
            text += cell;
        }
        size_t missing = 16 - count;
        text.append(missing * 3 + missing / 4, ' ');
        text += "  >";
        for (size_t i = 0; i < count; ++i)
        {
            unsigned char c = data[start + i];
            text += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
        }
        text += "<\n";
    }
    return text;
}
