#include "DataFileWriter.h"

#include "AppSettings.h"
#include "DataFileText.h"
#include "ProcessGlobals.h"
#include "StoredHistogram.h"
#include "Utils.h"
#include "quor_defs.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string text_buffer;

void append_format(std::string& out, const char* format, ...) WX_ATTRIBUTE_PRINTF(2, 3);

void append_format(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

// The rest of an open regular file, of the given size, against text.
FileComparison compare_open_file(int fd, off_t size, const std::string& text)
{
    if (size < 0 || static_cast<unsigned long long>(size) != text.size())
        return FileComparison::Different;
    char chunk[65536];
    std::size_t done = 0;
    for (;;)
    {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileComparison::Unreadable;
        if (got == 0)
            return done == text.size() ? FileComparison::Same : FileComparison::Different;
        const std::size_t count = static_cast<std::size_t>(got);
        if (count > text.size() - done || text.compare(done, count, chunk, count) != 0)
            return FileComparison::Different;
        done += count;
    }
}

wxString narrow_to_wx(const std::string& text)
{
    return wxString(text.c_str(), *wxConvFileName);
}

// Parses a date text the way the names are dated; an unparsable text leaves
// `date` invalid.
void parse_date(wxDateTime& date, const wxString& text)
{
    date = wxDateTime();
    wxString::const_iterator end = text.begin();
    if (!date.ParseDate(text, &end))
        date = wxDateTime();
}

wxString date_or_note(const wxDateTime& date)
{
    return date.IsValid() ? date.Format("%Y-%m-%d") : wxString("(invalid date)");
}

// The instrument's name becomes the start of a file name: nothing in it may
// name a folder or be refused by a file system.
wxString file_name_safe(const wxString& name)
{
    static const wxString forbidden = "/\\:*?\"<>|";
    wxString safe;
    for (wxUniChar c : name)
    {
        if (c < 0x20 || c == 0x7f || forbidden.Find(c) != wxNOT_FOUND)
            safe += '_';
        else
            safe += c;
    }
    return safe;
}
}

bool HistogramBlockToText(const void* record, std::size_t size)
{
    text_buffer.clear();
    const StoredHistogram stored(record, size);
    if (!stored.IsComplete())
    {
        wxLogDebug("stored test of %u bytes is incomplete; not converted", static_cast<unsigned>(size));
        return false;
    }

    const std::string header = stored.HeaderText();
    // A line end inside the stored header would split the data file's header
    // line and shift every line after it.
    std::string headerLine = header;
    for (char& c : headerLine)
        if (c == '\r' || c == '\n')
            c = ' ';

    text_buffer.reserve(StoredHistogram::HEADER_SIZE + 2 + 20 + NUM_BINS * 16);
    append_format(text_buffer, "%-160.160s\r\n", headerLine.c_str());

    // The rows lie on the axis the reader takes from the line just written.
    const StoredHistogram::Axis axis = StoredHistogram::AxisFromHeader(headerLine);
    const double vmin = DiameterToVolume(axis.minimum);
    const double vmax = DiameterToVolume(axis.maximum);
    const double step = (vmax - vmin) / NUM_BINS;

    const char sep = get_list_sep_char();
    text_buffer += "Diameter";
    text_buffer += sep;
    text_buffer += "Counts\r\n";

    double v = vmin;
    for (int bin = 0; bin < NUM_BINS; ++bin)
    {
        append_format(text_buffer, "%6.3f%c%d\r\n", VolumeToDiameter(v), sep, static_cast<int>(stored.Count(bin)));
        v += step;
    }
    return true;
}

const std::string& GetHistogramTextBuffer()
{
    return text_buffer;
}

wxString MakeFileName(const wxString& header, const wxString& instrument)
{
    return MakeFileName(header, instrument, app_settings ? app_settings->GetWorkspace() : wxString());
}

wxString NumberedFileName(const wxString& path, int n)
{
    wxFileName name(path);
    name.SetName(wxString::Format("%s (%d)", name.GetName(), n));
    return name.GetFullPath();
}

