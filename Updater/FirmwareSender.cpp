#include "FirmwareSender.h"

#include "BootLoaderWrite.h"
#include "CoffImage.h"
#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "ProcessGlobals.h"

#include <wx/event.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
// The boot strap's lines, read one at a time from the buffer as it holds
// them, without their line ends. Empty lines are passed over: they send
// nothing, and however many a boot strap holds, nothing is kept of them.
class BootStrapLines
{
public:
    explicit BootStrapLines(const wxMemoryOutputStream& data)
        : m_at(static_cast<const char*>(data.GetOutputStreamBuffer()->GetBufferStart())),
          m_end(m_at + static_cast<size_t>(data.GetLength()))
    {
    }

    // The next line that is not empty; false after the last.
    bool Next(std::string& line)
    {
        const auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
        m_at = std::find_if_not(m_at, m_end, lineEnd);
        if (m_at == m_end)
            return false;
        const char* const stop = std::find_if(m_at, m_end, lineEnd);
        line.assign(m_at, stop);
        m_at = stop;
        return true;
    }

private:
    const char* m_at;
    const char* m_end;
};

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
    record.command = 'W';
    record.block[0] = static_cast<unsigned char>((block >> 16) & 0xFF);
    record.block[1] = static_cast<unsigned char>((block >> 8) & 0xFF);
    record.block[2] = static_cast<unsigned char>(block & 0xFF);
    std::memcpy(record.data, data, FLASH_RECORD_DATA);
    unsigned sum = record.command + record.block[0] + record.block[1] + record.block[2];
    for (unsigned char b : record.data)
        sum += b;
    record.checksum = static_cast<unsigned char>((0u - sum) & 0xFF);
    return record;
}

FirmwareSender::FirmwareSender(wxEvtHandler* target, const FirmwarePack* pack)
    : m_target(target), m_pack(pack)
{
}

FirmwareSender::~FirmwareSender() = default;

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
    ReportError(_("Updater"), wxString::Format(format, argument));
}

bool FirmwareSender::IsAborted(DeviceComm& link)
{
    const DeviceCommOwner* owner = link.GetOwner();
    return owner && owner->IsAborted();
}

bool FirmwareSender::IsStopped(DeviceComm& link) const
{
    return IsAborted(link) || (m_stopOnCancel && m_cancelled);
}

bool FirmwareSender::BeginBootLoader(int records)
{
    return !m_bootLoader || m_bootLoader->Begin(records);
}

void FirmwareSender::SetRecordsLeft(int records)
{
    if (m_bootLoader)
        m_bootLoader->SetRecordsLeft(records);
}

void FirmwareSender::EndBootLoader(BootLoaderWrite::Ending ending)
{
    if (m_bootLoader)
        m_bootLoader->End(ending);
}

void FirmwareSender::NoteFailedTries(int tries)
{
    if (m_bootLoader && m_bootLoader->RecordsLeft() > 0)
        m_bootLoader->SetFailedTries(tries);
}

void FirmwareSender::NoteFailure(BootLoaderWrite::Ending reason, int failedTries)
{
    m_failure = reason;
    // Only a try without any answer is one the owner hears of: a refused
    // record was answered.
    NoteFailedTries(reason == BootLoaderWrite::Ending::NoAnswer || reason == BootLoaderWrite::Ending::LinkFailed
                        ? failedTries
                        : 0);
}

bool FirmwareSender::Pause(DeviceComm& link, int ms)
{
    return link.GetClock().Pause(ms, [&] { return IsStopped(link); });
}

bool FirmwareSender::DrainInput(DeviceComm& link, const char* before)
{
    DeviceClock& clock = link.GetClock();
    const auto deadline = clock.Now() + DeviceClock::Milliseconds(m_timing.drainLimitMs);
    size_t dropped = 0;
    for (;;)
    {
        if (IsStopped(link))
            return false;
        std::string stale;
        if (!link.ReadData(std::min(m_timing.drainQuietMs, DeviceClock::STOP_POLL_MS), stale, -1, nullptr))
            return false;
        if (stale.empty())
            break;
        dropped += stale.size();
        if (clock.MillisecondsUntil(deadline) == 0)
        {
            log_it("The device does not stop sending %s - giving up", before);
            return false;
        }
    }
    if (dropped > 0)
        log_it("Dropped %d stale bytes %s", static_cast<int>(dropped), before);
    return true;
}

