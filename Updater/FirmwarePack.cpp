#include "FirmwarePack.h"

#include "AppSettings.h"
#include "DebugLog.h"
#include "ProcessGlobals.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
enum class EntryResult
{
    Complete,
    Unreadable,  // a read error, a bad checksum or data cut short
    TooLarge
};

// Reads the open entry's data into out, stopping at limit bytes. The
// toolkit's reader checks the entry's length and checksum at its end and
// reports a mismatch as a read error, so only a clean end of data counts.
EntryResult ReadEntry(wxZipInputStream& zip, std::vector<char>& out, size_t limit)
{
    const size_t chunk = 64 * 1024;
    for (;;)
    {
        const size_t total = out.size();
        out.resize(total + chunk);
        zip.Read(out.data() + total, chunk);
        const size_t got = zip.LastRead();
        out.resize(total + got);
        if (got > limit - total)
            return EntryResult::TooLarge;
        const wxStreamError state = zip.GetLastError();
        if (state == wxSTREAM_EOF)
            return EntryResult::Complete;
        if (state != wxSTREAM_NO_ERROR || got == 0)
            return EntryResult::Unreadable;
    }
}

// Parts must lie at the archive's top level; a name that reaches into a
// folder (or out of one) is never taken for a part.
bool NameHasFolder(const wxString& name)
{
    return name.find_first_of("/\\") != wxString::npos;
}

