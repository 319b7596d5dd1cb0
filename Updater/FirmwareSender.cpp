#include "FirmwareSender.h"

#include "DebugLog.h"
#include "DeviceComm.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "ProcessGlobals.h"

#include <wx/event.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/txtstrm.h>

#include <chrono>
#include <thread>

namespace
{
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t SECTION_HEADER_SIZE = 40;
// The largest total of loadable bytes one image may declare: the whole flash.
constexpr uint64_t FLASH_SIZE = 0x1000000;

uint16_t get_u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_coff_magic(uint16_t magic)
{
    return magic == 0x14D1 || magic == 0x3453 || (magic >= 0x14D3 && magic <= 0x14DE);
}

// Reads exactly size bytes; false when the stream has fewer.
bool read_exact(wxInputStream& in, unsigned char* buffer, size_t size)
{
    if (size == 0)
        return true;
    in.Read(buffer, size);
    return in.LastRead() == size;
}

// Keeps the promise that the final notice is the sender's last act, also
// when something on the way throws.
class FinalNotice
{
public:
    explicit FinalNotice(FirmwareSender& sender) : m_sender(sender) {}
    ~FinalNotice() { m_sender.ReportFwProgress(wxString(), -2, -1); }
    FinalNotice(const FinalNotice&) = delete;
    FinalNotice& operator=(const FinalNotice&) = delete;

private:
    FirmwareSender& m_sender;
};
}

FlashRecord make_flash_record(uint32_t address, const unsigned char* data)
{
    FlashRecord record;
    const uint32_t block = address / FLASH_RECORD_DATA;
    record[0] = 'W';
    record[1] = static_cast<unsigned char>((block >> 16) & 0xFF);
    record[2] = static_cast<unsigned char>((block >> 8) & 0xFF);
    record[3] = static_cast<unsigned char>(block & 0xFF);
    for (size_t i = 0; i < FLASH_RECORD_DATA; ++i)
        record[4 + i] = data[i];
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < FLASH_RECORD_SIZE; ++i)
        sum += record[i];
    record[FLASH_RECORD_SIZE - 1] = static_cast<unsigned char>((0u - sum) & 0xFF);
    return record;
}

FirmwareSender::FirmwareSender(wxEvtHandler* target, const FirmwarePack* pack)
    : m_target(target), m_pack(pack)
{
}

FirmwareSender::~FirmwareSender() = default;

void FirmwareSender::Pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FirmwareSender::ReportFwProgress(const wxString& text, int value, int range)
{
    if (debug_level >= 1)
        log_it("FirmwareWizard::ReportFwProgress(): %s %d of %d", text.utf8_str().data(), value, range);
    if (!m_target)
        return;
    // The event's string is deep-copied, so the GUI thread shares nothing
    // with this one.
    wxThreadEvent* event = new wxThreadEvent(wxEVT_THREAD, THREAD_EVENT_FW_PROGRESS);
    event->SetString(text);
    event->SetInt(value);
    event->SetExtraLong(range);
    wxQueueEvent(m_target, event);
}

void FirmwareSender::ReportError(const wxString& title, const wxString& message)
{
    m_errorReported = true;
    ReportFwProgress(title + "\n" + message, -1, -1);
}

void FirmwareSender::ShowError(const wxString& format, const wxString& argument)
{
    ReportError("Updater", wxString::Format(format, argument));
}

bool FirmwareSender::SendFiles(DeviceComm& link)
{
    m_errorReported = false;
    FinalNotice finalNotice(*this);

    bool ok = false;
    if (m_pack && m_pack->IsUsable())
        ok = SendBootStrap(link) && SendCoffFiles(link);

    // Most ways a transfer can fail (no answer, refused records, a lost
    // link) leave only a line in the debug log; the user still has to learn
    // that the instrument did not get its firmware. A cancel is the user's
    // own doing and needs no box.
    if (!ok && !m_errorReported && !m_cancelled)
        ReportError("Updater",
                    "Firmware update failed. Please restart the device into firmware update mode and try again.");
    return ok;
}

