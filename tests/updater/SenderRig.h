#pragma once

// The firmware sender on its own thread against the simulated boot loader:
// a pack, the link, the sender, and the events it queues for the wizard.

#include "BootLoaderWrite.h"
#include "BootloaderSim.h"
#include "DeviceComm.h"
#include "FakeOwner.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "FirmwareSender.h"
#include "LogCapture.h"
#include "PackFixture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/filename.h>

#include <deque>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// How an ending reads in a failed expectation.
inline void PrintTo(BootLoaderWrite::Ending ending, std::ostream* out)
{
    static const char* const names[] = {"Whole", "LinkFailed", "Refused", "NoAnswer", "BadAnswer", "LateAnswers"};
    *out << names[static_cast<int>(ending)];
}

struct Notice
{
    std::string text;
    int value;
    long range;
};

// The wizard's side of the thread events: collects them on this thread.
class EventLog : public wxEvtHandler
{
public:
    EventLog()
    {
        Bind(wxEVT_THREAD, [this](wxThreadEvent& e) {
            EXPECT_EQ(e.GetId(), THREAD_EVENT_FW_PROGRESS);
            notices.push_back({e.GetString().ToStdString(), e.GetInt(), static_cast<long>(e.GetExtraLong())});
        });
    }
    std::vector<Notice> notices;

    // A handler hands over one queued event per call; the application
    // object goes on until no handler has any left.
    void Drain()
    {
        wxAppConsole* app = wxAppConsole::GetInstance();
        ASSERT_NE(app, nullptr);
        app->ProcessPendingEvents();
    }

    int Count(int value) const
    {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.value == value;
        return n;
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.text == text;
        return n;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const Notice& notice : notices)
            if (notice.value == -1)
                errors.push_back(notice.text);
        return errors;
    }
    // The final notice came exactly once, and last.
    bool EndsWithOneFinal() const
    {
        return Count(-2) == 1 && !notices.empty() && notices.back().value == -2 && notices.back().text.empty() &&
               notices.back().range == -1;
    }
};

inline FirmwareSender::Timing Quick()
{
    FirmwareSender::Timing t;
    t.bootstrapReplyMs = 2000;
    t.afterBootstrapMs = 10;
    t.recordReplyMs = 2000;
    t.nakPauseMs = 5;
    t.reconnectPauseMs = 10;
    t.lateAnswerQuietMs = 300;
    return t;
}

// A pack, the boot loader on a pseudo-terminal, the link to it and the
// sender, run on its own thread as the device worker runs it.
struct Rig
{
    explicit Rig(DeviceCommOwner* owner) : comm(owner) { sender.SetTiming(Quick()); }
    // A link with transports of the test's own.
    Rig(DeviceCommOwner* owner, const DeviceComm::TransportFactory& transports) : comm(owner, transports)
    {
        sender.SetTiming(Quick());
    }

    // Reads the pack as the wizard does; false when it is refused.
    bool Pack(const std::vector<PackEntry>& entries)
    {
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        EXPECT_TRUE(WritePack(path, entries));
        const bool usable = pack.InitZipRead(path);
        wxRemoveFile(path);
        return usable;
    }

    // The pack read and the link open.
    bool Start(const std::vector<PackEntry>& entries) { return Pack(entries) && Open(); }

    bool Open()
    {
        if (!sim.Start(simLifetimeMs))
            return false;
        device.m_name = sim.Path();
        device.m_address = sim.Path();
        return comm.OpenDevice(device);
    }

    bool Send()
    {
        sender.SetUpdating(true);
        bool ok = false;
        std::thread worker([&] { ok = sender.SendFiles(comm, bootLoader); });
        worker.join();
        events.Drain();
        return ok;
    }

    DeviceInfo device{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
    int simLifetimeMs = 30000;
    BootLoaderWrite* bootLoader = nullptr;   // the owner's
    DeviceComm comm;
    FirmwarePack pack;
    EventLog events;
    FirmwareSender sender{&events, &pack};
    BootloaderSim sim;   // last: its thread, which may call back, ends first
};

// The link's owner as the device worker is: its abort holds only while no
// boot loader is being written, as the sender counts it.
class WorkerLikeOwner : public FakeOwner
{
public:
    bool IsAborted() const override { return bootLoader.RecordsLeft() == 0 && FakeOwner::IsAborted(); }
    BootLoaderWrite bootLoader;
};

// The sender's debug log for one test; when the test failed, its end goes
// to standard error, so that a failure in a long run says what happened.
struct LogOnFailure
{
    LogOnFailure() : scope(1), failedBefore(testing::Test::HasFailure()) {}
    ~LogOnFailure()
    {
        if (failedBefore || !testing::Test::HasFailure())
            return;
        // The sender's own lines; the link's traffic lines would bury them.
        std::istringstream text(DebugLogScope::Text());
        std::deque<std::string> kept;
        for (std::string line; std::getline(text, line);)
        {
            if (line.find(" chars") != std::string::npos || line.find("ReportFwProgress") != std::string::npos)
                continue;
            kept.push_back(line);
            if (kept.size() > 200)
                kept.pop_front();
        }
        std::cerr << "The end of the sender's debug log:\n";
        for (const std::string& line : kept)
            std::cerr << line << "\n";
    }
    DebugLogScope scope;
    const bool failedBefore;
};

// The rig with the instrument's own waits, for a boot loader and a kernel,
// and a boot loader seen as its owner sees it.
struct RigWithTheInstrumentsWaits
{
    // Passes again and the settles between images take their time.
    RigWithTheInstrumentsWaits() { r.simLifetimeMs = 180000; }

    bool Start(const Coff& loader, const Coff& kernel, const Coff* resources = nullptr)
    {
        r.bootLoader = &bootLoader;
        r.sender.SetTiming(FirmwareSender::Timing());
        std::vector<PackEntry> entries{
            {"bootstrap.hex", Bootstrap()}, {"bootloader.cof", loader.file}, {"kernel.cof", kernel.file}};
        if (resources)
            entries.push_back({"resources.cof", resources->file});
        return r.Start(entries);
    }

    LogOnFailure log;   // first: it outlives the rig's threads
    FakeOwner owner;
    BootLoaderWrite bootLoader;
    Rig r{&owner};
};
