// The instrument link at a real line's pace: the simulated instrument's
// output goes out at 115200 baud (8N1, 11520 bytes a second), and what it
// receives is taken as having spent that long on the wire.
//
// Scan + connect: the time from the scan's request to a logged-in link, and
// how much of it went to fixed pauses and to waits that ended on a time-out.
// Upload: 50 stored tests with block reads ("rb", 128 data bytes a request),
// and a few with text reads ("dump", 16 bytes a request). Efficiency is the
// payload (data bytes) over time x line rate; the framing allows at most the
// payload over every byte of the requests and their answers, since each
// answer follows its request. Goal for block reads: at least 90 % of that.
#include "AppSettings.h"
#include "DeviceClock.h"
#include "DeviceCommImpl_Serial.h"
#include "DeviceProtocol.h"
#include "DeviceProtocolHost.h"
#include "InstrumentSim.h"
#include "MemoryImage.h"
#include "ProcessGlobals.h"
#include "SerialPortPosix.h"
#include "SettingsFile.h"

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int LINE_BAUD = 115200;
constexpr double LINE_BYTES_PER_SECOND = LINE_BAUD / 10.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Adds up the fixed pauses and the waits that ended without data.
class CountingClock : public DeviceClock
{
public:
    void Sleep(Milliseconds time) override
    {
        const auto start = Clock::now();
        DeviceClock::Sleep(time);
        pausedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }
    void NoteTimeOut(Milliseconds time) override { timedOutNs += std::chrono::nanoseconds(time).count(); }
    void Reset()
    {
        pausedNs = 0;
        timedOutNs = 0;
    }
    double PausedSeconds() const { return pausedNs / 1e9; }
    double TimedOutSeconds() const { return timedOutNs / 1e9; }

private:
    std::atomic<long long> pausedNs{0};
    std::atomic<long long> timedOutNs{0};
};

// Plays the progress dialog: a request ends with the worker's last report.
class BenchHost : public DeviceProtocolHost
{
public:
    void QueueEvent(wxEvent* event) override
    {
        const int id = event->GetId();
        delete event;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id != THREAD_EVENT_PROGRESS)
        {
            m_ends.push_back(id);
            m_changed.notify_all();
        }
    }
    void StartProgress(const wxString&, const wxString&) override {}
    int RunProgressDialog() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::minutes(5), [this] { return !m_ends.empty(); }))
            return wxID_CANCEL;
        const int id = m_ends.front();
        m_ends.erase(m_ends.begin());
        return id == THREAD_EVENT_DONE ? wxID_OK : wxID_CANCEL;
    }
    int DoUserDeviceSelection(DeviceList&) override { return 0; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ends;
};

void StoreTests(InstrumentSim& sim, int count)
{
    std::vector<int> slots;
    for (int slot = 0; slot < count; ++slot)
        slots.push_back(slot);
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(static_cast<uint32_t>(count), 5, 1, slots));
    for (int slot = 0; slot < count; ++slot)
    {
        char header[161];
        std::snprintf(header, sizeof header,
                      "Test %d, Jan %d 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
                      slot + 1, 1 + slot % 28);
        sim.SetMemory(MemoryImage::Address(1 + static_cast<unsigned>(slot) * 5),
                      MemoryImage::Record(header, static_cast<unsigned>(slot)));
    }
}

// Bytes that crossed the line for the memory reads: each request and the
// answer the console gives it (rb: L + 129 bytes, dump: L + 73).
long long FramedBytes(const std::vector<std::string>& reads)
{
    long long bytes = 0;
    for (const std::string& line : reads)
    {
        const long long command = static_cast<long long>(line.size()) + 1;
        bytes += command + command + (line.compare(0, 3, "rb ") == 0 ? 129 : 73);
    }
    return bytes;
}

// The same block reads straight on the port, with nothing of the program
// between them: what the simulated line itself gives (its pseudo-terminal
// and thread wake-ups cost some of every request).
double BareLine(InstrumentSim& sim, int requests)
{
    sim.SetLogin(false);
    SerialPortPosix port;
    if (port.Open(sim.Path()) != SerialStatus::Ok || port.SetLineSettings(SerialLineSettings()) != SerialStatus::Ok)
    {
        std::fprintf(stderr, "cannot open the simulated port\n");
        std::exit(1);
    }
    long long framed = 0;
    std::vector<char> reply(256);
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i)
    {
        const std::string command = "rb " + std::to_string(MemoryImage::BASE / 128 + static_cast<unsigned>(i)) + "\n";
        size_t moved = 0;
        port.Write(command.data(), command.size(), 1000, moved);
        const size_t wanted = command.size() + 129;
        size_t got = 0;
        while (got < wanted)
        {
            size_t chunk = 0;
            if (port.Read(reply.data() + got, wanted - got, 1000, 1000, chunk) != SerialStatus::Ok || chunk == 0)
                break;
            got += chunk;
        }
        framed += static_cast<long long>(command.size() + wanted);
    }
    const double total = Seconds(Clock::now() - start);
    port.Close();
    sim.SetLogin(true);
    const double framedMs = 1000 * framed / LINE_BYTES_PER_SECOND / requests;
    const double ms = 1000 * total / requests;
    std::printf("bare line: %d block reads, %.2f ms a request; the framed bytes alone take %.2f ms (%.1f %%)\n",
                requests, ms, framedMs, 100 * framedMs / ms);
    return ms;
}

