#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <thread>

// Lets pending events, idle handlers and GTK's own work run, as a user's
// event loop would between two actions.
inline void PumpEvents(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i)
    {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
}

// Pumps events until cond() holds or the limit passes; returns cond().
inline bool PumpUntil(const std::function<bool()>& cond, int limitMs = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond() && std::chrono::steady_clock::now() < end)
    {
        PumpEvents(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}
