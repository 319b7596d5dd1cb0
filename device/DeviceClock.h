#pragma once

// Where the device code takes its time: the current time and fixed pauses,
// and a note of each wait for data that did not come. The standard clock is
// the system's steady clock; a benchmark puts in one that adds the pauses
// and the waits up.

#include <chrono>
#include <functional>

class DeviceClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Milliseconds = std::chrono::milliseconds;

    // Every wait of the device code looks at the user's cancel this often.
    static constexpr int STOP_POLL_MS = 100;
    // On the instrument's serial line a burst of data has ended once the line
    // has been quiet this long.
    static constexpr int BURST_QUIET_MS = 50;

    virtual ~DeviceClock() = default;

    virtual TimePoint Now() const;
    // One uninterrupted sleep; Pause is made of these.
    virtual void Sleep(Milliseconds time);
    // A read waited this long for data that did not come (its time-out, or
    // the quiet that ends a burst).
    virtual void NoteTimeOut(Milliseconds /*time*/) {}
    // The quiet that ends a burst on the line in use: BURST_QUIET_MS, or
    // less on a simulated line whose bytes follow one another at once.
    virtual int BurstQuietMs() const { return BURST_QUIET_MS; }

    // A fixed pause of ms, in slices of at most STOP_POLL_MS; stop, when
    // given, is asked before each slice. False when stop cut it short.
    bool Pause(int ms, const std::function<bool()>& stop = std::function<bool()>());

    // Milliseconds from now until `end`, 0 once it has passed.
    int MillisecondsUntil(TimePoint end) const;

    static DeviceClock& Standard();
};
