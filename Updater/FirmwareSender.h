#pragma once

// The sending side of a firmware update. On the device worker thread, with
// the worker's open link to an instrument in firmware-update mode, it sends
// the pack's boot strap as text lines, writes the COFF images (boot loader,
// kernel, resources) into the instrument's flash as acknowledged 133-byte
// records, and tells the instrument to power down.
//
// The pack was checked whole when it was chosen (FirmwarePack), so the
// sender refuses nothing about it: it sends what the pack's layouts say.
//
// It never touches a window: progress, error notices and one final notice go
// to the target handler (the firmware wizard) as thread events
// THREAD_EVENT_FW_PROGRESS, queued with wxQueueEvent. The string is a text,
// the int a value, the extra long a range:
//   progress      value >= 0, a stage text or "..." or "DONE", range (-1 keeps it)
//   error notice  value -1, "title\nmessage", range -1
//   final notice  value -2, "", range -1; queued once, as SendFiles' last act
//
// It stops early, at the latest about 100 ms after it is asked, when the
// link's owner is aborted (the program is closing) and, outside the boot
// loader, when the user has cancelled: it looks between records and inside
// every wait and pause. Once the boot loader's first record has gone, nothing
// but a failed link ends it before its last one: an instrument with half a
// boot loader could not take any later update. The user's cancel does not
// stop it, and the sender keeps the owner's BootLoaderWrite up to date (its
// own when the owner gives none): it begins the boot loader there (and does
// not begin it when the owner has closed it), counts the records still to
// be answered, says when a record goes unanswered and is tried again, and
// ends it whole or cut short, saying how. The owner is not aborted while
// records are left (see FirmwareTransfer).
//
// An answer is taken only for the record it can belong to. A record that
// went more than once (its answer came too late, or it was refused) may
// still have answers on their way for its earlier copies: after the first
// answer the sender reads on until every copy has been answered, or the
// line has been quiet for a while. The record is accepted only when every
// answer of that round was an ACK; a NAK or a byte that is neither sends it
// again, within its tries. An answer still owed when the line has gone
// quiet is given up; should it come after all, every later answer would be
// read a record behind, in this image or in any image after it, so the
// transfer is in doubt from then on.
//
// The instrument answers every copy of a record once, in the order they
// came. So in doubt, a pass over an image proves its records only when
//   - nothing was dropped unread: no answer given up, no byte that is
//     neither ACK nor NAK, no re-open of the link;
//   - every answer read was an ACK (a NAK read a record behind belongs to
//     the record before, which would then be taken as written);
//   - as many copies of its last record followed it as answers may still
//     come from before: read a record behind, the answers of the image's own
//     records are all read before those copies' answers;
//   - the line stayed quiet for an answer's wait after the last of them.
// Any pass short of that goes again from its own start. A pass that began
// without doubt proves the records before its first given-up answer; an
// answer owed to an image's last record that comes as the line settles
// costs nothing more. The doubt lasts to the end of the transfer, and an
// image that no pass proves within MAX_IMAGE_PASSES fails the transfer as
// not confirmed. So does an instrument that answers too late too often:
// MAX_ANSWERS_GIVEN_UP answers given up within the last
// GIVEN_UP_WINDOW_RECORDS records sent. The power-down goes only after the
// last image is proven, and the update is complete only when it went out.
//
// The owner (the wizard) keeps this object, the pack and the target alive
// until the final notice has arrived, also after a cancel.

#include "BootLoaderWrite.h"

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CoffImage;
class DeviceComm;
class FirmwarePack;
class wxEvtHandler;
class wxInputStream;

// Bytes of image data in one flash record.
constexpr size_t FLASH_RECORD_DATA = 128;

// The 133 bytes sent for every 128 bytes of an image.
struct FlashRecord
{
    unsigned char command;                   // 'W'
    unsigned char block[3];                  // flash byte address / 128, big-endian
    unsigned char data[FLASH_RECORD_DATA];   // the image bytes of this block
    unsigned char checksum;                  // all 133 bytes add up to 0 modulo 256

    // The record as it goes on the line.
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(this); }
};
constexpr size_t FLASH_RECORD_SIZE = 133;
static_assert(sizeof(FlashRecord) == FLASH_RECORD_SIZE, "a flash record is 133 bytes on the line");

// The record for the 128 data bytes at flash byte address (at most 0xFFFFFF).
FlashRecord make_flash_record(uint32_t address, const unsigned char* data);

