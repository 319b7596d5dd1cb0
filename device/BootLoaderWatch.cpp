/*
 * Runs the watch's states off the host's ticks: Watch or WaitBeforeClosing starts them, each Tick
 * reads the Source's count and then its cut-short news, and every visible effect goes out through
 * the Host. Stop is how ticking ends and the state returns to Idle, and Tell holds the state at
 * Telling only while its modal box runs. The static texts keep no state of their own.
 */
#include "BootLoaderWatch.h"

#include <wx/intl.h>

#include <algorithm>

BootLoaderWatch::BootLoaderWatch(Source& source, Host& host, int recordTries)
    : m_source(source), m_host(host), m_recordTries(recordTries)
{
}

wxString BootLoaderWatch::StillWritingStatus(int recordsLeft)
{
    return wxString::Format(_("Still writing the boot loader to the instrument (records left: %d)"), recordsLeft);
}

wxString BootLoaderWatch::FinishingText(int recordsLeft, int failedTries, int recordTries)
{
    // The line of failed tries appears only once a try has failed: FinishingText(12, 2, 5) reads
    // 12 records left, then 2 of 5 tries failed. WaitBeforeClosing passes 0 tries, so the dialog
    // opens without that line.
    wxString text = wxString::Format(_("Finishing the boot loader so that the instrument can still be updated.\n"
                                       "Records left: %d"),
                                     recordsLeft);
    // The wait is bounded by the sender's tries; the user sees them go.
    if (failedTries > 0)
        text += "\n" + wxString::Format(_("The instrument does not answer: trying again (%d of %d tries failed)."),
                                        failedTries, recordTries);
    return text;
}

wxString BootLoaderWatch::CutShortStatus()
{
    return _("The boot loader was not written completely: update the instrument again before it is used");
}

wxString BootLoaderWatch::CutShortText(Ending ending)
{
    wxString why;
    switch (ending)
    {
    case Ending::Refused:
        why = _("The boot loader was not written completely: the instrument refused one of its records on every "
                "try.");
        break;
    case Ending::NoAnswer:
        why = _("The boot loader was not written completely: the instrument stopped answering before its last "
                "record.");
        break;
    case Ending::BadAnswer:
        why = _("The boot loader was not written completely: the instrument answered with bytes that are neither "
                "ACK nor NAK.");
        break;
    case Ending::LateAnswers:
        why = _("The boot loader could not be confirmed as written: the instrument answered so late that its "
                "answers could not be matched to their records.");
        break;
    case Ending::Whole:
    case Ending::LinkFailed:
        why = _("The boot loader was not written completely: the connection to the instrument failed before its "
                "last record.");
        break;
    }
    return why + "\n" + _("The instrument must be updated again before it is used.");
}

wxString BootLoaderWatch::CancelledStatus()
{
    return _("The firmware update was cancelled after its boot loader: update the instrument again before it is "
             "used");
}

wxString BootLoaderWatch::CancelledText()
{
    return _("The firmware update was cancelled after its boot loader had been written.\nThe instrument waits in "
             "its flash writer and must be updated again before it is used.");
}

wxString BootLoaderWatch::EndingWords(Ending ending)
{
    switch (ending)
    {
    case Ending::Whole:
        return _("the boot loader was written whole");
    case Ending::LinkFailed:
        return _("the boot loader was cut short: the connection to the instrument failed");
    case Ending::Refused:
        return _("the boot loader was cut short: the instrument refused a record on every try");
    case Ending::NoAnswer:
        return _("the boot loader was cut short: the instrument stopped answering");
    case Ending::BadAnswer:
        return _("the boot loader was cut short: the instrument answered with bytes that are neither ACK nor NAK");
    case Ending::LateAnswers:
        return _("the boot loader could not be confirmed as written: the instrument's answers came too late to be "
                 "matched to their records");
    }
    return wxString();
}

void BootLoaderWatch::Watch()
{
    // A second Watch while watching, closing or telling changes nothing; the first count shows at
    // once rather than after the first tick.
    if (m_state != State::Idle)
        return;
    m_state = State::Watching;
    StartTicking();
    ShowCount(m_source.RecordsLeft());
}

bool BootLoaderWatch::MayClose() const
{
    return m_state != State::Closing && m_state != State::Telling;
}

void BootLoaderWatch::TellCutShortBeforeClose()
{
    // Only for a boot loader whose wizard has gone: one that is still open
    // tells of the failed update itself.
    if (m_state != State::Watching)
        return;
    // Taking the ending here clears it in the Source, so the next Tick cannot tell of the same
    // boot loader a second time.
    const Ending ending = m_source.TakeCutShort();
    if (ending == Ending::Whole)
        return;
    Stop();
    Tell(CutShortStatus(), CutShortText(ending), _("Update Error"), true);
}

