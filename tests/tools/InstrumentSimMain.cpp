// A simulated Quor V on a pseudo-terminal, as a program of its own for the
// end-to-end upload test: it holds three stored tests, prints the path of
// its serial port on the first line, and ends by itself after the given
// number of seconds (default 90).
//
//   instrument_sim [seconds] [--hangup-after <command>:<n>] [--reopen-after <seconds>]
//
// --hangup-after drops the line on the n-th command line that begins with
// <command> ("rb:30": the 30th "rb" line, the probe "rb" counted); with
// --reopen-after the port comes back at the same path that many seconds
// later (fractions allowed), as a USB adapter or a Bluetooth serial port
// does; without it the port stays gone.
#include "InstrumentSim.h"
#include "MemoryImage.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Slots 0 to 2 hold a test each, five blocks apiece after the directory block.
void LoadStoredTests(InstrumentSim& sim)
{
    const char* headers[] = {
        "Test 21, Jan 5 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
        "Test 22, Feb 6 11:12:13 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
        "Test 23, Mar 7 12:13:14 2013, um=40um, uA=21.5, m1=40, m2=800, mvi=0, xm=26, vo=40.0,",
    };
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(8, 5, 1, {0, 1, 2}));
    for (unsigned slot = 0; slot < 3; ++slot)
    {
        std::string record(5 * 512, '\0');
        std::string header = headers[slot];
        std::copy(header.begin(), header.end(), record.begin());
        for (unsigned bin = 0; bin < 1200; ++bin)
        {
            double x = (static_cast<double>(bin) - 300.0 - 50.0 * slot) / 60.0;
            MemoryImage::Put16(record, 160 + 2 * bin, static_cast<unsigned>(5 + 600.0 / (1.0 + x * x)));
        }
        sim.SetMemory(MemoryImage::Address(1 + slot * 5), record);
    }
}
}

int main(int argc, char** argv)
{
    int seconds = 90;
    std::string hangUpCommand;
    int hangUpAt = 0;
    int reopenAfterMs = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--hangup-after" && i + 1 < argc)
        {
            const std::string value = argv[++i];
            const size_t colon = value.rfind(':');
            hangUpCommand = value.substr(0, colon);
            hangUpAt = colon == std::string::npos ? 0 : std::atoi(value.c_str() + colon + 1);
        }
        else if (arg == "--reopen-after" && i + 1 < argc)
        {
            reopenAfterMs = static_cast<int>(std::atof(argv[++i]) * 1000.0);
        }
        else
        {
            seconds = std::atoi(arg.c_str());
        }
    }

    InstrumentSim sim;
    if (!sim.Start(seconds * 1000))
        return 1;
    sim.SetLogin(true);
    sim.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});
    LoadStoredTests(sim);
    if (hangUpAt > 0)
        sim.HangUpAtCommand(hangUpCommand, hangUpAt, reopenAfterMs);
    std::printf("%s\n", sim.Path().c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
