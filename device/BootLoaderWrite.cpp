#include "BootLoaderWrite.h"

bool BootLoaderWrite::Begin(int records)
{
    const int wanted = records > 0 ? records : 1;
    int current = 0;
    while (!m_records.compare_exchange_weak(current, wanted))
    {
        if (current == CLOSED)
            return false;
    }
    m_failedTries = 0;
    return true;
}

void BootLoaderWrite::SetRecordsLeft(int records)
{
    // Only while begun: a close can come only while none are left.
    int current = m_records;
    while (current > 0 && !m_records.compare_exchange_weak(current, records > 0 ? records : 1))
    {
    }
}

void BootLoaderWrite::SetFailedTries(int tries)
{
    m_failedTries = tries;
}

void BootLoaderWrite::End(Ending ending)
{
    // Told before the count drops, so that whoever sees no records left
    // also sees how the boot loader ended.
    if (ending == Ending::Whole)
        m_writtenWhole = true;
    else
        m_cutShort = ending;
    m_failedTries = 0;
    int current = m_records;
    while (current > 0 && !m_records.compare_exchange_weak(current, 0))
    {
    }
}

void BootLoaderWrite::StartTransfer()
{
    m_cutShort = Ending::Whole;
    m_writtenWhole = false;
    m_failedTries = 0;
}

int BootLoaderWrite::RecordsLeft() const
{
    const int records = m_records;
    return records > 0 ? records : 0;
}

int BootLoaderWrite::FailedTries() const
{
    return m_failedTries;
}

bool BootLoaderWrite::Close()
{
    int expected = 0;
    return m_records.compare_exchange_strong(expected, CLOSED) || expected == CLOSED;
}

BootLoaderWrite::Ending BootLoaderWrite::TakeCutShort()
{
    return m_cutShort.exchange(Ending::Whole);
}