class FirmwareSender
{
public:
    // The instrument's answers to a record.
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char NAK = 0x15;
    // Highest flash byte address a record's block number can reach.
    static constexpr uint32_t MAX_FLASH_ADDRESS = 0xFFFFFF;
    // Tries for one record; NAKs and reconnects count alike.
    static constexpr int RECORD_TRIES = 10;
    // Passes over one image, until one proves its records.
    static constexpr int MAX_IMAGE_PASSES = 5;
    // An instrument that answers too late this often is given up: so many
    // answers given up within the last so many records sent. Late on every
    // other record it is told within a few minutes; a few slow flash writes
    // in a long image cost only their passes again.
    static constexpr int MAX_ANSWERS_GIVEN_UP = 10;
    static constexpr int GIVEN_UP_WINDOW_RECORDS = 20;

    // Waits and pauses, in milliseconds. The instrument's own; tests shorten them.
    struct Timing
    {
        int bootstrapReplyMs = 5000;   // wait for the whole "Executing...\r\n"
        int afterBootstrapMs = 1000;   // pause before the line feed that follows it
        int recordReplyMs = 5000;      // wait for a record's one-byte answer
        int nakPauseMs = 200;          // before a NAKed record goes again
        int reconnectPauseMs = 1000;   // before the link is re-opened
        int drainQuietMs = 100;        // stale input is gone once the line is quiet this long
        int drainLimitMs = 3000;       // a line that never goes quiet fails the transfer
        // Answers to earlier copies of a record may still come until the
        // line has been quiet this long: the instrument's own answer wait.
        int lateAnswerQuietMs = 5000;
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
    // it succeeded. bootLoader, when given, is the link's owner's view of
    // the boot loader during the call; without one the sender keeps its own.
    bool SendFiles(DeviceComm& link, BootLoaderWrite* bootLoader = nullptr);

    // The steps of a transfer, on the worker thread.
    // The boot strap between two drains of stale input, its records one
    // by one, each followed by a progress notice (the gauge's range is the
    // number of records; empty lines send nothing and count for nothing);
    // its reply wait takes the whole "Executing..." line.
    bool SendBootStrap(DeviceComm& link);
    // The present images in order, the power-down and "DONE".
    bool SendCoffFiles(DeviceComm& link);
    // One image, the part stream over its buffer laid out as image says;
    // cancellable images stop before their next record once cancel is set,
    // the others are written whole once their first record has gone.
    bool SendCoffFile(DeviceComm& link, const CoffImage& image, bool cancellable);
    // One pass over the image, sending its records from offset from on;
    // begun: the boot loader has begun for the owner (only for an image
    // that is not cancellable).
    bool SendImagePass(DeviceComm& link, const CoffImage& image, bool cancellable, uint32_t from, bool& begun);
    // Fills the next record from the part stream and sends it (a record
    // before the pass's first is only read past); sets done
    // after the image's last record.
    bool SendSectionRecord(DeviceComm& link, const CoffImage& image, bool& done);
    // Sends one record of 128 bytes at offset within the image until the
    // instrument acknowledges it; when it gives up, the reason is kept for
    // the boot loader's ending.
    bool write_record(DeviceComm& link, const unsigned char* data, uint32_t offset);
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
    // Begins the boot loader of records records for the owner; false when
    // the owner has closed it.
    bool BeginBootLoader(int records);
    void SetRecordsLeft(int records);
    void EndBootLoader(BootLoaderWrite::Ending ending);
    // While the boot loader is written: the record on the line has had so
    // many tries without an answer.
    void NoteFailedTries(int tries);
    bool Reconnect(DeviceComm& link, uint32_t block);
    // Moves m_sectionIndex onto the next loadable section from where it stands.
    void SkipUnloadable(const CoffImage& image);

    // The program is closing: the link's owner is aborted.
    static bool IsAborted(DeviceComm& link);
    // The program is closing, or the user cancelled while the current stage
    // may be cut short.
    bool IsStopped(DeviceComm& link) const;
    // Pauses ms on the link's clock, in short steps; false when stopped meanwhile.
    bool Pause(DeviceComm& link, int ms);
    // Reads and drops what the instrument sent before it was asked anything,
    // until the line has been quiet for a while. False when the link fails,
    // the line never goes quiet, or the transfer is stopped.
    bool DrainInput(DeviceComm& link, const char* before);
    // Reads until the whole line has come or the wait runs out (which is no
    // failure). False when the link fails or the transfer is stopped.
    bool WaitForLine(DeviceComm& link, const std::string& line, int ms);
    // One byte of answer within ms: the byte, NO_ANSWER when none came in
    // time, LINK_FAILED when the link failed, or STOPPED.
    enum { NO_ANSWER = -1, STOPPED = -2, LINK_FAILED = -3 };
    int ReadAnswer(DeviceComm& link, int ms);

