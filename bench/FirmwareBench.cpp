// A firmware transfer of a 1 MiB kernel to the simulated boot loader on a
// pseudo-terminal, its line paced at 115200 baud both ways (10 bits a byte):
// records per second against the stop-and-wait limit, one 133-byte record
// and its one-byte answer on the line at a time.
//
// The memory a pack whose boot strap is padded out with empty lines to the
// largest part a pack may hold (64 MiB; a 66 KiB archive) takes: the peak
// resident memory of reading and checking it, and of sending it to the
// simulated boot loader, once with a window that takes each notice as it
// comes and once with one too busy to take any before the transfer ends.

#include "BootloaderSim.h"
#include "DeviceComm.h"
#include "FakeOwner.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "FirmwareSender.h"
#include "PackFixture.h"

#include <benchmark/benchmark.h>
#include <wx/event.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int BAUD = 115200;
constexpr double BYTES_PER_SECOND = BAUD / 10.0;
constexpr double LIMIT = BYTES_PER_SECOND / (FLASH_RECORD_SIZE + 1);

// Takes the sender's notices on its own thread and notes when each record
// went out (its progress notice comes just before it) and when the last was
// answered ("DONE").
class RecordClock : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        auto* notice = static_cast<wxThreadEvent*>(event);
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (notice->GetString() == "..." && notice->GetExtraLong() == -1 && notice->GetInt() >= 0)
                m_sent.push_back(now);
            if (notice->GetString() == "DONE")
                m_done = now;
        }
        delete event;
    }
    // From the first record to the last answer.
    double Seconds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent.empty() ? 0 : std::chrono::duration<double>(m_done - m_sent.front()).count();
    }
    // The middle time from one record to the next, which a stall of the
    // machine now and then does not move.
    double MedianSeconds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> steps;
        for (size_t i = 1; i < m_sent.size(); ++i)
            steps.push_back(std::chrono::duration<double>(m_sent[i] - m_sent[i - 1]).count());
        if (steps.empty())
            return 0;
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        return steps[steps.size() / 2];
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_sent;
    Clock::time_point m_done;
};

// The simulated boot loader and a link to it. The link keeps pointing at
// its device record while it is open (its close and re-open read it): the
// members go in reverse order, the link first, so the record outlives it.
struct SimulatedLink
{
    // The boot loader started and the link opened to it.
    bool Open()
    {
        sim.Start(600000);
        device.m_name = device.m_address = sim.Path();
        return link.OpenDevice(device);
    }

    BootloaderSim sim;
    FakeOwner owner;
    DeviceInfo device{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
    DeviceComm link{&owner};
};

void BM_TransferOneMiBAt115200(benchmark::State& state)
{
    const uint32_t imageBytes = 1024 * 1024;
    // The temporary name is made as an empty file of its own: both go once
    // the pack is read.
    const wxString base = wxFileName::CreateTempFileName("fwbench");
    const wxString path = base + ".qfw";
    WritePack(path, {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", MakeCoff({{imageBytes, 0x20}}, 2).file}});
    FirmwarePack pack;
    const bool usable = pack.InitZipRead(path);
    wxRemoveFile(path);
    wxRemoveFile(base);
    if (!usable)
    {
        state.SkipWithError(pack.Problem().utf8_str().data());
        return;
    }

    double records = 0, seconds = 0, median = 0;
    for (auto _ : state)
    {
        SimulatedLink line;
        line.sim.SetBaud(BAUD);
        if (!line.Open())
        {
            state.SkipWithError("cannot open the simulated boot loader");
            return;
        }
        RecordClock clock;
        FirmwareSender sender(&clock, &pack);
        sender.SetUpdating(true);
        bool ok = false;
        std::thread worker([&] { ok = sender.SendFiles(line.link); });
        worker.join();
        if (!ok || line.sim.Flash(0x100000, imageBytes).size() != imageBytes)
        {
            state.SkipWithError("the transfer failed");
            return;
        }
        records += static_cast<double>(line.sim.Records().size());
        seconds += clock.Seconds();
        median = clock.MedianSeconds();
    }
    const double rate = records / seconds;
    state.counters["records_per_s"] = rate;
    state.counters["limit_per_s"] = LIMIT;
    state.counters["of_limit_pct"] = 100.0 * rate / LIMIT;
    state.counters["median_of_limit_pct"] = median > 0 ? 100.0 / median / LIMIT : 0;
}
BENCHMARK(BM_TransferOneMiBAt115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A size that /proc/self/status gives for field ("VmHWM:", "VmRSS:"), in MiB.
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size(), field) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

// The process's peak resident memory since the last ResetPeak, in MiB.
double PeakMiB()
{
    return StatusMiB("VmHWM:");
}

double ResidentMiB()
{
    return StatusMiB("VmRSS:");
}

// The peak starts again from what is resident now. The process's maximum
// that getrusage (and so /usr/bin/time) reports is reset with it: these
// counters are the figures to read.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A window that takes every notice as it is queued.
class KeepsUp : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        ++notices;
        delete event;
    }
    size_t notices = 0;
};

// A window too busy to take any notice before the transfer ends: they wait
// in its queue.
class Busy : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        ++notices;
        wxEvtHandler::QueueEvent(event);
    }
    size_t notices = 0;
};

template <class Window>
void BM_BootStrapOfEmptyLines(benchmark::State& state)
{
    const std::string head = "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n";
    const std::string tail = "S9030000FC";
    const std::string text =
        head + std::string(FirmwarePack::DefaultMaxPartBytes - head.size() - tail.size(), '\n') + tail;
    const wxString base = wxFileName::CreateTempFileName("fwbench");
    const wxString path = base + ".qfw";
    WritePack(path, {{"bootstrap.hex", text}, {"kernel.cof", MakeCoff({{300, 0x20}}, 2).file}});
    const double packKiB = wxFileName::GetSize(path).ToDouble() / 1024.0;

    double checkPeak = 0, sendPeak = 0, held = 0, notices = 0;
    for (auto _ : state)
    {
        const double before = ResidentMiB();
        ResetPeak();
        FirmwarePack pack;
        const bool usable = pack.InitZipRead(path);
        checkPeak = PeakMiB() - before;
        held = pack.BootstrapData() ? pack.BootstrapData()->GetLength() / 1024.0 : 0;
        if (!usable)
        {
            state.SkipWithError(pack.Problem().utf8_str().data());
            break;
        }

        SimulatedLink line;
        if (!line.Open())
        {
            state.SkipWithError("cannot open the simulated boot loader");
            break;
        }
        Window window;
        FirmwareSender sender(&window, &pack);
        sender.SetUpdating(true);
        const double ready = ResidentMiB();
        ResetPeak();
        bool ok = false;
        std::thread worker([&] { ok = sender.SendFiles(line.link); });
        worker.join();
        sendPeak = PeakMiB() - ready;
        notices = static_cast<double>(window.notices);
        if (!ok)
        {
            state.SkipWithError("the transfer failed");
            break;
        }
        window.DeletePendingEvents();
    }
    wxRemoveFile(path);
    wxRemoveFile(base);
    state.counters["pack_KiB"] = packKiB;
    state.counters["held_KiB"] = held;
    state.counters["check_peak_MiB"] = checkPeak;
    state.counters["send_peak_MiB"] = sendPeak;
    state.counters["notices"] = notices;
}
BENCHMARK_TEMPLATE(BM_BootStrapOfEmptyLines, KeepsUp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_BootStrapOfEmptyLines, Busy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    wxInitializer wx;
    // Debug messages are off in a normal run of the program.
    wxLog::EnableLogging(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