bool FirmwareSender::WaitForLine(DeviceComm& link, const std::string& line, int ms)
{
    DeviceClock& clock = link.GetClock();
    const auto deadline = clock.Now() + DeviceClock::Milliseconds(ms);
    std::string text;
    while (text.find(line) == std::string::npos)
    {
        if (IsStopped(link))
            return false;
        const int left = clock.MillisecondsUntil(deadline);
        if (left == 0)
        {
            log_it("No whole reply line from the device within %d ms (%d bytes came)", ms,
                   static_cast<int>(text.size()));
            return true;
        }
        std::string chunk;
        if (!link.ReadData(std::min(left, DeviceClock::STOP_POLL_MS), chunk, -1, nullptr))
            return false;
        text += chunk;
    }
    return true;
}

int FirmwareSender::ReadAnswer(DeviceComm& link, int ms)
{
    DeviceClock& clock = link.GetClock();
    const auto deadline = clock.Now() + DeviceClock::Milliseconds(ms);
    for (;;)
    {
        if (IsStopped(link))
            return STOPPED;
        const int left = clock.MillisecondsUntil(deadline);
        if (left == 0)
            return NO_ANSWER;
        const int step = std::min(left, DeviceClock::STOP_POLL_MS);
        const auto start = clock.Now();
        std::string reply;
        if (link.ReadData(step, reply, 1, nullptr) && reply.size() == 1)
            return static_cast<unsigned char>(reply[0]);
        // A read that gives up well before its time found the link broken,
        // not quiet: no use waiting out the rest. The last few milliseconds
        // of a wait are too short to tell.
        const auto waited = std::chrono::duration_cast<DeviceClock::Milliseconds>(clock.Now() - start);
        if (step >= 20 && waited.count() * 2 < step)
            return IsStopped(link) ? STOPPED : LINK_FAILED;
    }
}

bool FirmwareSender::SendFiles(DeviceComm& link, BootLoaderWrite* bootLoader)
{
    m_errorReported = false;
    m_stopOnCancel = true;
    m_answersInDoubt = false;
    m_answersMayCome = 0;
    m_recordsSent = 0;
    m_givenUpAt.clear();
    FinalNotice finalNotice(*this);
    // The owner's view follows this transfer only, and is let go before the
    // final notice.
    struct OwnersView
    {
        FirmwareSender& sender;
        ~OwnersView() { sender.m_bootLoader = nullptr; }
    } ownersView{*this};
    if (!bootLoader)
        m_ownBootLoader.StartTransfer();
    m_bootLoader = bootLoader ? bootLoader : &m_ownBootLoader;

    bool ok = false;
    if (m_pack && m_pack->IsUsable())
        ok = SendBootStrap(link) && SendCoffFiles(link);
    else
        log_it("FirmwareSender::SendFiles(): no usable pack");

    // Most ways a transfer can fail (no answer, refused records, a lost
    // link) leave only a line in the debug log; the user still has to learn
    // that the instrument did not get its firmware. A cancel, or the
    // program closing, is the user's own doing and needs no box.
    if (!ok && !m_errorReported && !m_cancelled && !IsAborted(link))
        ReportError(_("Updater"),
                    _("Firmware update failed. Please restart the device into firmware update mode and try again."));
    return ok;
}