    // The answers read for a record since it last went.
    struct Round
    {
        int acks = 0;
        int naks = 0;
        int others = 0;       // bytes that are neither ACK nor NAK
        int firstOther = 0;   // the first of them
        int givenUp = 0;      // answers still owed that were given up
        void Add(int answer);
        bool Accepted() const { return naks == 0 && others == 0 && acks > 0; }
    };
    // After the first answer of a round: reads the answers still owed to
    // the record's earlier copies (copies sent, answered read so far), and
    // after a byte that is neither ACK nor NAK whatever else the line says,
    // until the line has been quiet for a while. Copies still unanswered
    // then are given up. False when the transfer is stopped.
    bool ReadRestOfRound(DeviceComm& link, uint32_t block, int copies, int& answered, Round& round);
    // Reads answers one at a time and hands each to take, while more()
    // holds, until the line has been quiet for an answer's wait; a line
    // that never goes quiet is given up after a while.
    enum class LateRead
    {
        Done,         // more() no longer held
        Quiet,        // the line went quiet first
        NeverQuiet,   // it kept talking
        LinkFailed,   // the link failed: what was still to come is lost
        Stopped,      // the transfer was stopped
    };
    LateRead ReadLateAnswers(DeviceComm& link, const std::function<bool()>& more,
                             const std::function<void(int)>& take);
    // What came after an image's last record.
    struct LateAnswers
    {
        int count = 0;
        bool allAck = true;
    };
    // After a pass in doubt that settled with late as it came: the offset
    // the next pass over the image begins at (resumeAt: this pass's first),
    // or NOTHING_SUSPECT when the image is known to be written.
    uint32_t PassAgainFrom(uint32_t resumeAt, uint32_t end, bool inDoubtBefore, const LateAnswers& late) const;
    // After a pass that began in doubt: the image's last record again, once
    // for every answer that may still come from before. False when it could
    // not be sent.
    bool SendLastRecordAgain(DeviceComm& link);
    // Answers of the record at offset may still come, and be read for a
    // later record's: the transfer is in doubt from here on.
    void FallIntoDoubt(uint32_t offset, int answers);
    // Counts the answers a record gave up; false once the instrument
    // answers too late too often (and says so).
    bool NoteGivenUp(int answers);
    // The image is given up: its answers cannot be matched to its records.
    // format holds one "%s" for the part's name.
    void FailForLateAnswers(const wxString& format);
    // After an image's last record: reads until the line has been quiet for
    // an answer's wait; late tells what came meanwhile. False when the
    // transfer is stopped or the link failed (which is told).
    bool SettleLine(DeviceComm& link, LateAnswers& late);
    // A failed try of write_record for the reason given: the owner learns
    // of tries that went unanswered.
    void NoteFailure(BootLoaderWrite::Ending reason, int failedTries);

    wxEvtHandler* m_target;
    const FirmwarePack* m_pack;
    Timing m_timing;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_updating{false};
    // Worker only. An error notice went out during this transfer.
    bool m_errorReported = false;
    // The current stage ends on the user's cancel (the boot loader's does not).
    bool m_stopOnCancel = true;
    // The owner's view of the boot loader, or m_ownBootLoader; worker only,
    // during SendFiles.
    BootLoaderWrite* m_bootLoader = nullptr;
    BootLoaderWrite m_ownBootLoader;
    // Why the last record that could not be written failed (worker only).
    BootLoaderWrite::Ending m_failure = BootLoaderWrite::Ending::LinkFailed;
    // Worker only, for the image being sent: the offset of the first record
    // whose answer may have been read out of step during this pass (after
    // an answer given up), of the first record this pass sends, and of the
    // last record sent.
    static constexpr uint32_t NOTHING_SUSPECT = UINT32_MAX;
    uint32_t m_suspectFrom = NOTHING_SUSPECT;
    uint32_t m_sendFrom = 0;
    uint32_t m_lastOffset = 0;
    // Answers given up by the last record sent.
    int m_owedByLastRecord = 0;
    // Something in this pass keeps it from proving its records in doubt:
    // an answer dropped unread or given up, a re-open, a NAK.
    bool m_passUnproven = false;
    // Worker only: an answer was given up during this transfer, and may yet
    // come, so that the answers of any later record could be out of step.
    bool m_answersInDoubt = false;
    // Answers given up that may still come: at most that many answers are
    // read out of step.
    int m_answersMayCome = 0;
    // Records sent in this transfer, and the record count at each answer
    // given up within the last GIVEN_UP_WINDOW_RECORDS of them.
    uint64_t m_recordsSent = 0;
    std::deque<uint64_t> m_givenUpAt;

    wxString m_partName;   // the part being sent, as the pack names it
    int32_t m_loadOffset = 0;
    std::unique_ptr<wxInputStream> m_partStream;
    unsigned char m_record[FLASH_RECORD_DATA] = {};
    uint32_t m_recordFill = 0;
    uint32_t m_partOffset = 0;
    size_t m_sectionIndex = 0;
    uint32_t m_sectionLeft = 0;   // bytes of the current section still to read
    int m_acks = 0;
    int m_naks = 0;
};
