#pragma once

// The one object through which the program talks to the instrument. A worker
// thread does all device input and output; the GUI thread asks it for work
// through a queue of actions and waits in the host's modal progress dialog
// while the worker runs, reporting back with thread events to the host.
//
// The worker owns the device link, logs in to the instrument's console,
// reads its memory (block reads with a check byte, or text dumps) and writes
// every stored test as a data file into the "Workspace" folder.

#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "DeviceInfo.h"
#include "DeviceList.h"

#include <atomic>
#include <string>

#include <wx/event.h>
#include <wx/msgqueue.h>
#include <wx/string.h>
#include <wx/thread.h>

class DeviceProtocolHost;
class FirmwareWizard;

// The worker's reports (wxThreadEvent ids, type wxEVT_THREAD).
enum
{
    THREAD_EVENT_PROGRESS = 1,             // string: text; int: value; extra long: range
    THREAD_EVENT_NO_DEVICES = 2,
    THREAD_EVENT_CANNOT_CONNECT = 3,       // string: the device's name
    THREAD_EVENT_STOPPED_RESPONDING = 4,   // string: the device's name, or "action queue"
    THREAD_EVENT_DONE = 5
};

class DeviceProtocol final : public wxThreadHelper, public DeviceCommOwner
{
public:
    enum Action
    {
        FIND_DEVICES = 1,
        FIND_DEVICES_FW = 2,
        CONNECT = 3,
        CONNECT_FW = 4,
        DISCONNECT = 5,
        DISCONNECT_QUIET = 6,
        SHUTDOWN_THREAD = 7,
        FETCH_ALL_FILES = 8,
        UPDATE_FIRMWARE = 9
    };

    // The firmware sender that UPDATE_FIRMWARE runs on the worker with the
    // open link; set by the firmware code. Its result is not used.
    using FirmwareSender = bool (*)(FirmwareWizard* wizard, DeviceComm* link);
    static void SetFirmwareSender(FirmwareSender sender);

    // Starts the worker. makeTransports, when given, replaces the link's
    // standard transports (other platforms, tests).
    explicit DeviceProtocol(DeviceProtocolHost* ui,
                            const DeviceComm::TransportFactory& makeTransports = DeviceComm::TransportFactory());
    // Asks for a quiet disconnect, ends the worker after the actions already
    // queued and waits for it.
    ~DeviceProtocol() override;
    DeviceProtocol(const DeviceProtocol&) = delete;
    DeviceProtocol& operator=(const DeviceProtocol&) = delete;

    // GUI thread.
    bool SelectDevice(bool forceChoice, bool firmwareMode);
    bool ConnectToSelectedDevice(bool firmwareMode);
    bool FetchAllFiles();
    void Disconnect(bool quiet);
    // Queues the wizard's sender for the open link; false when nothing was
    // queued (no device connected, or the queue refused it).
    bool UpdateFirmware(FirmwareWizard* wizard);
    void ResetSelection();
    bool IsSelectedDeviceInFirmwareMode() const;
    std::string GetSelectedDeviceName() const;
    void RememberSerialPort(const DeviceInfo& device);
    bool IsConnected() const { return m_connected; }
    // Queues one action for the worker; false when the queue refuses it.
    bool PostAction(Action action);
    // Every report carries the number of the action it answers. A report of
    // an action posted before the last one (a late answer to a request the
    // user cancelled) is not current, and must not end a later dialog.
    bool IsCurrentReport(const wxThreadEvent& event) const;

    static void LogParameters();

    // Worker thread (DeviceCommOwner).
    bool IsAborted() const override { return m_abort; }
    void ReportProgress(const wxString& text, int value, int range) override;
    std::string GetSerialPort() const override { return m_serialPort; }
    bool EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode) override;

    bool EstablishSelectedConnection(bool firmwareMode);
    bool AutoReconnect(bool firmwareMode);
    bool ReadDeviceMemory(bool useBlockRead, int block, int length, std::string& output, bool* failed,
                          const wxString& label, int low, int high, bool showHeader);
    static bool VerifyChecksum(const unsigned char* data, int size, unsigned char check);
    static bool ParseDumpData(std::string& reply, int position, int count);
    bool DoFetchAllFiles(bool* failed);

    int CommThreadGuts();

protected:
    wxThread::ExitCode Entry() override;

private:
    void QueueReport(int id, const wxString& text = wxString());
    std::string SelectedName() const;

    DeviceProtocolHost* m_ui;
    DeviceComm* m_devComm;
    FirmwareWizard* m_fww;
    wxMessageQueue<Action> actionQ;
    DeviceList m_devices;
    // Written by the GUI thread, read by the worker while it runs a connect
    // or an upload (also one the user has already cancelled); the element
    // it points at changes only during a scan, on the worker.
    std::atomic<DeviceInfo*> m_selectedDevice;
    int m_selection;
    std::string m_serialPort;
    std::atomic<bool> m_connected;
    std::atomic<bool> m_abort;
    DeviceComm::TransportFactory m_makeTransports;
    std::atomic<unsigned> m_posted;   // actions posted (GUI thread)
    std::atomic<unsigned> m_taken;    // actions taken (worker)
    bool m_threadRunning;
};