bool FirmwareSender::SendBootStrap(DeviceComm& link)
{
    const wxMemoryOutputStream* data = m_pack ? m_pack->BootstrapData() : nullptr;
    if (!data)
        return false;
    m_stopOnCancel = true;

    // The gauge counts what is sent: the records, one line each.
    int recordCount = 0;
    {
        BootStrapLines counted(*data);
        std::string line;
        while (counted.Next(line))
            ++recordCount;
    }
    ReportFwProgress(_("Updater Boot Strap"), 0, recordCount);

    // What the boot loader said before (its complaints about the wake-up
    // text of the connect) must not be taken for its answer to the boot strap.
    if (!DrainInput(link, "before the boot strap"))
        return false;

    BootStrapLines records(*data);
    std::string record;
    int recordsDone = 0;
    while (!IsStopped(link) && records.Next(record))
    {
        // The instrument reads records by their own length; no line end.
        if (!link.WriteData(record))
        {
            log_it("Error sending file at line %d of %d", recordsDone, recordCount);
            break;
        }
        ++recordsDone;
        ReportFwProgress("...", recordsDone, recordCount);
    }
    if (IsStopped(link))
        return false;

    // The reply is taken whole: a line that comes in bursts must not leave
    // its tail to be read as the answer to the first record. A time-out is
    // no failure here; only a broken link is.
    if (!WaitForLine(link, "Executing...\r\n", m_timing.bootstrapReplyMs))
        return false;

    log_it("Done sending updater boot strap - about to sleep");
    if (!Pause(link, m_timing.afterBootstrapMs))
        return false;
    log_it("Done sending updater boot strap - back!");
    link.WriteData("\n");
    // Whatever came after the reply (or a reply later than its wait) would
    // otherwise be the first record's answer.
    if (!DrainInput(link, "before the first record"))
        return false;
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
        const CoffImage& layout;
        const wxString& name;
        int32_t offset;
        const char* label;
        bool cancellable;
    };
    // The boot loader is never cut off half-way by a cancel: an instrument
    // without a whole boot loader could not be updated again.
    const Image images[] = {
        {m_pack->HasLoader(), m_pack->LoaderData(), m_pack->LoaderImage(), m_pack->LoaderName(),
         m_pack->LoaderOffset(), wxTRANSLATE("Boot Loader"), false},
        {m_pack->HasKernel(), m_pack->KernelData(), m_pack->KernelImage(), m_pack->KernelName(),
         m_pack->KernelOffset(), wxTRANSLATE("Kernel"), true},
        {m_pack->HasResources(), m_pack->ResourcesData(), m_pack->ResourcesImage(), m_pack->ResourcesName(),
         m_pack->ResourcesOffset(), wxTRANSLATE("Resources"), true},
    };
    for (const Image& image : images)
    {
        if (!image.present)
            continue;
        ReportFwProgress(wxGetTranslation(image.label), 0, 100);
        SetLoadOffset(image.offset);
        m_partName = image.name;
        m_partStream = image.buffer ? std::make_unique<wxMemoryInputStream>(*image.buffer) : nullptr;
        const bool sent = SendCoffFile(link, image.layout, image.cancellable);
        m_partStream.reset();
        if (!sent)
            return false;
    }

    wxLogDebug("Done!");
    // The update is complete only once the instrument was told.
    if (!PowerDownDevice(link))
    {
        log_it("The power-down command could not be sent");
        ReportError(_("Updater"), _("The firmware was written, but the instrument did not get the command to power "
                                    "down: the connection to it was lost. Switch the instrument off and on again "
                                    "before it is used."));
        return false;
    }
    ReportFwProgress("DONE", 0, 100);
    return true;
}

