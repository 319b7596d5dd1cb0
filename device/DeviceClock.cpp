/*
 * Supplies the steady clock's time, plain sleeps and a cancellable pause built from them, with one
 * shared standard instance.
 */
#include "DeviceClock.h"

#include <algorithm>
#include <thread>

DeviceClock::TimePoint DeviceClock::Now() const
{
    return std::chrono::steady_clock::now();
}

void DeviceClock::Sleep(Milliseconds time)
{
    std::this_thread::sleep_for(time);
}

bool DeviceClock::Pause(int ms, const std::function<bool()>& stop)
{
    // The end is fixed once, so a slice that overruns shortens the rest: 250 ms sleeps 100, 100
    // and 50, asking stop before each slice.
    const TimePoint end = Now() + Milliseconds(ms);
    for (;;)
    {
        if (stop && stop())
            return false;
        const int left = MillisecondsUntil(end);
        if (left <= 0)
            return true;
        Sleep(Milliseconds(std::min(left, STOP_POLL_MS)));
    }
}

int DeviceClock::MillisecondsUntil(TimePoint end) const
{
    const auto left = std::chrono::duration_cast<Milliseconds>(end - Now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

DeviceClock& DeviceClock::Standard()
{
    static DeviceClock clock;
    return clock;
}
