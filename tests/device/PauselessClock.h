#pragma once

// The device clock for tests: a fixed pause (the serial open's settling, the
// pause before a re-sync, after a scan found its device) takes no time, as
// if the clock had been wound on by it. Waits for data stay real: reads on
// the simulated line wait for its bytes or their time-out as on a real one,
// and the clock's time keeps the real time plus the pauses skipped, so every
// deadline the device code sets counts both. The simulator writes each reply
// at once, so a burst on its line has ended after a shorter quiet than on the
// instrument's.

#include "DeviceClock.h"

#include <atomic>
#include <thread>

class PauselessClock : public DeviceClock
{
public:
    TimePoint Now() const override { return DeviceClock::Now() + Milliseconds(m_skipped.load()); }
    void Sleep(Milliseconds time) override
    {
        if (realPauses)
            return DeviceClock::Sleep(time);
        m_skipped += time.count();
        std::this_thread::yield();
    }
    int BurstQuietMs() const override { return burstQuietMs; }
    // The pauses that took no time, in milliseconds.
    long long Skipped() const { return m_skipped; }

    int burstQuietMs = 10;
    // For a test about what happens during a pause: pauses take their time.
    std::atomic<bool> realPauses{false};

private:
    std::atomic<long long> m_skipped{0};
};