bool FirmwareSender::SendCoffFile(DeviceComm& link, const CoffImage& image, bool cancellable)
{
    if (m_cancelled)
        return false;
    m_stopOnCancel = cancellable;
    if (!m_partStream || !m_partStream->IsOk())
    {
        ShowError(_("Unable to open COFF file \"%s\" for downloading."), m_partName);
        return false;
    }

    const auto& sections = image.Sections();
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].IsLoadable())
            log_it("Section: %d   size: %d", static_cast<int>(i), static_cast<int>(sections[i].size));
    m_acks = 0;
    m_naks = 0;

    // An image that is not cancellable is written whole once its first
    // record has gone: the user's cancel does not stop it, and its records
    // still to be answered are counted for the link's owner, which is not
    // aborted while any are left. Should the link fail all the same, the
    // owner learns that it was cut short.
    struct WholeImage
    {
        FirmwareSender& sender;
        bool begun = false;
        bool whole = false;
        ~WholeImage()
        {
            if (begun)
                sender.EndBootLoader(whole ? BootLoaderWrite::Ending::Whole : sender.m_failure);
        }
    } wholeImage{*this};

    // Once an answer still owed has been given up, every answer read after
    // it may belong to the record before, also in the images that follow:
    // an answer given up can come at any later time. So from then on each
    // image is known to be written only once a pass over its records proved
    // them (see the header).
    const uint32_t end = static_cast<uint32_t>(image.LoadableBytes());
    uint32_t resumeAt = 0;
    for (int pass = 1;; ++pass)
    {
        const bool inDoubtBefore = m_answersInDoubt;
        m_suspectFrom = NOTHING_SUSPECT;
        m_owedByLastRecord = 0;
        m_passUnproven = false;
        if (!SendImagePass(link, image, cancellable, resumeAt, wholeImage.begun))
            return false;
        if (!m_answersInDoubt)
            break;
        if (inDoubtBefore && !m_passUnproven && end > 0 && !SendLastRecordAgain(link))
            return false;
        LateAnswers late;
        if (!SettleLine(link, late))
            return false;
        const uint32_t from = PassAgainFrom(resumeAt, end, inDoubtBefore, late);
        if (from == NOTHING_SUSPECT)
            break;
        if (pass == MAX_IMAGE_PASSES)
        {
            log_it("No pass over %s proved its records in %d passes - giving up!", m_partName.utf8_str().data(), pass);
            FailForLateAnswers(_("The instrument answered so late that its answers could not be matched to the "
                                 "records of \"%s\": the firmware could not be confirmed as written. Restart the "
                                 "instrument in firmware update mode and update it again."));
            return false;
        }
        // A record is written by its address: a second pass over one that
        // did reach the flash does no harm.
        log_it("The answers to %s may have been read a record behind (%d came late) - sending it again from "
               "offset 0x%x",
               m_partName.utf8_str().data(), late.count, from);
        resumeAt = from;
    }
    wholeImage.whole = true;
    log_it("Finished %s; acks: %d, naks: %d", m_partName.utf8_str().data(), m_acks, m_naks);
    return true;
}

uint32_t FirmwareSender::PassAgainFrom(uint32_t resumeAt, uint32_t end, bool inDoubtBefore,
                                       const LateAnswers& late) const
{
    // Begun in doubt, a pass proves all of its records or none of them: its
    // first answer may already have been another record's.
    if (inDoubtBefore)
        return m_passUnproven || late.count > 0 ? resumeAt : NOTHING_SUSPECT;
    // Begun in step, its answers were each record's own up to the first
    // one given up.
    if (m_suspectFrom < end)
        return m_suspectFrom;   // records went after an answer given up
    if (late.count == 0)
        return NOTHING_SUSPECT;
    if (late.count <= m_owedByLastRecord && late.allAck)
    {
        // What came late is what the image's last record was owed, with no
        // record after it to be taken for: nothing was out of step.
        log_it("The answers owed to the last record of %s came late", m_partName.utf8_str().data());
        return NOTHING_SUSPECT;
    }
    return resumeAt;   // any record of the pass may have been read a record behind
}

bool FirmwareSender::SendLastRecordAgain(DeviceComm& link)
{
    const int copies = std::max(1, m_answersMayCome);
    log_it("The last record of %s goes again %d times", m_partName.utf8_str().data(), copies);
    for (int i = 0; i < copies && !m_passUnproven; ++i)
    {
        if (IsAborted(link))
            return false;
        m_failure = BootLoaderWrite::Ending::LinkFailed;
        if (!write_record(link, m_record, m_lastOffset))
            return false;
    }
    return true;
}

void FirmwareSender::FallIntoDoubt(uint32_t offset, int answers)
{
    m_answersInDoubt = true;
    m_passUnproven = true;
    m_answersMayCome += answers;
    // In a pass that was in step until now every answer of this record's
    // rounds was one of its own copies', so an ACK among them wrote it: the
    // records after it are in doubt.
    if (m_suspectFrom == NOTHING_SUSPECT)
        m_suspectFrom = offset + static_cast<uint32_t>(FLASH_RECORD_DATA);
}

bool FirmwareSender::NoteGivenUp(int answers)
{
    for (int i = 0; i < answers; ++i)
        m_givenUpAt.push_back(m_recordsSent);
    while (!m_givenUpAt.empty() && m_givenUpAt.front() + GIVEN_UP_WINDOW_RECORDS <= m_recordsSent)
        m_givenUpAt.pop_front();
    if (static_cast<int>(m_givenUpAt.size()) < MAX_ANSWERS_GIVEN_UP)
        return true;
    // An instrument that answers this late this often would keep the update
    // going for hours, a record at a time.
    log_it("%d answers were given up within the last %d records - giving up!", static_cast<int>(m_givenUpAt.size()),
           GIVEN_UP_WINDOW_RECORDS);
    FailForLateAnswers(_("The instrument answers too late: its answers to the records of \"%s\" do not come within "
                         "the wait for them, so they cannot be matched to their records. The firmware could not be "
                         "confirmed as written: restart the instrument in firmware update mode and update it "
                         "again."));
    return false;
}