struct Bench
{
    explicit Bench(const wxString& folder)
    {
        sim.SetLineRate(LINE_BAUD);
        if (!sim.Start(30 * 60 * 1000))
        {
            std::fprintf(stderr, "no pseudo-terminal\n");
            std::exit(1);
        }
        sim.SetLogin(true);
        sim.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});
        app_settings->SetSerialPortDevice(sim.Path());
        app_settings->SetWorkspace(folder);
        protocol = std::make_unique<DeviceProtocol>(&host, DeviceComm::Only<DeviceCommImpl_Serial>(), &clock);
    }

    void ScanAndConnect()
    {
        clock.Reset();
        const auto start = Clock::now();
        if (!protocol->SelectDevice(false, false) || !protocol->ConnectToSelectedDevice(false))
        {
            std::fprintf(stderr, "scan + connect failed\n");
            std::exit(1);
        }
        const double total = Seconds(Clock::now() - start);
        std::printf("scan + connect: %.3f s; fixed pauses %.3f s (%.0f %%), time-outs %.3f s (%.0f %%)\n", total,
                    clock.PausedSeconds(), 100 * clock.PausedSeconds() / total, clock.TimedOutSeconds(),
                    100 * clock.TimedOutSeconds() / total);
    }

    // Returns the milliseconds a request took.
    double Upload(const char* what, int tests)
    {
        const size_t before = sim.MemoryReads().size();
        clock.Reset();
        const auto start = Clock::now();
        if (!protocol->FetchAllFiles())
        {
            std::fprintf(stderr, "%s: upload failed\n", what);
            std::exit(1);
        }
        const double total = Seconds(Clock::now() - start);
        const std::vector<std::string> all = sim.MemoryReads();
        const std::vector<std::string> reads(all.begin() + static_cast<long>(before), all.end());
        const bool block = !reads.empty() && reads.front().compare(0, 3, "rb ") == 0;
        const double payload = static_cast<double>(reads.size()) * (block ? 128 : 16);
        const double efficiency = payload / (total * LINE_BYTES_PER_SECOND);
        const double framing = payload / static_cast<double>(FramedBytes(reads));
        std::printf("%s: %d tests, %zu requests, %.0f payload bytes in %.3f s (%.1f ms a request)\n", what, tests,
                    reads.size(), payload, total, 1000 * total / static_cast<double>(reads.size()));
        std::printf("  efficiency %.1f %% of the line; framing allows %.1f %%; reached %.1f %% of that\n",
                    100 * efficiency, 100 * framing, 100 * efficiency / framing);
        std::printf("  fixed pauses %.3f s (%.1f %%), time-outs %.3f s (%.1f %%)\n", clock.PausedSeconds(),
                    100 * clock.PausedSeconds() / total, clock.TimedOutSeconds(),
                    100 * clock.TimedOutSeconds() / total);
        return 1000 * total / static_cast<double>(reads.size());
    }

    InstrumentSim sim;
    CountingClock clock;
    BenchHost host;
    std::unique_ptr<DeviceProtocol> protocol;
};
}

int main()
{
    wxInitializer init;
    wxLog::EnableLogging(false);
    const wxString home = wxFileName::CreateTempFileName("quor-upload-bench");
    wxRemoveFile(home);
    wxMkdir(home);
    // Settings of its own, already configured: no first-run data folder.
    wxConfigBase::Set(new SettingsFile("QuorChartBench", home + "/.QuorChartBench"));
    wxConfigBase::Get()->Write("Configured", "true");
    AppSettings settings;
    app_settings = &settings;
    // The scan sees only the simulated instrument.
    SerialScanOptions options;
    options.devFolder = home.ToStdString();
    SerialPortPosix::SetScanOptions(options);

    {
        // Two rounds; the bare line is measured right after each upload, on
        // the same (possibly busy) machine.
        Bench bench(home);
        StoreTests(bench.sim, 50);
        for (int round = 1; round <= 2; ++round)
        {
            bench.ScanAndConnect();
            const double program = bench.Upload("block reads", 50);
            bench.protocol->ResetSelection();   // the port is the bare line's now
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const double bare = BareLine(bench.sim, 1004);
            std::printf("  the program's block reads: %.1f %% of the bare line's pace\n", 100 * bare / program);
        }
    }
    {
        no_rb = true;
        Bench bench(home);
        StoreTests(bench.sim, 3);
        bench.ScanAndConnect();
        bench.Upload("text reads (-no-rb)", 3);
    }

    app_settings = nullptr;
    delete wxConfigBase::Set(nullptr);
    wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);
    return 0;
}