int hex_digit(char c)
{
    // Upper-case digits only: the boot strap is put in that form before it
    // is checked (check_boot_strap), and the boot loader is given nothing
    // else.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Address bytes of each S-record type; 0 for the types the boot loader
// cannot take (S4 is reserved).
size_t address_bytes(char type)
{
    switch (type)
    {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
    }
}

// One line of the boot strap: "S", its type, the count of the bytes that
// follow (address, data, checksum) and those bytes, all in hexadecimal, with
// a checksum that makes count, address and data add up to 0xFF.
bool is_srecord(const std::string& line)
{
    if (line.size() < 4 || line[0] != 'S' || address_bytes(line[1]) == 0 || line.size() % 2 != 0)
        return false;
    unsigned sum = 0;
    std::vector<unsigned> bytes;
    for (size_t i = 2; i < line.size(); i += 2)
    {
        const int high = hex_digit(line[i]);
        const int low = hex_digit(line[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned>(high * 16 + low));
        sum += bytes.back();
    }
    const size_t count = bytes[0];
    return count == bytes.size() - 1 && count >= address_bytes(line[1]) + 1 && (sum & 0xFF) == 0xFF;
}

// One line of the boot strap as the boot loader is to get it: without white
// space at its end (the boot loader would take a blank after a record for
// the start of a broken one) and with the hexadecimal digits a to f in upper
// case. Anything else is left for the check to judge.
std::string canonical_line(const std::string& line)
{
    const size_t last = line.find_last_not_of(" \t\v\f");
    std::string out = last == std::string::npos ? std::string() : line.substr(0, last + 1);
    for (char& c : out)
    {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_termination_record(const std::string& record)
{
    return record[1] == '7' || record[1] == '8' || record[1] == '9';
}

bool is_data_record(const std::string& record)
{
    return record[1] == '1' || record[1] == '2' || record[1] == '3';
}

// Checks the boot strap in text (size bytes) as the boot loader will take it
// and puts it in the form the boot loader takes; returns why it would not
// run, empty when it would. The boot loader starts the boot strap at the
// first termination record (S7, S8 or S9) with what it has loaded by then,
// so that record must be the last, and at least one data record (S1, S2 or
// S3) must come before it. Lines may end in "\n", "\r\n" or "\r".
//
// The form it puts in canonical: a UTF-8 byte-order mark at the start
// dropped (the boot loader would take it for a broken record), every record
// as canonical_line makes it, with its own line end, and empty lines (blank
// ones too) left out: they send nothing, and a boot strap may hold millions
// of them. Reasons name lines by their number in the text as written.
wxString check_boot_strap(const char* text, size_t size, const wxString& name, std::string& canonical)
{
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    const size_t markSize = sizeof byteOrderMark - 1;
    size_t at = size >= markSize && std::memcmp(text, byteOrderMark, markSize) == 0 ? markSize : 0;
    canonical.clear();
    int lineNumber = 0;
    int endLine = 0;   // the termination record's line; 0 before it
    bool anyRecord = false;
    bool anyData = false;
    while (at < size)
    {
        const char* begin = text + at;
        const char* stop = std::find_if(begin, text + size, [](char c) { return c == '\r' || c == '\n'; });
        const std::string line = canonical_line(std::string(begin, stop));
        ++lineNumber;
        at = static_cast<size_t>(stop - text);
        // One line end: "\r\n", "\r" or "\n".
        const size_t lineEnd = at;
        if (at < size && text[at] == '\r')
            ++at;
        if (at < size && text[at] == '\n')
            ++at;
        if (line.empty())
            continue;
        if (!is_srecord(line))
            return wxString::Format(_("Line %d of \"%s\" is not a well-formed S-record"), lineNumber, name);
        if (endLine != 0)
            return wxString::Format(
                _("Line %d of \"%s\" comes after the termination record on line %d, where the boot loader "
                  "starts the boot strap"),
                lineNumber, name, endLine);
        anyRecord = true;
        anyData = anyData || is_data_record(line);
        if (is_termination_record(line))
            endLine = lineNumber;
        canonical += line;
        canonical.append(text + lineEnd, at - lineEnd);
    }
    if (!anyRecord)
        return wxString::Format(_("\"%s\" holds no S-records"), name);
    if (endLine == 0)
        return wxString::Format(_("\"%s\" does not end with a termination record (S7, S8 or S9)"), name);
    if (!anyData)
        return wxString::Format(_("\"%s\" holds no data record (S1, S2 or S3): the boot loader would have "
                                  "nothing to load"),
                                name);
    return wxString();
}

const unsigned char* buffer_bytes(const wxMemoryOutputStream& buffer)
{
    return static_cast<const unsigned char*>(buffer.GetOutputStreamBuffer()->GetBufferStart());
}
}

FirmwarePack::FirmwarePack(size_t maxPartBytes)
    : m_maxPartBytes(maxPartBytes),
      m_loaderOffset(0),
      m_kernelOffset(0x100000),
      m_resourcesOffset(0x400000),
      m_bootstrap(false),
      m_loader(false),
      m_kernel(false),
      m_resources(false),
      m_usable(false)
{
}

FirmwarePack::~FirmwarePack() = default;

bool FirmwarePack::IsUsable() const
{
    return m_usable;
}

bool FirmwarePack::InitZipRead(const wxString& path)
{
    wxLogDebug("Init Zip Read");
    m_usable = false;
    m_problem.clear();

    const wxString extension =
        app_settings ? app_settings->GetFirmwareExtension() : wxString(".qfw");
    if (path.empty())
        return false;
    if (!wxFileExists(path))
    {
        m_problem = wxString::Format(_("There is no file \"%s\""), path);
        return false;
    }
    if (!path.Lower().EndsWith(extension.Lower()))
    {
        m_problem = wxString::Format(_("\"%s\" is not a firmware pack: its name does not end in \"%s\""),
                                     wxFileName(path).GetFullName(), extension);
        return false;
    }

    m_loaderImage.Clear();
    m_kernelImage.Clear();
    m_resourcesImage.Clear();
    if (ReadEntries(path))
        CheckParts();
    m_usable = m_problem.empty();
    if (!m_usable)
        log_it("Firmware pack %s refused: %s", path.utf8_str().data(), m_problem.utf8_str().data());
    return m_usable;
}

bool FirmwarePack::ReadEntries(const wxString& path)
{
    // The toolkit's own complaints about a file that is no ZIP archive or an
    // entry it cannot decode stay quiet: the one message the user gets is ours.
    std::unique_ptr<wxFFileInputStream> file;
    std::unique_ptr<wxZipInputStream> zip;
    {
        wxLogNull quiet;
        file = std::make_unique<wxFFileInputStream>(path, "rb");
        zip = std::make_unique<wxZipInputStream>(*file);
    }

    m_bootstrapData = std::make_unique<wxMemoryOutputStream>();
    m_loaderData = std::make_unique<wxMemoryOutputStream>();
    m_kernelData = std::make_unique<wxMemoryOutputStream>();
    m_resourcesData = std::make_unique<wxMemoryOutputStream>();

    m_bootstrap = false;
    m_loader = false;
    m_kernel = false;
    m_resources = false;

    struct Rule
    {
        const char* begins;
        const char* ends;
        wxMemoryOutputStream* buffer;
        wxString* name;
        bool* present;
    };
    const Rule rules[] = {
        {"bootstrap", "hex", m_bootstrapData.get(), &m_bootstrapName, &m_bootstrap},
        {"bootload", "cof", m_loaderData.get(), &m_loaderName, &m_loader},
        {"kernel", "cof", m_kernelData.get(), &m_kernelName, &m_kernel},
        {"resource", "cof", m_resourcesData.get(), &m_resourcesName, &m_resources},
    };

    bool failed = false;
    for (;;)
    {
        std::unique_ptr<wxZipEntry> entry;
        bool readable = false;
        {
            wxLogNull quiet;
            entry.reset(zip->GetNextEntry());
            if (entry)
                readable = zip->OpenEntry(*entry) && zip->CanRead();
        }
        if (!entry)
            break;
        if (!readable)
        {
            failed = true;
            break;
        }

        const wxString name = entry->GetName(wxPATH_NATIVE);
        const wxString lower = name.Lower();
        const Rule* match = nullptr;
        if (!entry->IsDir() && !NameHasFolder(name))
        {
            for (const Rule& rule : rules)
            {
                if (lower.StartsWith(rule.begins) && lower.EndsWith(rule.ends))
                {
                    match = &rule;
                    break;
                }
            }
        }
        if (!match)
        {
            log_it("Extra file: %s", name.utf8_str().data());
            continue;
        }
        // Two entries of one kind leave no way to tell which one is meant;
        // sending either could put parts together that do not belong together.
        if (*match->present)
        {
            m_problem = wxString::Format(_("The pack holds both \"%s\" and \"%s\"; it may hold only one of each part"),
                                         *match->name, name);
            return false;
        }

        // The entry is read whole before it joins its part, so a damaged or
        // oversized entry leaves nothing of itself behind.
        std::vector<char> data;
        const wxFileOffset declared = entry->GetSize();
        if (declared > 0 && static_cast<wxULongLong_t>(declared) <= m_maxPartBytes)
            data.reserve(static_cast<size_t>(declared));
        EntryResult result;
        {
            wxLogNull quiet;
            result = ReadEntry(*zip, data, m_maxPartBytes);
        }
        if (result != EntryResult::Complete)
        {
            log_it("Firmware pack entry %s: %s", name.utf8_str().data(),
                   result == EntryResult::TooLarge ? "too large" : "damaged or cut short");
            failed = true;
            break;
        }
        *match->name = name;
        if (!data.empty())
            match->buffer->Write(data.data(), data.size());
        *match->present = true;
    }

    zip.reset();
    file.reset();

    if (failed)
    {
        // A pack with a damaged entry is never sent, even when the entries
        // read before it would make up a usable pack: half a firmware set
        // could leave the instrument with parts that do not belong together.
        // The buffers keep what was read; the flags say nothing is present.
        m_bootstrap = false;
        m_loader = false;
        m_kernel = false;
        m_resources = false;
        m_problem = _("Error reading firmware code pack.");
        wxLogError("%s", m_problem);
        return false;
    }
    return true;
}

void FirmwarePack::CheckParts()
{
    if (!m_bootstrap)
    {
        m_problem = _("The pack holds no boot strap");
        return;
    }
    if (!m_loader && !m_kernel && !m_resources)
    {
        m_problem = _("The pack holds no boot loader, kernel or resources image");
        return;
    }
    // The sender sends the boot strap's records as the buffer holds them:
    // in the form the check has put them in.
    const size_t textSize = static_cast<size_t>(m_bootstrapData->GetLength());
    const char* text = textSize ? reinterpret_cast<const char*>(buffer_bytes(*m_bootstrapData)) : "";
    std::string canonical;
    m_problem = check_boot_strap(text, textSize, m_bootstrapName, canonical);
    if (!m_problem.empty())
        return;
    if (canonical.size() != textSize || std::memcmp(canonical.data(), text, textSize) != 0)
    {
        m_bootstrapData = std::make_unique<wxMemoryOutputStream>();
        m_bootstrapData->Write(canonical.data(), canonical.size());
    }

    const uint32_t kernelBase = static_cast<uint32_t>(m_kernelOffset);
    const uint32_t resourcesBase = static_cast<uint32_t>(m_resourcesOffset);
    if (m_loader && !CheckImage(m_loaderData.get(), m_loaderName, m_loaderOffset, kernelBase, m_loaderImage))
        return;
    if (m_kernel && !CheckImage(m_kernelData.get(), m_kernelName, m_kernelOffset, resourcesBase, m_kernelImage))
        return;
    if (m_resources &&
        !CheckImage(m_resourcesData.get(), m_resourcesName, m_resourcesOffset, FLASH_SIZE, m_resourcesImage))
        return;
}

bool FirmwarePack::CheckImage(const wxMemoryOutputStream* buffer, const wxString& name, int32_t offset,
                              uint32_t regionEnd, CoffImage& image)
{
    const size_t size = static_cast<size_t>(buffer->GetLength());
    if (!image.Parse(size ? buffer_bytes(*buffer) : nullptr, size, name, m_problem))
        return false;
    // Each image must stay inside its own region: one that ran on would
    // overwrite the start of the next part (the boot loader, the kernel).
    const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(offset)) + image.LoadableBytes();
    const unsigned long long shownEnd = end;
    if (end > regionEnd && regionEnd == FLASH_SIZE)
        m_problem = wxString::Format(_("The end address %llX of \"%s\" exceeds the Flash Prom"), shownEnd, name);
    else if (end > regionEnd)
        m_problem = wxString::Format(_("The end address %llX of \"%s\" exceeds its flash region, which ends at %X"),
                                     shownEnd, name, regionEnd);
    else if (!image.HoldsData(size))
        m_problem = wxString::Format(_("Unable to read data from \"%s\""), name);
    else
        return true;
    image.Clear();
    return false;
}