bool FirmwareSender::SendBootStrap(DeviceComm& link)
{
    const wxMemoryOutputStream* data = m_pack ? m_pack->BootstrapData() : nullptr;
    if (!data)
        return false;

    // Count the lines first, for the gauge's range. A fresh reader for the
    // send is the same as rewinding: the text reader buffers ahead.
    int lineCount = 0;
    {
        wxMemoryInputStream stream(*data);
        wxTextInputStream text(stream);
        while (!stream.Eof())
        {
            wxString line = text.ReadLine();
            if (line.empty() && stream.Eof())
                break;   // the end after a final line end is no line
            ++lineCount;
        }
    }
    ReportFwProgress("Updater Boot Strap", 0, lineCount);

    {
        std::unique_ptr<wxMemoryInputStream> stream(new wxMemoryInputStream(*data));
        std::unique_ptr<wxTextInputStream> text(new wxTextInputStream(*stream));
        int linesDone = 0;
        while (!stream->Eof() && !m_cancelled)
        {
            wxString line = text->ReadLine();
            if (line.empty() && stream->Eof())
                break;
            if (!line.empty())
            {
                const wxScopedCharBuffer narrow = line.utf8_str();
                // The instrument reads records by their own length; no line end.
                if (!link.WriteData(std::string(narrow.data(), narrow.length())))
                {
                    log_it("Error sending file at line %d of %d", linesDone, lineCount);
                    break;
                }
            }
            ++linesDone;
            ReportFwProgress("...", linesDone, lineCount);
        }
        text.reset();
        stream.reset();
    }

    // A time-out is no failure here; only a broken link is.
    std::string reply;
    if (!link.ReadData(m_timing.bootstrapReplyMs, reply, -1, "Executing...\r\n"))
        return false;

    log_it("Done sending updater boot strap - about to sleep");
    Pause(m_timing.afterBootstrapMs);
    log_it("Done sending updater boot strap - back!");
    link.WriteData("\n");
    log_it("Done sending updater boot strap - returning");
    return true;
}

bool FirmwareSender::SendCoffFiles(DeviceComm& link)
{
    ReportFwProgress("...", 0, -1);
    m_partStream.reset();
    if (!m_pack)
        return false;

    struct Image
    {
        bool present;
        const wxMemoryOutputStream* buffer;
        int32_t offset;
        const char* label;
        bool cancellable;
    };
    // The boot loader is never cut off half-way: an instrument without a
    // whole boot loader could not be updated again.
    const Image images[] = {
        {m_pack->HasLoader(), m_pack->LoaderData(), LOADER_OFFSET, "Boot Loader", false},
        {m_pack->HasKernel(), m_pack->KernelData(), KERNEL_OFFSET, "Kernel", true},
        {m_pack->HasResources(), m_pack->ResourcesData(), RESOURCES_OFFSET, "Resources", true},
    };
    for (const Image& image : images)
    {
        if (!image.present)
            continue;
        ReportFwProgress(image.label, 0, 100);
        SetLoadOffset(image.offset);
        m_partStream.reset(image.buffer ? new wxMemoryInputStream(*image.buffer) : nullptr);
        const bool sent = SendCoffFile(link, image.cancellable);
        m_partStream.reset();
        if (!sent)
            return false;
    }

    wxLogDebug("Done!");
    PowerDownDevice(link);
    ReportFwProgress("DONE", 0, 100);
    return true;
}