void FirmwareSender::FailForLateAnswers(const wxString& format)
{
    m_failure = BootLoaderWrite::Ending::LateAnswers;
    ShowError(format, m_partName);
}

bool FirmwareSender::SendImagePass(DeviceComm& link, const CoffImage& image, bool cancellable, uint32_t from,
                                   bool& begun)
{
    // The headers were read when the pack was chosen; the data follows them.
    if (m_partStream->SeekI(static_cast<wxFileOffset>(image.DataOffset())) == wxInvalidOffset)
    {
        ShowError(_("Unable to read data from \"%s\""), m_partName);
        return false;
    }
    ReportFwProgress("...", static_cast<int>(from), static_cast<int>(image.LoadableBytes()));

    const auto& sections = image.Sections();
    m_partOffset = 0;
    m_recordFill = 0;
    m_sectionIndex = 0;
    m_sectionLeft = sections.empty() ? 0 : sections[0].size;
    m_sendFrom = from;

    const uint64_t toSend = image.LoadableBytes() > from ? image.LoadableBytes() - from : 0;
    int recordsLeft = static_cast<int>((toSend + FLASH_RECORD_DATA - 1) / FLASH_RECORD_DATA);
    bool done = image.LoadableBytes() == 0;
    while (!done)
    {
        if (IsAborted(link))
        {
            log_it("Stopped: the device link was aborted");
            return false;
        }
        if (cancellable && m_cancelled)
        {
            log_it("Cancelled by user!");
            return false;
        }
        const bool sends = m_partOffset >= m_sendFrom;
        if (sends && !cancellable && !begun)
        {
            // Decided against the owner's close: the program may have
            // begun to end since the look above.
            if (!BeginBootLoader(recordsLeft))
            {
                log_it("Stopped before the boot loader: the device link's owner is closing");
                return false;
            }
            begun = true;
        }
        if (sends && !cancellable)
            SetRecordsLeft(recordsLeft);
        // A record cut short by anything but its answers (the program
        // closing) is told as a lost link.
        m_failure = BootLoaderWrite::Ending::LinkFailed;
        if (!SendSectionRecord(link, image, done))
            return false;
        if (sends)
            --recordsLeft;
    }
    return true;
}

bool FirmwareSender::SettleLine(DeviceComm& link, LateAnswers& late)
{
    late = LateAnswers();
    const LateRead read = ReadLateAnswers(link, [] { return true; }, [&](int answer) {
        ++late.count;
        late.allAck = late.allAck && answer == ACK;
        log_it("Answer 0x%x came after the last record of %s", static_cast<unsigned>(answer),
               m_partName.utf8_str().data());
    });
    if (read == LateRead::Stopped)
        return false;
    if (read == LateRead::LinkFailed)
    {
        // Whatever was still to come is lost: the image cannot be confirmed.
        log_it("The link failed while the line settled after the last record of %s", m_partName.utf8_str().data());
        m_failure = BootLoaderWrite::Ending::LinkFailed;
        ShowError(_("The connection to the instrument was lost while its answers to the records of \"%s\" were "
                    "awaited: the firmware was sent but could not be confirmed as written. Restart the instrument "
                    "in firmware update mode and update it again."),
                  m_partName);
        return false;
    }
    m_answersMayCome = std::max(0, m_answersMayCome - late.count);
    // What a line that never goes quiet says counts as late answers.
    if (read == LateRead::NeverQuiet)
    {
        log_it("The device does not stop answering after the last record of %s", m_partName.utf8_str().data());
        ++late.count;
        late.allAck = false;
    }
    return true;
}