wxString MakeFileName(const wxString& header, const wxString& instrument, const wxString& folder)
{
    // Only the header part of a record names the file, never count bytes.
    const wxString headerPart = header.Left(StoredHistogram::HEADER_SIZE);
    const wxScopedCharBuffer utf8 = headerPart.utf8_str(); // may point into headerPart
    std::string text(utf8.data(), utf8.length());
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);

    int test = 0, day = 0, hour = 0, minute = 0, second = 0, year = 0;
    char month[4] = {};
    char rest[3] = {};
    wxString dateText;

    const int scanned = std::sscanf(text.c_str(), "Test %d, %3s %d %d:%d:%d %d, %2s", &test, month, &day, &hour,
                                    &minute, &second, &year, rest);
    int scannedNoYear = 0;
    if (scanned == 8)
    {
        dateText = wxString::Format("%s %d %d", wxString::From8BitData(month), day, year);
    }
    else
    {
        scannedNoYear = std::sscanf(text.c_str(), "Test %d, %3s %d %d:%d:%d, %2s", &test, month, &day, &hour,
                                    &minute, &second, rest);
        if (scannedNoYear == 7)
        {
            // No year stored: this year, unless that puts the test in the future.
            dateText = wxString::Format("%s %d", wxString::From8BitData(month), day);
            wxDateTime date;
            parse_date(date, dateText);
            wxLogDebug("%s -> %s", dateText, date_or_note(date));
            if (date.IsValid() && date.IsLaterThan(wxDateTime::Today()))
            {
                dateText += wxString::Format(" %d", date.GetYear() - 1);
                parse_date(date, dateText);
                wxLogDebug("%s -> %s", dateText, date_or_note(date));
            }
        }
    }

    if (scanned != 8 && scannedNoYear != 7)
    {
        wxLogDebug("Failed to parse info from \"%s\" (%d, %d)... :-(", wxString::FromUTF8(text), scanned,
                   scannedNoYear);
        test = 0;
        std::strcpy(month, "Jan");
        day = 1;
        year = 1999;
        hour = minute = second = 0;

        char word[101] = {};
        int number = 0;
        char shortMonth[4] = {};
        int shortDay = 0;
        const int found = std::sscanf(text.c_str(), "%100s %d, %3s %d", word, &number, shortMonth, &shortDay);
        if (found >= 2)
            test = number;
        if (found >= 3)
            std::memcpy(month, shortMonth, sizeof month);
        if (found >= 4)
            day = shortDay;
        dateText = wxString::Format("%s %d %d", wxString::From8BitData(month), day, year);
    }

    wxDateTime date;
    parse_date(date, dateText);
    const wxString timeText = wxString::Format("%02d:%02d:%02d", hour, minute, second);
    wxLogDebug("date: '%s'   time: '%s'", dateText, timeText);
    if (!date.IsValid())
    {
        // Not a date at all (a month that is no month name, a day past the
        // month's end): the name still gets one, the placeholder date.
        wxLogDebug("no date in \"%s\"; naming the file as of 1999-01-01", dateText);
        date = wxDateTime(1, wxDateTime::Jan, 1999);
    }

    const wxString extension = app_settings ? app_settings->GetDataFileExtension() : wxString(".csv");
    const wxString name = wxString::Format("%s - %s - Test %3d%s", file_name_safe(instrument),
                                           date.Format("%Y-%m-%d"), test, extension);
    return wxFileName(folder, name).GetFullPath();
}

namespace
{
std::string utf8(const wxString& text)
{
    return text.utf8_str().data();
}

// The folder part and the name part of a narrow path.
void split_path(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool nothing_to_write(const std::string& path, std::string* why)
{
    if (!text_buffer.empty())
        return false;
    wxLogDebug("nothing converted to write to %s", narrow_to_wx(path));
    if (why)
        *why = utf8(_("nothing to write"));
    return true;
}
}

bool save_buffer_to_file(const std::string& path, std::string* why)
{
    wxLogDebug("filename: %s", narrow_to_wx(path));
    if (nothing_to_write(path, why))
        return false;
    // The text is complete before it replaces the target, so a failed write
    // never leaves a cut file under the real name nor destroys the file that
    // was there.
    std::string folder, name;
    split_path(path, folder, name);
    NewDataFile file(folder, text_buffer);
    std::string reason = file.Why();
    if (file.IsWritten() && file.ReplaceName(name, &reason) && NewDataFile::SyncFolder(folder, &reason))
        return true;
    wxLogDebug("Error writing file: %s (%s)", narrow_to_wx(path), wxString::FromUTF8(reason));
    if (why)
        *why = reason;
    return false;
}

NewFileWrite save_buffer_to_new_file(const std::string& path, std::string* why)
{
    wxLogDebug("new file: %s", narrow_to_wx(path));
    if (nothing_to_write(path, why))
        return NewFileWrite::Failed;
    std::string folder, name;
    split_path(path, folder, name);
    NewDataFile file(folder, text_buffer);
    if (!file.IsWritten())
    {
        wxLogDebug("Error writing file: %s (%s)", narrow_to_wx(path), wxString::FromUTF8(file.Why()));
        if (why)
            *why = file.Why();
        return NewFileWrite::Failed;
    }
    const NewFileWrite written = file.TakeName(name, why);
    if (written == NewFileWrite::NameTaken)
        wxLogDebug("%s is taken; left as it is", narrow_to_wx(path));
    if (written != NewFileWrite::Written || NewDataFile::SyncFolder(folder, why))
        return written;
    wxLogDebug("The folder of %s could not be synced", narrow_to_wx(path));
    return NewFileWrite::Failed;
}

FileComparison CompareFileWithText(const std::string& path, const std::string& text)
{
    // The entry itself, not where a link leads: a link that leads to this
    // very test today may lead elsewhere or nowhere tomorrow, so it never
    // stands for the test's file.
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0)
        return FileComparison::Absent;
    if (!S_ISREG(entry.st_mode))
        return FileComparison::NotAFile;
    // Not blocking and not following: what is found may turn into a pipe or
    // a link between the look and the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileComparison::Absent
               : errno == ELOOP ? FileComparison::NotAFile
                                : FileComparison::Unreadable;
    struct stat info;
    FileComparison result = FileComparison::NotAFile;
    if (fstat(fd, &info) != 0)
        result = FileComparison::Unreadable;
    else if (S_ISREG(info.st_mode))
        result = compare_open_file(fd, info.st_size, text);
    close(fd);
    return result;
}
