#pragma once

// A display-free stand-in for the GUI side of device operations, and a
// fixture with a simulated instrument on a pseudo-terminal that the serial
// scan finds as the remembered port, a private settings store and a fresh
// "Workspace" folder for uploads.

#include "AppSettings.h"
#include "DeviceCommImpl_Serial.h"
#include "DeviceProtocol.h"
#include "DeviceProtocolHost.h"
#include "HistogramDirectory.h"
#include "InstrumentSim.h"
#include "MemoryImage.h"
#include "NoMachinePortsScan.h"
#include "PauselessClock.h"
#include "ProcessGlobals.h"
#include "SerialPortPosix.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"

#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Report
{
    int id;
    std::string text;
    int value;
    long range;
    std::shared_ptr<wxThreadEvent> event;
};

// Receives the worker's events on any thread (QueueEvent takes them over)
// and plays the modal progress dialog: it ends with wxID_OK on
// THREAD_EVENT_DONE, wxID_CANCEL on a failure report, or wxID_CANCEL as the
// user's Cancel when cancelWhen accepts a progress report.
class TestHost : public DeviceProtocolHost
{
public:
    void QueueEvent(wxEvent* event) override
    {
        auto* thread = dynamic_cast<wxThreadEvent*>(event);
        if (!thread)
        {
            delete event;
            ADD_FAILURE() << "not a thread event";
            return;
        }
        std::shared_ptr<wxThreadEvent> owned(thread);
        Report report{thread->GetId(), thread->GetString().ToStdString(), thread->GetInt(), thread->GetExtraLong(),
                      owned};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(report);
            m_changed.notify_all();
        }
        if (onQueue)
            onQueue(report);
    }

    void StartProgress(const wxString& title, const wxString& status) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        starts.push_back(title.ToStdString() + "|" + status.ToStdString());
        m_seen = m_reports.size();
    }

    int RunProgressDialog() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (cancelAtOnce)
            return wxID_CANCEL;   // the user's Cancel, before the worker may even have begun
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;)
        {
            while (m_seen < m_reports.size())
            {
                const Report report = m_reports[m_seen++];
                if (isCurrent && !isCurrent(*report.event))
                {
                    stale += 1;
                    continue;
                }
                if (onReport)
                {
                    lock.unlock();
                    onReport(report);
                    lock.lock();
                }
                if (report.id == THREAD_EVENT_DONE)
                    return wxID_OK;
                if (report.id >= THREAD_EVENT_NO_DEVICES && report.id <= THREAD_EVENT_STOPPED_RESPONDING)
                    return wxID_CANCEL;
                if (cancelWhen && cancelWhen(report))
                    return wxID_CANCEL;
            }
            if (m_changed.wait_until(lock, limit) == std::cv_status::timeout)
            {
                ADD_FAILURE() << "the worker did not end the progress dialog";
                return wxID_CANCEL;
            }
        }
    }

    int DoUserDeviceSelection(DeviceList& devices) override
    {
        chooserShown += 1;
        chooserSaw = devices.Count();
        if (choices.empty())
            return DEVICE_CHOICE_CANCELLED;
        int choice = choices.front();
        choices.erase(choices.begin());
        return choice;
    }

    std::vector<Report> Reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const Report& r : Reports())
            if (r.id != THREAD_EVENT_PROGRESS)
                ids.push_back(r.id);
        return ids;
    }
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> texts;
        for (const Report& r : Reports())
            if (r.id == THREAD_EVENT_PROGRESS)
                texts.push_back(r.text);
        return texts;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
        m_seen = 0;
    }

    std::function<bool(const Report&)> cancelWhen;
    // Runs on the GUI thread for every current report, as the dialog sees it.
    std::function<void(const Report&)> onReport;
    // Called on the worker's thread once it has queued a report, before it
    // goes on.
    std::function<void(const Report&)> onQueue;
    bool cancelAtOnce = false;
    // As the real dialog's owner does: reports of an earlier action are
    // ignored.
    std::function<bool(const wxThreadEvent&)> isCurrent;
    int stale = 0;
    std::vector<int> choices;   // the user's answers to the chooser; then Cancel
    int chooserShown = 0;
    unsigned chooserSaw = 0;
    std::vector<std::string> starts;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
    size_t m_seen = 0;
};

class ProtocolFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetCommandLineValues();
        // The simulated console never speaks first unless a test makes it
        // greet: its silence when the line opens need not be waited out at
        // the instrument's 200 ms.
        connect1_timeout = 10;
        workspace = wxString(TestEnv::Home()) + "/Upload Data";
        if (wxDirExists(workspace))
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
        settings.Open("QuorChartProtocolTest", workspace);

        // The scan sees only the simulated instrument.
        SerialPortPosix::SetScanOptions(NoMachinePortsScan());

        ASSERT_TRUE(sim.Start(120000));
        sim.SetLogin(true);
        sim.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});
        settings->SetSerialPortDevice(sim.Path());
    }

    void TearDown() override
    {
        protocol.reset();
        sim.Stop();
        SerialPortPosix::SetScanOptions(SerialScanOptions());
        settings.Close();
        ResetCommandLineValues();
    }

    // The worker with the serial transport alone, whatever the platform adds.
    void MakeProtocol()
    {
        protocol = std::make_unique<DeviceProtocol>(&host, DeviceComm::Only<DeviceCommImpl_Serial>(), &clock);
        DeviceProtocol* current = protocol.get();
        host.isCurrent = [current](const wxThreadEvent& event) { return current->IsCurrentReport(event); };
    }

    bool SelectAndConnect()
    {
        if (!protocol)
            MakeProtocol();
        return protocol->SelectDevice(false, false) && protocol->ConnectToSelectedDevice(false);
    }

    std::vector<wxString> Files() const
    {
        std::vector<wxString> names;
        wxDir dir(workspace);
        wxString name;
        for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
            names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    InstrumentSim sim;
    PauselessClock clock;
    TestHost host;
    std::unique_ptr<DeviceProtocol> protocol;
    TestSettingsStore settings;
    wxString workspace;
};