FirmwareSender::LateRead FirmwareSender::ReadLateAnswers(DeviceComm& link, const std::function<bool()>& more,
                                                         const std::function<void(int)>& take)
{
    DeviceClock& clock = link.GetClock();
    // A line that never goes quiet is not waited out for ever: one that
    // still talks once this has passed is given up. The line counts as
    // quiet only after a whole answer's wait without a byte.
    const auto limit = clock.Now() + DeviceClock::Milliseconds(m_timing.lateAnswerQuietMs + m_timing.drainLimitMs);
    while (more())
    {
        const int answer = ReadAnswer(link, m_timing.lateAnswerQuietMs);
        if (answer == STOPPED)
            return LateRead::Stopped;
        if (answer == NO_ANSWER)
            return LateRead::Quiet;
        if (answer == LINK_FAILED)
            return LateRead::LinkFailed;
        take(answer);
        if (clock.MillisecondsUntil(limit) == 0)
            return LateRead::NeverQuiet;
    }
    return LateRead::Done;
}

void FirmwareSender::SkipUnloadable(const CoffImage& image)
{
    const auto& sections = image.Sections();
    while (m_sectionIndex < sections.size() && !sections[m_sectionIndex].IsLoadable())
    {
        ++m_sectionIndex;
        m_sectionLeft = m_sectionIndex < sections.size() ? sections[m_sectionIndex].size : 0;
    }
}

bool FirmwareSender::SendSectionRecord(DeviceComm& link, const CoffImage& image, bool& done)
{
    if (!m_updating)
        return false;
    if (!m_partStream)
        return false;

    const auto& sections = image.Sections();
    SkipUnloadable(image);
    while (m_recordFill < FLASH_RECORD_DATA && m_sectionIndex < sections.size())
    {
        const int c = m_partStream->GetC();
        if (c == wxEOF)
        {
            ShowError(_("Unable to read data from \"%s\""), m_partName);
            return false;
        }
        m_record[m_recordFill++] = static_cast<unsigned char>(c);
        if (--m_sectionLeft == 0)
        {
            ++m_sectionIndex;
            m_sectionLeft = m_sectionIndex < sections.size() ? sections[m_sectionIndex].size : 0;
            SkipUnloadable(image);
        }
    }
    // The rest of a last, partial record is erased flash rather than bytes
    // left over from an earlier record.
    for (size_t i = m_recordFill; i < FLASH_RECORD_DATA; ++i)
        m_record[i] = 0xFF;

    // Records before m_sendFrom were written by an earlier pass: they are
    // read past, not sent.
    if (m_partOffset >= m_sendFrom)
    {
        m_lastOffset = m_partOffset;
        ReportFwProgress("...", static_cast<int>(m_partOffset), -1);
        if (!write_record(link, m_record, m_partOffset))
            return false;
    }
    m_partOffset += m_recordFill;

    const bool full = m_recordFill == FLASH_RECORD_DATA;
    if (!full || m_sectionIndex >= sections.size())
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
    // An answer that comes while the link is re-opened is lost with it. Were
    // the answers read a record behind, the loss would bring them back in
    // step and leave nothing late to show it.
    m_passUnproven = true;
    if (!Pause(link, m_timing.reconnectPauseMs))
        return false;
    if (!link.Reconnect())
    {
        log_it("reconnect failed - aborting");
        return false;
    }
    log_it("reconnect succeeded (we think) - will retry record at 0x%x", block);
    return true;
}

void FirmwareSender::Round::Add(int answer)
{
    if (answer == ACK)
        ++acks;
    else if (answer == NAK)
        ++naks;
    else if (others++ == 0)
        firstOther = answer;
}

bool FirmwareSender::ReadRestOfRound(DeviceComm& link, uint32_t block, int copies, int& answered, Round& round)
{
    const LateRead read = ReadLateAnswers(
        link, [&] { return answered < copies || round.others > 0; },
        [&](int answer) {
            ++answered;
            round.Add(answer);
        });
    if (read == LateRead::Stopped)
        return false;
    if (read == LateRead::NeverQuiet)
    {
        log_it("The device does not stop answering record_address 0x%x", block);
        round.givenUp = std::max(1, copies - answered);
    }
    else if ((read == LateRead::Quiet || read == LateRead::LinkFailed) && answered < copies)
    {
        log_it("No answer came to %d of %d copies of record_address 0x%x", copies - answered, copies, block);
        round.givenUp = copies - answered;
    }
    if (copies > 1 || round.others > 0)
        log_it("Answers to record_address 0x%x after %d copies: %d ACK, %d NAK, %d other", block, copies, round.acks,
               round.naks, round.others);
    // What is still owed is given up: the next copy's answer is the next one read.
    answered = copies;
    return true;
}