bool FirmwareSender::SendCoffFile(DeviceComm& link, bool cancellable)
{
    if (m_cancelled)
        return false;
    if (!m_partStream || !m_partStream->IsOk())
    {
        ShowError("Unable to open COFF file \"%s\" for downloading.", m_partName);
        return false;
    }
    wxInputStream& in = *m_partStream;

    unsigned char header[COFF_HEADER_SIZE];
    if (!read_exact(in, header, sizeof header))
    {
        ShowError("Unable to read \"%s's\" header", m_partName);
        return false;
    }
    if (!is_coff_magic(get_u16(header)))
    {
        ShowError("Bad magic number - \"%s\" is not a COFF file", m_partName);
        return false;
    }
    const uint16_t optionalSize = get_u16(header + 16);
    if (optionalSize != 32 && optionalSize != 28)
    {
        ShowError("\"%s's\" optional header is of unknown size", m_partName);
        return false;
    }
    unsigned char optional[32];
    if (!read_exact(in, optional, optionalSize))
    {
        ShowError("Unable to read \"%s's\" optional header", m_partName);
        return false;
    }

    // The section table is fixed at 16 entries; an image that declares more
    // is not one of the instrument's.
    const int count = get_u16(header + 2);
    unsigned char table[MAX_SECTIONS * SECTION_HEADER_SIZE];
    const size_t tableSize = static_cast<size_t>(count) * SECTION_HEADER_SIZE;
    if (count > MAX_SECTIONS || !read_exact(in, table, tableSize))
    {
        ShowError("Unable to read the section headers from \"%s\"", m_partName);
        return false;
    }
    CoffSection sections[MAX_SECTIONS];
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const unsigned char* entry = table + static_cast<size_t>(i) * SECTION_HEADER_SIZE;
        sections[i].size = get_u32(entry + 16);
        sections[i].flags = get_u32(entry + 36);
        if (sections[i].IsLoadable())
        {
            log_it("Section: %d   size: %d", i, static_cast<int>(sections[i].size));
            total += sections[i].size;
        }
    }

    // Checked against where the image lands, not only its size: an image
    // that would run past the flash's last block is refused before its
    // first record, so the flash is never left half-written by it.
    const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(m_loadOffset)) + total;
    if (total > FLASH_SIZE || end > FLASH_SIZE)
    {
        ReportError("Attention!", wxString::Format("The end address %llX exceeds the Flash Prom",
                                                   static_cast<unsigned long long>(end)));
        return false;
    }
    // Likewise an image whose sections promise more bytes than it holds.
    const wxFileOffset length = in.GetLength();
    const uint64_t needed = COFF_HEADER_SIZE + optionalSize + tableSize + total;
    if (length != wxInvalidOffset && static_cast<uint64_t>(length) < needed)
    {
        ShowError("Unable to read data from \"%s\"", m_partName);
        return false;
    }

    ReportFwProgress("...", 0, static_cast<int>(total));

    m_partOffset = 0;
    m_recordFill = 0;
    m_sectionIndex = 0;
    m_sectionLeft = count > 0 ? sections[0].size : 0;
    m_acks = 0;
    m_naks = 0;

    // An image without loadable bytes sends nothing: a record for it would
    // carry only filler.
    bool done = total == 0;
    while (!done)
    {
        if (cancellable && m_cancelled)
        {
            log_it("Cancelled by user!");
            return false;
        }
        if (!SendSectionRecord(link, sections, count, done))
            return false;
    }
    log_it("Finished %s; acks: %d, naks: %d", m_partName.utf8_str().data(), m_acks, m_naks);
    return true;
}

void FirmwareSender::SkipUnloadable(const CoffSection* sections, int count)
{
    while (m_sectionIndex < count && !sections[m_sectionIndex].IsLoadable())
    {
        ++m_sectionIndex;
        m_sectionLeft = m_sectionIndex < count ? sections[m_sectionIndex].size : 0;
    }
}

