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

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

class PauselessClock : public DeviceClock
{
public:
    TimePoint Now() const override { return DeviceClock::Now() + Milliseconds(m_skipped.load()); }
    void Sleep(Milliseconds time) override
    {
        // Up to realPauseMs of each slice is slept for real, the rest skipped.
        const Milliseconds real = std::min(time, Milliseconds(realPauseMs.load()));
        if (real.count() > 0)
            DeviceClock::Sleep(real);
        else
            std::this_thread::yield();
        m_skipped += (time - real).count();
    }
    int BurstQuietMs() const override { return burstQuietMs; }
    // The pauses that took no time, in milliseconds.
    long long Skipped() const { return m_skipped; }

    int burstQuietMs = 10;
    // For a test about what happens during a pause: each pause slice takes
    // this much of its time for real (INT_MAX: all of it).
    std::atomic<int> realPauseMs{0};

private:
    std::atomic<long long> m_skipped{0};
};
