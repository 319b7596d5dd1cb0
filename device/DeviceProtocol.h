#pragma once

// The one object through which the program talks to the instrument. A worker
// thread does all device input and output; the GUI thread asks it for work
// through a queue of actions and waits in the host's modal progress dialog
// while the worker runs, reporting back with thread events to the host.
//
// The worker owns the device link, logs in to the instrument's console,
// reads its memory (block reads with a check byte, or text dumps) and writes
// every stored test as a data file into the "Workspace" folder.

#include "BootLoaderWrite.h"
#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "DeviceInfo.h"
#include "DeviceList.h"
#include "DeviceProtocolHost.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/msgqueue.h>
#include <wx/string.h>
#include <wx/thread.h>

class DeviceClock;
class FirmwareTransfer;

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

    // One request as the worker takes it. What the worker needs of the GUI
    // thread's selection and settings comes with it: a connect and an upload
    // carry a copy of the selected device, a scan the remembered serial
    // port, an upload the data folder fixed when it was posted. A firmware
    // update does not carry its transfer: the worker calls back the one in
    // m_fww, which the GUI thread set before it posted the action.
    struct Request
    {
        Action action = SHUTDOWN_THREAD;
        unsigned number = 0;               // 1 for the first request posted
        DeviceInfo device{0, 0};           // CONNECT, CONNECT_FW, FETCH_ALL_FILES
        std::string serialPort;            // FIND_DEVICES, FIND_DEVICES_FW
        std::string folder;                // FETCH_ALL_FILES, UTF-8
    };

    // Starts the worker. makeTransports, when given, replaces the link's
    // standard transports (other platforms, tests); clock, when given, is
    // where the link takes its time from (not owned; it must outlive this
    // object).
    explicit DeviceProtocol(DeviceProtocolHost* ui,
                            const DeviceComm::TransportFactory& makeTransports = DeviceComm::TransportFactory(),
                            DeviceClock* clock = nullptr);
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
    // Queues the transfer for the open link; false when nothing was queued
    // (no device connected, an earlier transfer is still queued or running,
    // or the queue refused it). The transfer must stay alive until its
    // SendFiles has returned on the worker.
    bool UpdateFirmware(FirmwareTransfer* transfer);
    // A firmware transfer is queued or running: the instrument is being
    // written, and no other transfer may start.
    bool IsUpdatePending() const { return m_fww != nullptr; }
    void ResetSelection();
    bool IsSelectedDeviceInFirmwareMode() const;
    std::string GetSelectedDeviceName() const;
    void RememberSerialPort(const DeviceInfo& device);
    bool IsConnected() const { return m_connected; }
    // Queues one action for the worker, with what it needs of the GUI
    // thread's state; false when the queue refuses it.
    bool PostAction(Action action);
    // Cancels the request posted last: the worker skips it when it has not
    // started it yet, and otherwise stops it at its next look, within
    // DeviceClock::STOP_POLL_MS of waiting. Neither an earlier request nor a
    // later one is affected: a Cancel never ends a firmware transfer that the
    // worker is still running.
    void CancelRequest();
    // The boot loader a firmware transfer writes through this protocol's
    // link: its records still to be answered (until they are, nothing but a
    // failed link ends the transfer, and the destructor waits for them), its
    // failed tries, and how one that was cut short ended.
    BootLoaderWrite& GetBootLoader() { return m_bootLoader; }
    const BootLoaderWrite& GetBootLoader() const { return m_bootLoader; }
    // GUI thread, when the program is about to end: true when it may end
    // now. Every request then stops at its next look and no boot loader
    // begins any more, so that the destructor waits for none. False while a
    // boot loader is being written: it is written to its end, and the rest
    // of its update stops there.
    bool PrepareToClose();
    // After FetchAllFiles: the tests the upload could not save, one line
    // each naming the test and why; empty when all were saved. After a
    // Cancel or a failure it holds what the worker had found by then; the
    // rest comes with THREAD_EVENT_NOT_SAVED.
    std::vector<std::string> GetUnsavedTests() const { return m_unsavedOfUpload; }
    // GUI thread: the tests that the upload request of that number could
    // not save, once; empty when they were taken already (or all saved).
    std::vector<std::string> TakeUnsavedTests(unsigned request);
    // Every report carries the number of the action it answers. A report of
    // an action posted before the last one (a late answer to a request the
    // user cancelled) is not current, and must not end a later dialog.
    bool IsCurrentReport(const wxThreadEvent& event) const;

    static void LogParameters();

    // Worker thread (DeviceCommOwner): the request the worker runs was
    // cancelled, or the object is going away; never while a boot loader is
    // being written.
    bool IsAborted() const override;
    void ReportProgress(const wxString& text, int value, int range) override;
    std::string GetSerialPort() const override { return m_scanSerialPort; }
    bool EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode) override;

    bool EstablishSelectedConnection(bool firmwareMode);
    // Closes the link and connects to the device again, trying again a
    // short pause apart until connect2_timeout has passed; every try and
    // pause ends at the user's Cancel. False when no try succeeded.
    bool AutoReconnect(bool firmwareMode);
    bool ReadDeviceMemory(bool useBlockRead, int block, int length, std::string& output, bool* failed,
                          const wxString& label, int low, int high, bool showHeader);
    // How long a memory command waits for its reply before the link is
    // re-connected and the command sent again (30 s unless set).
    void SetMemoryReadTimeout(int ms) { m_memoryReadTimeoutMs = ms; }
    static bool VerifyChecksum(const unsigned char* data, int size, unsigned char check);
    static bool ParseDumpData(std::string& reply, int position, int count);
    // Sends "rb" alone and reads the console's answer up to its prompt,
    // which tells whether it knows block reads. False when the link failed
    // and could not be re-connected, or on the user's Cancel.
    bool ProbeBlockRead(std::string& reply);
    bool DoFetchAllFiles(bool* failed);

    int CommThreadGuts();

