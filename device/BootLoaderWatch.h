#pragma once

// The main frame's watch of a boot loader that goes on without a window of
// its own: after an update was cancelled while its boot loader was written,
// and while the program's end waits for one. The watch reads the boot
// loader through a Source and does every visible thing (status text, the
// progress dialog of the close, boxes, its ticks, the close itself) through
// its Host, so that it runs without a frame too.
//
//   Idle      nothing is watched.
//   Watching  a cancelled update still writes, or may still begin, its boot
//             loader; the status bar counts the records left.
//   Closing   the program's end waits for the boot loader's last record in
//             the finishing dialog.
//   Telling   a box says how a watched boot loader ended; ticks and a
//             further close wait for it.
//
// While any modal box is up (the watch's own, the wizard's notice of the
// failed update, any other), the watch takes no news and closes nothing: a
// box runs a loop of its own in which the ticks go on, and what the watch
// does at the boot loader's end (the finishing dialog goes, the program
// ends) would take away the windows that box stands on. Once every box is
// answered, the next tick tells and closes. A quiet close does not wait:
// nobody may be there to answer a box, and the program ends at once.

#include "BootLoaderWrite.h"

#include <wx/string.h>

class BootLoaderWatch
{
public:
    using Ending = BootLoaderWrite::Ending;

    // What the watch reads of the boot loader.
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual int RecordsLeft() const = 0;
        // Failed tries of the record on the line.
        virtual int FailedTries() const = 0;
        // Once for a boot loader that ended before its last record; Whole
        // when none did.
        virtual Ending TakeCutShort() = 0;
        // An update is queued or running: it may still begin a boot loader.
        virtual bool MayBegin() const = 0;
        // The watched update's transfer wrote its boot loader whole.
        virtual bool WrittenWhole() const = 0;
    };

    // What the watch shows and does, through the main frame.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void ShowStatus(const wxString& text) = 0;
        // The dialog in which the close waits: opened with the records as
        // its range, then moved on with the records done.
        virtual void OpenFinishing(const wxString& text, int range) = 0;
        virtual void UpdateFinishing(int done, const wxString& text) = 0;
        virtual void CloseFinishing() = 0;
        // A modal box owned by the frame; back once the user closed it.
        virtual void ShowBox(const wxString& text, const wxString& title, bool error) = 0;
        // A modal box or dialog is up, anyone's, and not yet answered.
        virtual bool BoxOpen() const = 0;
        virtual void StartTicks(int ms) = 0;
        virtual void StopTicks() = 0;
        // The boot loader that the close waited for has ended as ending
        // says: the close goes on.
        virtual void CloseNow(Ending ending) = 0;
    };

    enum class State
    {
        Idle,
        Watching,
        Closing,
        Telling,
    };

    // How often the watch looks at the boot loader.
    static constexpr int TICK_MS = 200;

    // recordTries: the tries the sender gives a record.
    BootLoaderWatch(Source& source, Host& host, int recordTries);

    State GetState() const { return m_state; }

    // An update's wizard has gone while its transfer is still open.
    void Watch();
    // False while a close already waits or a box is up: a further close is
    // refused.
    bool MayClose() const;
    // A close comes: a watched boot loader that was cut short is told first.
    void TellCutShortBeforeClose();
    // The close must wait for the boot loader. Quietly: no box, not even
    // for a boot loader cut short (nobody is there to close it); the close
    // goes on at once then. A quiet wait also makes one that runs quiet.
    void WaitBeforeClosing(bool quietly);
    // The host's ticks; they wait while a box is up (see above).
    void Tick();
    // The user gave a command: a status that stays until then goes.
    void CommandGiven();

    // The texts, as the user reads them.
    static wxString StillWritingStatus(int recordsLeft);
    static wxString FinishingText(int recordsLeft, int failedTries, int recordTries);
    static wxString CutShortStatus();
    static wxString CutShortText(Ending ending);
    static wxString CancelledStatus();
    static wxString CancelledText();
    // How a boot loader ended, in a few words, for standard error and the
    // debug log.
    static wxString EndingWords(Ending ending);

private:
    void StartTicking();
    void Stop();
    void ShowCount(int recordsLeft);
    void UpdateFinishing(int recordsLeft);
    // The status bar keeps status until the next command, and a box owned
    // by the frame tells text.
    void Tell(const wxString& status, const wxString& text, const wxString& title, bool error);

    Source& m_source;
    Host& m_host;
    const int m_recordTries;
    State m_state = State::Idle;
    bool m_ticking = false;
    bool m_quiet = false;
    bool m_statusShowsCount = false;
    bool m_statusStays = false;   // until the next command
    int m_finishingRange = 0;
};