bool FirmwareSender::write_record(DeviceComm& link, const unsigned char* data, uint32_t offset)
{
    const uint64_t address = static_cast<uint64_t>(offset) + static_cast<uint32_t>(m_loadOffset);
    // The pack's images all fit the flash; this is the limit of the
    // record's three address bytes, which nothing may wrap.
    if (address > MAX_FLASH_ADDRESS)
    {
        ShowError(_("Illegal Flash PROM address in COFF file \"%s\""), m_partName);
        return false;
    }
    if (debug_level >= 3)
        log_it("write_record @ 0x%x", static_cast<unsigned>(address));

    const FlashRecord record = make_flash_record(static_cast<uint32_t>(address), data);
    const std::string bytes(reinterpret_cast<const char*>(record.Bytes()), FLASH_RECORD_SIZE);
    const uint32_t block = static_cast<uint32_t>(address / FLASH_RECORD_DATA);

    // Every copy sent may be answered, however late: the answers read are
    // counted against the copies, so that none is ever taken for the
    // answer to the next record.
    ++m_recordsSent;
    int copies = 0;
    int answered = 0;
    int tries = 0;
    while (tries < RECORD_TRIES)
    {
        // A write that fails may still have put part of the record on the
        // line, and that may be answered too.
        ++copies;
        if (!link.WriteData(bytes))
        {
            log_it("WriteData failed at record_address 0x%x - attempting to reconnect", block);
            NoteFailure(BootLoaderWrite::Ending::LinkFailed, tries + 1);
            if (!Reconnect(link, block))
                return false;
            ++tries;
            continue;
        }
        const int answer = ReadAnswer(link, m_timing.recordReplyMs);
        if (answer == STOPPED)
        {
            log_it("Stopped while waiting for the answer to record_address 0x%x", block);
            return false;
        }
        if (answer == NO_ANSWER || answer == LINK_FAILED)
        {
            log_it("ReadData failed at record_address 0x%x - attempting to reconnect", block);
            NoteFailure(BootLoaderWrite::Ending::NoAnswer, tries + 1);
            if (!Reconnect(link, block))
            {
                m_failure = BootLoaderWrite::Ending::LinkFailed;
                return false;
            }
            ++tries;
            continue;
        }
        NoteFailedTries(0);
        Round round;
        round.Add(answer);
        ++answered;
        if (!ReadRestOfRound(link, block, copies, answered, round))
        {
            log_it("Stopped while waiting for the answers to record_address 0x%x", block);
            return false;
        }
        // An answer given up may still come, and would be taken for the
        // next record's: the records after this one are in doubt.
        m_owedByLastRecord = round.givenUp;
        // Read a record behind, a NAK may be the record before's.
        if (round.naks > 0)
            m_passUnproven = true;
        // A byte that is neither ACK nor NAK was taken for an answer; it
        // may have been noise, and the answers of the copies may still come.
        if (round.others > 0)
            FallIntoDoubt(offset, std::min(round.others, copies));
        if (round.givenUp > 0)
        {
            FallIntoDoubt(offset, round.givenUp);
            if (!NoteGivenUp(round.givenUp))
                return false;
        }
        if (round.Accepted())
        {
            if (tries > 0)
                log_it("Got ACK after %d retries", tries);
            ++m_acks;
            return true;
        }
        ++tries;
        if (round.others > 0)
        {
            // The line said something else: whatever it was, it is read to
            // its end, and the record goes again.
            log_it("Got response to packet that is neither ACK nor NAK: 0x%x", static_cast<unsigned>(round.firstOther));
            NoteFailure(BootLoaderWrite::Ending::BadAnswer, tries);
            continue;
        }
        for (int i = 0; i < round.naks; ++i)
            log_it("Got NAK response to packet %d with checksum 0x%x", m_acks, static_cast<unsigned>(record.checksum));
        m_naks += round.naks;
        NoteFailure(BootLoaderWrite::Ending::Refused, tries);
        if (!Pause(link, m_timing.nakPauseMs))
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