protected:
    wxThread::ExitCode Entry() override;

private:
    // How a request of the GUI thread ended.
    enum class RequestEnd
    {
        NotPosted,   // the queue refused the action
        Cancelled,   // the user's Cancel or a failure report
        Reported     // the worker's THREAD_EVENT_DONE
    };
    // The one sequence of every request of the GUI thread: the progress
    // dialog prepared with title and status, one action posted, the dialog
    // run modally until the worker's report or the user's Cancel ends it; a
    // Cancel cancels the request and asks for a quiet disconnect. operation
    // and actionName name the request in the log.
    RequestEnd PostAndWait(Action action, const wxString& title, const wxString& status, const char* operation,
                           const char* actionName);
    bool PostRequest(Request request);
    // Cancels the requests posted from first on: those of one progress
    // dialog.
    void CancelRequestsFrom(unsigned first);
    bool IsCancelled(unsigned request) const;
    // Runs one request on the worker; sets failed when the device stopped
    // responding. False when the worker is to end.
    bool RunRequest(const Request& request, bool& failed);
    void ReportDone();
    // Whether a connect request brought a device (type 0: none selected).
    bool HasLinkDevice() const;
    std::string SelectedName() const;
    // The learned properties and id of the device the worker connected to,
    // into the selected record of the list (GUI thread).
    void TakeOverLearnedDevice();
    // One stored test's data file, under a name no other test of this
    // upload has; a test that cannot be saved is noted for the user.
    void SaveTest(const std::string& record, int index);
    // How an upload ends, however it ends: the names it gave are put on the
    // disk, and the tests it could not save are handed to the GUI thread
    // before any report goes.
    void EndUpload();
    void SyncUploadFolder();

    DeviceProtocolHost* m_ui;
    std::unique_ptr<DeviceComm> m_devComm;   // the worker's
    // The transfer the next UPDATE_FIRMWARE calls back; not owned. Written
    // by UpdateFirmware on the GUI thread, only while it is null, before it
    // posts the action; cleared by the worker once the transfer has
    // returned. So a second update never takes the place of one still
    // queued or running.
    std::atomic<FirmwareTransfer*> m_fww;
    wxMessageQueue<Request> actionQ;
    DeviceList m_devices;
    // GUI thread only: the chosen element of m_devices.
    DeviceInfo* m_selectedDevice;
    int m_selection;
    std::string m_serialPort;
    std::atomic<bool> m_connected;
    DeviceComm::TransportFactory m_makeTransports;
    DeviceClock* m_clock;
    std::atomic<unsigned> m_posted;          // requests posted (GUI thread)
    std::atomic<unsigned> m_taken;           // the request the worker runs
    std::atomic<bool> m_shuttingDown;        // every request is cancelled
    std::atomic<int> m_memoryReadTimeoutMs;
    // Kept by the running firmware transfer (see FirmwareTransfer).
    BootLoaderWrite m_bootLoader;
    // The requests cancelled, as ranges of numbers (first, last), oldest
    // first; those the worker is through with are dropped.
    mutable std::mutex m_cancelMutex;
    std::vector<std::pair<unsigned, unsigned>> m_cancelled;
    bool m_threadRunning;

    // Worker thread only: the device the link has open (a copy of the
    // selection that a connect request brought), the remembered port of the
    // running scan, the folder and names of the running upload.
    DeviceInfo m_linkDevice;
    std::string m_scanSerialPort;
    wxString m_uploadFolder;
    std::vector<wxString> m_uploadNames;
    // The tests written by the running upload (as the user knows each, and
    // its file's name), and their folder.
    std::vector<std::pair<std::string, std::string>> m_uploadWritten;
    std::string m_writtenFolder;

    // Handed from the worker to the GUI thread.
    mutable std::mutex m_resultMutex;
    DeviceInfo m_learnedDevice;
    bool m_hasLearnedDevice;
    std::vector<std::string> m_unsavedTests;
    // What each upload request that ended could not save, by its number,
    // until the GUI thread takes it.
    std::map<unsigned, std::vector<std::string>> m_unsavedHanded;
    // GUI thread: what the last upload request could not save, and the
    // request PostAndWait waited for last.
    std::vector<std::string> m_unsavedOfUpload;
    unsigned m_waited = 0;
};