void BootLoaderWatch::WaitBeforeClosing(bool quietly)
{
    // A close that already waits can only become quieter: a loud call after a quiet one keeps it
    // quiet.
    if (m_state == State::Closing)
    {
        m_quiet = m_quiet || quietly;
        return;
    }
    m_quiet = quietly;
    m_state = State::Closing;
    const int left = m_source.RecordsLeft();
    m_finishingRange = left;
    m_host.OpenFinishing(FinishingText(left, 0, m_recordTries), left);
    StartTicking();
}

void BootLoaderWatch::Tick()
{
    if (m_state != State::Watching && m_state != State::Closing)
        return;
    // A quiet close goes on even under a box, since it shows none and goes straight to CloseNow.
    if (m_host.BoxOpen() && !(m_state == State::Closing && m_quiet))
        return;
    // The count before the news: a boot loader that was cut short is marked
    // so before its count drops to 0.
    const int left = m_source.RecordsLeft();
    // If the worker ends the boot loader cut short between these two reads, left is still above 0
    // and the ending is seen here. If it ended before the first read, the ending was stored before
    // the count dropped. Either way a cut-short boot loader never passes as a plain count of 0.
    const Ending ending = m_source.TakeCutShort();
    const bool closing = m_state == State::Closing;
    if (ending != Ending::Whole)
    {
        // The box stands alone: the watch and its dialog are over. When the
        // user had quit, the program ends once the box is closed.
        Stop();
        // Stop has already set Idle, stopped the ticks and closed the finishing dialog, so the box
        // does not stand on that dialog and no tick comes back to this path.
        if (!(closing && m_quiet))
            Tell(CutShortStatus(), CutShortText(ending), _("Update Error"), true);
        if (closing)
            m_host.CloseNow(ending);
        return;
    }
    ShowCount(left);
    if (closing)
    {
        if (left > 0)
        {
            UpdateFinishing(left);
            return;
        }
        Stop();
        m_host.CloseNow(Ending::Whole);
        return;
    }
    // The transfer may still be about to begin its boot loader.
    if (left > 0 || m_source.MayBegin())
        return;
    // Reached with no records left and no update queued or running; a queued one keeps the watch
    // going at 0 so that a boot loader it begins later is still counted. When none was written
    // whole nothing is told, and ShowCount(0) above has already put back Ready if the count was
    // shown.
    Stop();
    // Told from what the transfer did, not from what the ticks saw of it:
    // its last records may have gone before the watch began.
    if (m_source.WrittenWhole())
        Tell(CancelledStatus(), CancelledText(), _("Update Firmware"), false);
}

void BootLoaderWatch::CommandGiven()
{
    if (!m_statusStays)
        return;
    m_statusStays = false;
    m_host.ShowStatus(_("Ready"));
}

void BootLoaderWatch::StartTicking()
{
    if (m_ticking)
        return;
    m_ticking = true;
    m_host.StartTicks(TICK_MS);
}

void BootLoaderWatch::Stop()
{
    if (m_ticking)
        m_host.StopTicks();
    m_ticking = false;
    if (m_state == State::Closing)
        m_host.CloseFinishing();
    m_state = State::Idle;
}

void BootLoaderWatch::ShowCount(int recordsLeft)
{
    if (recordsLeft > 0)
    {
        m_host.ShowStatus(StillWritingStatus(recordsLeft));
        m_statusShowsCount = true;
        m_statusStays = false;
    }
    else if (m_statusShowsCount)
    {
        // At 0 the status goes back to Ready only if it showed the count, so a status set by Tell
        // is left standing.
        m_host.ShowStatus(_("Ready"));
        m_statusShowsCount = false;
    }
}

// done is the range minus the count: a range of 40 with 15 left gives 25. Because this runs only
// with records left, 1 left gives 39 of 40. A count above the range gives 0.
void BootLoaderWatch::UpdateFinishing(int recordsLeft)
{
    // Never the whole range: a generic progress dialog at its end would
    // wait for the user.
    m_host.UpdateFinishing(std::max(0, m_finishingRange - recordsLeft),
                           FinishingText(recordsLeft, m_source.FailedTries(), m_recordTries));
}

void BootLoaderWatch::Tell(const wxString& status, const wxString& text, const wxString& title, bool error)
{
    m_statusShowsCount = false;
    m_host.ShowStatus(status);
    m_statusStays = true;
    // Telling while the modal box runs makes MayClose false and makes Tick ignore the ticks that
    // the box's own loop delivers; Idle follows once the user answers.
    m_state = State::Telling;
    m_host.ShowBox(text, title, error);
    m_state = State::Idle;
}
