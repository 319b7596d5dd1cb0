#pragma once

// The sending side of a firmware update. On the device worker thread, with
// the worker's open link to an instrument in firmware-update mode, it sends
// the pack's boot strap as text lines, writes the COFF images (boot loader,
// kernel, resources) into the instrument's flash as acknowledged 133-byte
// records, and tells the instrument to power down.
//
// It never touches a window: progress, error notices and one final notice go
// to the target handler (the firmware wizard) as thread events
// THREAD_EVENT_FW_PROGRESS, queued with wxQueueEvent. The string is a text,
// the int a value, the extra long a range:
//   progress      value >= 0, a stage text or "..." or "DONE", range (-1 keeps it)
//   error notice  value -1, "title\nmessage", range -1
//   final notice  value -2, "", range -1; queued once, as SendFiles' last act
//
// The owner (the wizard) keeps this object, the pack and the target alive
// until the final notice has arrived, also after a cancel.

#include <wx/string.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceComm;
class FirmwarePack;
class wxEvtHandler;
class wxInputStream;
class wxMemoryOutputStream;

// Bytes of image data in one flash record, and the record as sent: 'W', the
// block number (flash address / 128) in three big-endian bytes, the data and
// a checksum that makes all 133 bytes add up to 0 modulo 256.
constexpr size_t FLASH_RECORD_DATA = 128;
constexpr size_t FLASH_RECORD_SIZE = 133;
using FlashRecord = std::array<unsigned char, FLASH_RECORD_SIZE>;

// The record for the 128 data bytes at flash byte address (at most 0xFFFFFF).
FlashRecord make_flash_record(uint32_t address, const unsigned char* data);

// One COFF section header, as far as the sender needs it.
struct CoffSection
{
    uint32_t size = 0;
    uint32_t flags = 0;
    // Bytes in the file and no uninitialised data (flag 0x80).
    bool IsLoadable() const { return size != 0 && (flags & 0x80u) == 0; }
};

class FirmwareSender
{
public:
    // The instrument's answers to a record.
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char NAK = 0x15;
    // Flash offsets of the three images.
    static constexpr int32_t LOADER_OFFSET = 0;
    static constexpr int32_t KERNEL_OFFSET = 0x100000;
    static constexpr int32_t RESOURCES_OFFSET = 0x400000;
    // Highest flash byte address a record's block number can reach.
    static constexpr uint32_t MAX_FLASH_ADDRESS = 0xFFFFFF;
    // Section headers a COFF image may declare.
    static constexpr int MAX_SECTIONS = 16;
    // Tries for one record; NAKs and reconnects count alike.
    static constexpr int RECORD_TRIES = 10;

    // Waits and pauses, in milliseconds. The instrument's own; tests shorten them.
    struct Timing
    {
        int bootstrapReplyMs = 5000;   // wait for "Executing...\r\n"
        int afterBootstrapMs = 1000;   // pause before the line feed that follows it
        int recordReplyMs = 5000;      // wait for a record's one-byte answer
        int nakPauseMs = 200;          // before a NAKed record goes again
        int reconnectPauseMs = 1000;   // before the link is re-opened
    };

    // target receives the thread events; pack is what is sent. Both may be
    // set later, before the update starts.
    explicit FirmwareSender(wxEvtHandler* target = nullptr, const FirmwarePack* pack = nullptr);
    ~FirmwareSender();
    FirmwareSender(const FirmwareSender&) = delete;
    FirmwareSender& operator=(const FirmwareSender&) = delete;

    // GUI thread, before the update action is queued.
    void SetTarget(wxEvtHandler* target) { m_target = target; }
    void SetPack(const FirmwarePack* pack) { m_pack = pack; }
    void SetTiming(const Timing& timing) { m_timing = timing; }

    // Shared with the GUI thread. Records are sent only while updating is
    // set (set when the update starts, cleared when its "DONE" arrives);
    // cancel is set when the user confirms Cancel.
    void SetUpdating(bool on) { m_updating = on; }
    bool IsUpdating() const { return m_updating; }
    void SetCancelled(bool on) { m_cancelled = on; }
    bool IsCancelled() const { return m_cancelled; }

    // Worker thread. The whole transfer: boot strap, images, power-down,
    // "DONE"; then, whatever happened, the final notice. True when all of
    // it succeeded.
    bool SendFiles(DeviceComm& link);

    // The steps of a transfer, on the worker thread.
    bool SendBootStrap(DeviceComm& link);
    // The present images in order, the power-down and "DONE".
    bool SendCoffFiles(DeviceComm& link);
    // One image from the part stream; cancellable images stop before their
    // next record once cancel is set.
    bool SendCoffFile(DeviceComm& link, bool cancellable);
    // Fills the next record from the part stream and sends it; sets done
    // after the image's last record.
    bool SendSectionRecord(DeviceComm& link, const CoffSection* sections, int count, bool& done);
    // Sends one record of 128 bytes at offset within the image until the
    // instrument acknowledges it.
    bool WriteRecord(DeviceComm& link, const unsigned char* data, uint32_t offset);
    bool SetLoadOffset(int32_t offset);
    bool PowerDownDevice(DeviceComm& link);

    // Queue events to the target (any thread).
    void ReportFwProgress(const wxString& text, int value, int range);
    // An error notice titled "Updater"; format holds one "%s" for argument.
    void ShowError(const wxString& format, const wxString& argument);

    // Counters of the image being sent (or sent last).
    int GetAcks() const { return m_acks; }
    int GetNaks() const { return m_naks; }
    uint32_t GetPartOffset() const { return m_partOffset; }

private:
    void ReportError(const wxString& title, const wxString& message);
    bool Reconnect(DeviceComm& link, uint32_t block);
    // Moves m_sectionIndex onto the next loadable section from where it stands.
    void SkipUnloadable(const CoffSection* sections, int count);
    static void Pause(int ms);

    wxEvtHandler* m_target;
    const FirmwarePack* m_pack;
    Timing m_timing;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_updating{false};
    // An error notice went out during this transfer.
    bool m_errorReported = false;

    wxString m_partName;   // quoted in the COFF messages; empty for packed parts
    int32_t m_loadOffset = 0;
    std::unique_ptr<wxInputStream> m_partStream;
    std::array<unsigned char, FLASH_RECORD_DATA> m_record{};
    uint32_t m_recordFill = 0;
    uint32_t m_partOffset = 0;
    int m_sectionIndex = 0;
    uint32_t m_sectionLeft = 0;   // bytes of the current section still to read
    int m_acks = 0;
    int m_naks = 0;
};
