#include "DebugLog.h"

#include "ProcessGlobals.h"

#include <wx/datetime.h>
#include <wx/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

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
        // Opened and closed for every line, so the trace survives a crash and
        // can be read while the program runs.
        if (FILE* file = std::fopen(get_log_file().c_str(), "ab"))
        {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fputc('\n', file);
            std::fclose(file);
        }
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