bool FirmwareSender::SendSectionRecord(DeviceComm& link, const CoffSection* sections, int count, bool& done)
{
    if (!m_updating)
        return false;
    if (!m_partStream)
        return false;

    SkipUnloadable(sections, count);
    while (m_recordFill < FLASH_RECORD_DATA && m_sectionIndex < count)
    {
        const int c = m_partStream->GetC();
        if (c == wxEOF)
        {
            ShowError("Unable to read data from \"%s\"", m_partName);
            return false;
        }
        m_record[m_recordFill++] = static_cast<unsigned char>(c);
        if (--m_sectionLeft == 0)
        {
            ++m_sectionIndex;
            m_sectionLeft = m_sectionIndex < count ? sections[m_sectionIndex].size : 0;
            SkipUnloadable(sections, count);
        }
    }
    // The rest of a last, partial record is erased flash rather than bytes
    // left over from an earlier record.
    for (size_t i = m_recordFill; i < FLASH_RECORD_DATA; ++i)
        m_record[i] = 0xFF;

    ReportFwProgress("...", static_cast<int>(m_partOffset), -1);
    if (!WriteRecord(link, m_record.data(), m_partOffset))
        return false;
    m_partOffset += m_recordFill;

    const bool full = m_recordFill == FLASH_RECORD_DATA;
    if (!full || m_sectionIndex >= count)
    {
        wxLogDebug("Start Next Coff");
        done = true;
    }
    if (full)
        m_recordFill = 0;
    return true;
}

bool FirmwareSender::Reconnect(DeviceComm& link, uint32_t block)
{
    Pause(m_timing.reconnectPauseMs);
    if (!link.Reconnect())
    {
        log_it("reconnect failed - aborting");
        return false;
    }
    log_it("reconnect succeeded (we think) - will retry record at 0x%x", block);
    return true;
}

bool FirmwareSender::WriteRecord(DeviceComm& link, const unsigned char* data, uint32_t offset)
{
    const uint64_t address = static_cast<uint64_t>(offset) + static_cast<uint32_t>(m_loadOffset);
    if (address > MAX_FLASH_ADDRESS)
    {
        ShowError("Illegal Flash PROM address in COFF file \"%s\"", m_partName);
        return false;
    }
    if (debug_level >= 3)
        log_it("write_record @ 0x%x", static_cast<unsigned>(address));

    const FlashRecord record = make_flash_record(static_cast<uint32_t>(address), data);
    const std::string bytes(reinterpret_cast<const char*>(record.data()), record.size());
    const uint32_t block = static_cast<uint32_t>(address / FLASH_RECORD_DATA);

    int tries = 0;
    while (tries < RECORD_TRIES)
    {
        if (!link.WriteData(bytes))
        {
            log_it("WriteData failed at record_address 0x%x - attempting to reconnect", block);
            if (!Reconnect(link, block))
                return false;
            ++tries;
            continue;
        }
        std::string reply;
        if (!link.ReadData(m_timing.recordReplyMs, reply, 1, nullptr) || reply.size() != 1)
        {
            log_it("ReadData failed at record_address 0x%x - attempting to reconnect", block);
            if (!Reconnect(link, block))
                return false;
            ++tries;
            continue;
        }
        const unsigned char answer = static_cast<unsigned char>(reply[0]);
        if (answer == ACK)
        {
            if (tries > 0)
                log_it("Got ACK after %d retries", tries);
            ++m_acks;
            return true;
        }
        if (answer == NAK)
        {
            log_it("Got NAK response to packet %d with checksum 0x%x", m_acks,
                   static_cast<unsigned>(record[FLASH_RECORD_SIZE - 1]));
            ++m_naks;
            ++tries;
            Pause(m_timing.nakPauseMs);
            continue;
        }
        log_it("Got response to packet that is neither ACK nor NAK: 0x%x", static_cast<unsigned>(answer));
        return false;
    }
    log_it("Failed to get ACK on packet after %d retries - giving up!", RECORD_TRIES);
    return false;
}

bool FirmwareSender::SetLoadOffset(int32_t offset)
{
    m_loadOffset = offset;
    return true;
}

bool FirmwareSender::PowerDownDevice(DeviceComm& link)
{
    log_it("\nTelling device to power down!");
    return link.WriteData(std::string("B\xBE", 2));
}
