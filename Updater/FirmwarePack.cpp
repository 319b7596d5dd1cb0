#include "FirmwarePack.h"

#include "AppSettings.h"
#include "DebugLog.h"
#include "ProcessGlobals.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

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
}

FirmwarePack::FirmwarePack(size_t maxPartBytes)
    : m_maxPartBytes(maxPartBytes),
      m_bootstrap(false),
      m_loader(false),
      m_kernel(false),
      m_resources(false)
{
}

FirmwarePack::~FirmwarePack() = default;

bool FirmwarePack::IsUsable() const
{
    return m_bootstrap && (m_loader || m_kernel || m_resources);
}

bool FirmwarePack::InitZipRead(const wxString& path)
{
    wxLogDebug("Init Zip Read");

    const wxString extension =
        app_settings ? app_settings->GetFirmwareExtension() : wxString(".qfw");
    if (!wxFileExists(path) || !path.Lower().EndsWith(extension.Lower()))
        return false;

    // The toolkit's own complaints about a file that is no ZIP archive or an
    // entry it cannot decode stay quiet: the one message the user gets is ours.
    std::unique_ptr<wxFFileInputStream> file;
    std::unique_ptr<wxZipInputStream> zip;
    {
        wxLogNull quiet;
        file.reset(new wxFFileInputStream(path, "rb"));
        zip.reset(new wxZipInputStream(*file));
    }

    m_bootstrapData.reset(new wxMemoryOutputStream);
    m_loaderData.reset(new wxMemoryOutputStream);
    m_kernelData.reset(new wxMemoryOutputStream);
    m_resourcesData.reset(new wxMemoryOutputStream);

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

        // The entry is read whole before it joins its part, so a damaged or
        // oversized entry leaves nothing of itself behind.
        const size_t held = static_cast<size_t>(match->buffer->GetLength());
        const size_t room = held < m_maxPartBytes ? m_maxPartBytes - held : 0;
        std::vector<char> data;
        const wxFileOffset declared = entry->GetSize();
        if (declared > 0 && static_cast<wxULongLong_t>(declared) <= room)
            data.reserve(static_cast<size_t>(declared));
        EntryResult result;
        {
            wxLogNull quiet;
            result = ReadEntry(*zip, data, room);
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
        wxLogError("Error reading firmware code pack.");
        return false;
    }
    return IsUsable();
}
