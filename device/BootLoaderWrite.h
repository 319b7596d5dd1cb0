#pragma once

// What a firmware transfer tells the owner of its link about the boot loader
// it writes. Once the boot loader's first record has gone it must reach the
// instrument whole: an instrument left with part of one could not take any
// later update. So the owner lets nothing but a failed link end the transfer
// while records are left, waits for them before the program ends, and tells
// the user when a boot loader was cut short all the same.
//
// The transfer (the device worker) writes it; the GUI thread reads it and,
// when the program is about to end, closes it. Beginning a boot loader and
// closing are decided against each other: either the boot loader begins and
// the close must wait for it, or the close comes first and no boot loader
// begins after it.

#include <atomic>

class BootLoaderWrite
{
public:
    // How a boot loader that began came to its end.
    enum class Ending
    {
        Whole,        // its last record was answered
        LinkFailed,   // the line failed and could not be opened again
        Refused,      // the instrument refused a record on every try
        NoAnswer,     // the instrument stopped answering
        BadAnswer,    // it answered with bytes that are neither ACK nor NAK
        LateAnswers,  // its answers came too late to be matched to their records
    };

    // Worker: the first of records records is about to go. False, and
    // nothing begins, once this has been closed.
    bool Begin(int records);
    // Worker: the records still to be answered (above 0) while it is written.
    void SetRecordsLeft(int records);
    // Worker: the record on the line has had tries failed tries without an
    // answer and goes again; 0 once it is answered.
    void SetFailedTries(int tries);
    // Worker: the boot loader that began has ended, as ending says.
    void End(Ending ending);
    // Worker: a new transfer starts; what an earlier one left is forgotten.
    void StartTransfer();

    // Any thread: the records still to be answered; 0 when no boot loader
    // is being written.
    int RecordsLeft() const;
    int FailedTries() const;

    // GUI thread: from now on no boot loader begins. False, and nothing
    // changes, while one is being written.
    bool Close();
    // GUI thread: once for a boot loader that ended before its last record
    // was answered, how it ended; Whole when none did.
    Ending TakeCutShort();
    // Any thread: the current transfer has written a boot loader whole
    // (until the next transfer starts).
    bool WrittenWhole() const { return m_writtenWhole; }

private:
    // m_records holds this once closed.
    static constexpr int CLOSED = -1;

    std::atomic<int> m_records{0};
    std::atomic<int> m_failedTries{0};
    std::atomic<Ending> m_cutShort{Ending::Whole};
    std::atomic<bool> m_writtenWhole{false};
};
