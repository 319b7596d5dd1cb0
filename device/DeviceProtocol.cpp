#include "DeviceProtocol.h"

#include "AppSettings.h"
#include "DataFileWriter.h"
#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceProtocolHost.h"
#include "FirmwareTransfer.h"
#include "HistogramDirectory.h"
#include "ProcessGlobals.h"
#include "StoredHistogram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <wx/defs.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace
{
// Every memory command waits this long for its complete reply, unless
// SetMemoryReadTimeout says otherwise.
constexpr int MEMORY_READ_TIMEOUT_MS = 30000;
constexpr int ID_READ_TIMEOUT_MS = 30000;

// The console's memory replies, for a command of L bytes (its line feed
// counted). A reply is taken only when it begins with the echo of the
// command just sent: an answer that comes late to an earlier command has
// another echo. Nothing after the data is examined.
// "rb <page>\n": the command echoed without its line feed (L - 1 bytes),
// the page's data, their check byte, one more byte: L + 129 in all.
constexpr size_t PAGE_BYTES = 128;
constexpr size_t BLOCK_REPLY_EXTRA = PAGE_BYTES + 1;  // L + this is the whole reply
// "dump 0x<address> 16\n": the command echoed with CR LF (L + 1 bytes), the
// values, two hexadecimal digits and a blank each, then an ASCII column
// padded up to the prompt: L + 73 in all.
constexpr int DUMP_VALUES = 16;
constexpr size_t DUMP_VALUE_WIDTH = 3;
constexpr size_t DUMP_REPLY_EXTRA = 73;              // L + this is the whole reply

// The answer to "id" up to its prompt: "id", CR LF, the instrument's id of
// ID_TEXT_LENGTH characters, whose last ID_DIGITS name its files.
constexpr size_t ID_REPLY_LENGTH = 14;
constexpr size_t ID_TEXT_LENGTH = 10;
constexpr size_t ID_DIGITS = 4;
// A page whose reply is bad (another command's echo, a wrong check byte,
// values that do not scan) is sent again at most this often.
constexpr int MAX_PAGE_RETRIES = 11;
// Between two tries to re-open a link that failed.
constexpr int RECONNECT_PAUSE_MS = 100;
constexpr int MAX_EMPTY_REPLIES = 10;

// Before a command is sent again, what is left of the bad reply and any
// stray bytes are read and dropped until the line has been quiet for
// DRAIN_QUIET_BURSTS times the gap that ends a burst (at most DRAIN_LIMIT_MS
// in all).
constexpr int DRAIN_QUIET_BURSTS = 2;
constexpr int DRAIN_LIMIT_MS = 2000;

// Of a console's text that ends in no prompt only the end is kept: the
// prompts are looked for there.
constexpr size_t MAX_CONSOLE_TEXT = 4096;

// A console that keeps talking without ever offering a prompt (a boot
// loader, another kind of serial device) is given up within the time a
// silent one gets: the first read, the wake-up read and every login read.
int handshake_limit_ms(int factor)
{
    return (connect1_timeout + connect2_timeout + (MAX_EMPTY_REPLIES + 1) * login_timeout) * factor;
}

// The instrument's id bytes as the start of file names: each byte one
// character (Latin-1, whatever the console's encoding), held as UTF-8;
// control characters and those that would name a folder or be refused by a
// file system become "_".
std::string id_characters(const std::string& bytes)
{
    static const char forbidden[] = "/\\:*?\"<>|";
    std::string text;
    for (char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0) || std::strchr(forbidden, c))
        {
            text += '_';
        }
        else if (byte < 0x80)
        {
            text += c;
        }
        else
        {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A stored test needs only its header and counts (5 blocks). A directory
// that claims far more blocks per test than any instrument uses is not
// believed: only the blocks the record needs are read, not megabytes.
constexpr int MAX_BLOCKS_PER_TEST = 64;
constexpr size_t MIN_BLOCKS_PER_TEST =
    (StoredHistogram::MIN_SIZE + HistogramDirectory::BLOCK_SIZE - 1) / HistogramDirectory::BLOCK_SIZE;

// The highest " (n)" a test's file name takes before the test counts as not
// saved.
constexpr int MAX_NAME_NUMBER = 100000;
// How often one name that comes and goes is tried before the next.
constexpr int MAX_TRIES_OF_A_NAME = 3;
// After Cancel or Quit, how many names a test already read finds taken as
// it tries them before it is listed as not saved: something that takes
// every name it tries would otherwise hold the ending up.
constexpr int MAX_TAKEN_AFTER_CANCEL = 10;

bool ends_with(const std::string& text, const char* tail)
{
    const std::string end(tail);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The test as the user knows it: its header up to the second comma ("Test
// 11, Jan 5 10:11:12 2013"); empty when the header has no second comma.
wxString test_title(const std::string& header)
{
    const size_t first = header.find(',');
    const size_t second = first == std::string::npos ? std::string::npos : header.find(',', first + 1);
    return second == std::string::npos ? wxString() : wxString::From8BitData(header.data(), second);
}

// A data file's path as the C library opens it.
std::string narrow_path(const wxString& path)
{
    const wxScopedCharBuffer narrow = path.fn_str();
    return narrow.length() > 0 ? std::string(narrow.data(), narrow.length()) : std::string(path.utf8_str().data());
}

// Why a test was not saved, for the user: the file's name and the reason.
std::string cannot_write(const wxString& path, const std::string& reason)
{
    return wxString::Format(_("cannot write \"%s\": %s"), wxFileName(path).GetFullName(), wxString::FromUTF8(reason))
        .utf8_str()
        .data();
}
}

DeviceProtocol::DeviceProtocol(DeviceProtocolHost* ui, const DeviceComm::TransportFactory& makeTransports,
                               DeviceClock* clock)
    : wxThreadHelper(wxTHREAD_JOINABLE),
      m_ui(ui),
      m_fww(nullptr),
      m_selectedDevice(nullptr),
      m_selection(-1),
      m_connected(false),
      m_makeTransports(makeTransports),
      m_clock(clock),
      m_posted(0),
      m_taken(0),
      m_shuttingDown(false),
      m_memoryReadTimeoutMs(MEMORY_READ_TIMEOUT_MS),
      m_threadRunning(false),
      m_linkDevice(0, 0),
      m_learnedDevice(0, 0),
      m_hasLearnedDevice(false)
{
    if (app_settings)
        m_serialPort = app_settings->GetSerialPortDevice().ToStdString();

    log_it("DeviceProtocol ctor for %p - start", static_cast<void*>(this));
    LogParameters();
    log_it("starting worker thread");

    // Joinable: the destructor waits for the worker rather than letting it
    // outlive the queue and the device list it uses.
    if (CreateThread(wxTHREAD_JOINABLE, 0) != wxTHREAD_NO_ERROR)
    {
        wxLogError("%s", _("Could not create the DeviceProtocol worker thread!"));
        return;
    }
    if (GetThread()->Run() != wxTHREAD_NO_ERROR)
    {
        wxLogError("%s", _("Could not run the DeviceProtocol worker thread!"));
        return;
    }
    m_threadRunning = true;
    log_it("DeviceProtocol ctor for %p - done", static_cast<void*>(this));
}

DeviceProtocol::~DeviceProtocol()
{
    log_it("DeviceProtocol dtor for %p - start", static_cast<void*>(this));
    Disconnect(true);
    // Whatever the worker runs or has queued stops at its next look
    // (within DeviceClock::STOP_POLL_MS), so that the program's exit does
    // not wait for a device action; the disconnect and the shutdown still run.
    // A boot loader being written is the exception: it goes on to its last
    // record, and the wait below lasts until then. One that has not begun
    // does not begin any more.
    m_bootLoader.Close();
    m_shuttingDown = true;
    if (!PostAction(SHUTDOWN_THREAD))
        log_it("Error on actionQ.Post(SHUTDOWN_THREAD) to DeviceProtocol thread");
    log_it("DeviceProtocol dtor for %p - done", static_cast<void*>(this));
    if (m_threadRunning && GetThread())
        GetThread()->Wait(wxTHREAD_WAIT_BLOCK);
    // Tests read before the program was quit that no window could list any
    // more: standard error is the place left.
    std::vector<std::string> unsaved;
    for (const auto& handed : m_unsavedHanded)
        unsaved.insert(unsaved.end(), handed.second.begin(), handed.second.end());
    const wxString heading = _("QuorChart: these tests were read from the instrument but not saved:");
    if (!unsaved.empty())
        std::fprintf(stderr, "%s\n", static_cast<const char*>(heading.mb_str()));
    for (const std::string& line : unsaved)
    {
        std::fprintf(stderr, "  %s\n", static_cast<const char*>(wxString::FromUTF8(line).mb_str()));
        log_it("Not saved: %s", line.c_str());
    }
}

bool DeviceProtocol::PostAction(Action action)
{
    Request request;
    request.action = action;
    if (action == CONNECT || action == CONNECT_FW || action == FETCH_ALL_FILES)
    {
        if (m_selectedDevice)
            request.device = *m_selectedDevice;
    }
    if (action == FIND_DEVICES || action == FIND_DEVICES_FW)
        request.serialPort = m_serialPort;
    if (action == FETCH_ALL_FILES && app_settings)
        request.folder = app_settings->GetWorkspace().utf8_str().data();
    return PostRequest(request);
}

bool DeviceProtocol::PostRequest(Request request)
{
    // Numbered before the post, in the order of posting: the worker tags
    // its reports with the number of the request it runs, never ahead of it.
    request.number = ++m_posted;
    if (actionQ.Post(request) == wxMSGQUEUE_NO_ERROR)
        return true;
    --m_posted;
    return false;
}

void DeviceProtocol::CancelRequest()
{
    CancelRequestsFrom(m_posted);
}

void DeviceProtocol::CancelRequestsFrom(unsigned first)
{
    const unsigned last = m_posted;
    if (first == 0 || first > last)
        return;
    const unsigned taken = m_taken;
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_cancelled.erase(std::remove_if(m_cancelled.begin(), m_cancelled.end(),
                                     [taken](const std::pair<unsigned, unsigned>& range) {
                                         return range.second < taken;
                                     }),
                      m_cancelled.end());
    m_cancelled.emplace_back(first, last);
}

bool DeviceProtocol::IsCancelled(unsigned request) const
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    return std::any_of(m_cancelled.begin(), m_cancelled.end(), [request](const std::pair<unsigned, unsigned>& range) {
        return range.first <= request && request <= range.second;
    });
}

bool DeviceProtocol::IsAborted() const
{
    // An instrument left with half a boot loader could not take any later
    // update: once the transfer has begun writing one, only a failed link
    // ends it.
    if (m_bootLoader.RecordsLeft() > 0)
        return false;
    return m_shuttingDown || IsCancelled(m_taken);
}

bool DeviceProtocol::PrepareToClose()
{
    // Nothing goes after a boot loader being written: the rest of its update
    // ends as a confirmed Cancel ends it, at the boot loader's last record
    // (the abort holds only from there on).
    m_shuttingDown = true;
    return m_bootLoader.Close();
}

bool DeviceProtocol::IsCurrentReport(const wxThreadEvent& event) const
{
    return event.GetPayload<unsigned>() == m_posted;
}

void DeviceProtocol::LogParameters()
{
    log_it("params: -force-serial=%d -bt-scan-mult=%d (%.2f sec) -connect1-timeout=%d -connect2-timeout=%d "
           "-login-timeout=%d",
           force_serial ? 1 : 0, bt_scan_mult, bt_scan_mult * 1.28, connect1_timeout, connect2_timeout,
           login_timeout);
}

wxThread::ExitCode DeviceProtocol::Entry()
{
    return reinterpret_cast<wxThread::ExitCode>(static_cast<wxIntPtr>(CommThreadGuts()));
}

// ---------------------------------------------------------------------------
// Reports to the GUI thread

// A report of a request the user has cancelled would end the dialog of a
// later request or show a box for something the user gave up; the GUI has
// gone on, so none is sent.

void DeviceProtocol::ReportProgress(const wxString& text, int value, int range)
{
    if (m_ui && !IsAborted())
        m_ui->ReportProgress(text, value, range, m_taken);
}

void DeviceProtocol::ReportDone()
{
    if (m_ui && !IsAborted())
        m_ui->ReportDone(m_taken);
}

bool DeviceProtocol::HasLinkDevice() const
{
    return m_linkDevice.m_type != 0;
}

std::string DeviceProtocol::SelectedName() const
{
    return HasLinkDevice() ? m_linkDevice.m_name : std::string("Quor V");
}

// ---------------------------------------------------------------------------
// The worker

int DeviceProtocol::CommThreadGuts()
{
    if (m_devComm)
        log_it("Huh?  DeviceProtocol::CommThreadGuts() finds m_devComm = %p?!", static_cast<void*>(m_devComm.get()));
    m_devComm = m_makeTransports ? std::make_unique<DeviceComm>(this, m_makeTransports)
                                 : std::make_unique<DeviceComm>(this);
    m_devComm->SetClock(m_clock);
    bool shutdown = false;

    while (!GetThread()->TestDestroy() && !shutdown)
    {
        Request request;
        wxMessageQueueError error = actionQ.Receive(request);
        if (error == wxMSGQUEUE_TIMEOUT)
        {
            log_it("Timeout waiting for DeviceProtocol action");
            continue;
        }
        if (error != wxMSGQUEUE_NO_ERROR)
        {
            log_it("DeviceProtocol thread: error on actionQ.Receive() = %d!", static_cast<int>(error));
            // The user is told of the instrument, which no request reaches now.
            if (m_ui)
                m_ui->ReportStoppedResponding(wxString::FromUTF8(SelectedName()), m_taken);
            m_devComm.reset();
            return 8;
        }

        m_taken = request.number;
        bool failed = false;
        shutdown = !RunRequest(request, failed);

        if (failed)
        {
            // Closed before the report goes out, so that the GUI thread,
            // woken by it, never finds the failed link still "connected".
            m_connected = false;
            m_devComm->CloseDevice(true);
            if (m_ui && !IsAborted())
                m_ui->ReportStoppedResponding(wxString::FromUTF8(SelectedName()), m_taken);
        }
    }

    m_devComm.reset();
    return 0;
}

bool DeviceProtocol::RunRequest(const Request& request, bool& failed)
{
    const Action action = request.action;
    const bool cancellable =
        action == FIND_DEVICES || action == FIND_DEVICES_FW || action == CONNECT || action == CONNECT_FW ||
        action == FETCH_ALL_FILES;
    if (cancellable && IsAborted())
    {
        // The user's Cancel came before the worker took the request.
        log_it("DeviceProtocol thread: action %d was cancelled before it started", static_cast<int>(action));
        return true;
    }

    switch (action)
    {
    case FIND_DEVICES:
    case FIND_DEVICES_FW:
    {
        m_scanSerialPort = request.serialPort;
        int result = m_devComm->FindDevices(m_devices, action == FIND_DEVICES_FW);
        if (result != SCAN_NONE_FOUND)
            ReportDone();
        else if (m_ui && !IsAborted())
            m_ui->ReportNoDevices(m_taken);
        break;
    }
    case CONNECT:
    case CONNECT_FW:
        if (!m_connected)
            m_linkDevice = request.device;
        if (EstablishSelectedConnection(action == CONNECT_FW))
        {
            if (IsAborted())
            {
                // Cancelled while it connected: the request ends with the
                // link closed, as the user expects of a Cancel.
                m_devComm->CloseDevice(true);
                m_connected = false;
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_resultMutex);
                m_learnedDevice = m_linkDevice;
                m_hasLearnedDevice = true;
            }
            ReportDone();
        }
        else if (m_ui && !IsAborted())
        {
            m_ui->ReportCannotConnect(wxString::FromUTF8(SelectedName()), m_taken);
        }
        break;
    case DISCONNECT:
    case DISCONNECT_QUIET:
        m_devComm->CloseDevice(action == DISCONNECT_QUIET);
        m_connected = false;
        break;
    case SHUTDOWN_THREAD:
        return false;
    case FETCH_ALL_FILES:
        m_uploadFolder = wxString::FromUTF8(request.folder);
        DoFetchAllFiles(&failed);
        EndUpload();
        if (!failed)
        {
            {
                // What the upload learnt ("rb") serves the next one.
                std::lock_guard<std::mutex> lock(m_resultMutex);
                m_learnedDevice = m_linkDevice;
                m_hasLearnedDevice = HasLinkDevice();
            }
            ReportDone();
        }
        break;
    case UPDATE_FIRMWARE:
        if (FirmwareTransfer* transfer = m_fww)
        {
            log_it("DeviceProtocol thread: About to call back to FirmwareWizard::SendFiles()");
            if (debug_level != 0)
                log_it("Logging switched to file-only");
            log_file_only = true;
            m_bootLoader.StartTransfer();
            transfer->SendFiles(m_devComm.get(), m_bootLoader);
            m_fww = nullptr;
            log_file_only = false;
            if (debug_level != 0)
                log_it("Logging to window re-enabled");
        }
        else
        {
            log_it("DeviceProtocol thread: m_fww = 0!!");
        }
        m_devComm->CloseDevice(true);
        m_connected = false;
        break;
    default:
        log_it("DeviceProtocol thread: Unknown action %d!", static_cast<int>(action));
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Requests of the GUI thread

bool DeviceProtocol::SelectDevice(bool forceChoice, bool firmwareMode)
{
    if (!forceChoice && m_selection >= 0)
        return true;

    for (;;)
    {
        m_selection = -1;
        m_selectedDevice = nullptr;
        if (PostAndWait(firmwareMode ? FIND_DEVICES_FW : FIND_DEVICES, _("Looking for Quor V Devices"),
                        _("Starting scan process..."), "SelectDevice", "FIND_DEVICES") != RequestEnd::Reported)
            return false;
        if (m_devices.IsEmpty())
            return false;
        m_selection = m_devices.GetAutoSelection();
        if (!forceChoice && m_selection >= 0)
            break;

        m_selection = -1;
        int choice = m_ui ? m_ui->DoUserDeviceSelection(m_devices) : DEVICE_CHOICE_CANCELLED;
        if (choice == DEVICE_CHOICE_CANCELLED)
            return false;
        if (choice == DEVICE_CHOICE_SCAN_AGAIN)
            continue;
        if (choice < 0 || static_cast<unsigned>(choice) >= m_devices.Count())
            return false;
        m_selection = choice;
        break;
    }

    DeviceInfo& device = m_devices.Item(static_cast<unsigned>(m_selection));
    m_selectedDevice = &device;
    if (device.m_type == DEVICE_TYPE_SERIAL)
        RememberSerialPort(device);
    return true;
}

bool DeviceProtocol::ConnectToSelectedDevice(bool firmwareMode)
{
    if (m_connected)
        return true;
    DeviceInfo* device = m_selectedDevice;
    if (m_selection < 0 || !device)
    {
        wxLogError("%s", _("ConnectToSelectedDevice: No device is selected!"));
        return false;
    }
    if (PostAndWait(firmwareMode ? CONNECT_FW : CONNECT,
                    wxString::Format(_("Connecting to %s"), wxString::FromUTF8(device->m_name)), _("Starting..."),
                    "ConnectToSelectedDevice", "CONNECT") != RequestEnd::Reported)
        return false;
    TakeOverLearnedDevice();
    return m_connected;
}

bool DeviceProtocol::FetchAllFiles()
{
    m_unsavedOfUpload.clear();
    if (!ConnectToSelectedDevice(false))
        return false;
    const RequestEnd end =
        PostAndWait(FETCH_ALL_FILES, _("Fetching all files"), _("Starting..."), "FetchAllFiles", "FETCH_ALL_FILES");
    if (end == RequestEnd::NotPosted)
        return false;
    // A test it could not save makes it no success (the caller tells the
    // user which). After a Cancel the worker may still be saving the tests
    // already read: what it could not save then comes with its report.
    m_unsavedOfUpload = TakeUnsavedTests(m_waited);
    if (end != RequestEnd::Reported)
        return false;
    TakeOverLearnedDevice();
    return m_unsavedOfUpload.empty();
}

std::vector<std::string> DeviceProtocol::TakeUnsavedTests(unsigned request)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    std::vector<std::string> unsaved;
    const auto handed = m_unsavedHanded.find(request);
    if (handed == m_unsavedHanded.end())
        return unsaved;
    unsaved.swap(handed->second);
    m_unsavedHanded.erase(handed);
    return unsaved;
}

DeviceProtocol::RequestEnd DeviceProtocol::PostAndWait(Action action, const wxString& title, const wxString& status,
                                                       const char* operation, const char* actionName)
{
    if (m_ui)
        m_ui->StartProgress(title, status);
    if (!PostAction(action))
    {
        log_it("Error on actionQ.Post(%s) to DeviceProtocol thread", actionName);
        return RequestEnd::NotPosted;
    }
    const unsigned request = m_posted;
    m_waited = request;
    const int result = m_ui ? m_ui->RunProgressDialog() : wxID_CANCEL;
    log_it("%s(): RunProgressDialog() returned %d (OK = %d, CANCEL = %d)", operation, result, wxID_OK, wxID_CANCEL);
    if (result != wxID_CANCEL)
        return RequestEnd::Reported;
    // The user's Cancel, or a failure report: the worker drops the request
    // at its next look, and the device is let go. A firmware transfer that
    // the worker still runs from before is not this dialog's to end.
    CancelRequestsFrom(request);
    Disconnect(true);
    return RequestEnd::Cancelled;
}

void DeviceProtocol::TakeOverLearnedDevice()
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (!m_hasLearnedDevice)
        return;
    m_hasLearnedDevice = false;
    if (m_selectedDevice && m_selectedDevice->m_name == m_learnedDevice.m_name &&
        m_selectedDevice->m_type == m_learnedDevice.m_type)
    {
        m_selectedDevice->m_properties = m_learnedDevice.m_properties;
        m_selectedDevice->m_derivedId = m_learnedDevice.m_derivedId;
    }
}

void DeviceProtocol::Disconnect(bool quiet)
{
    if (!m_connected)
        return;
    if (!PostAction(quiet ? DISCONNECT_QUIET : DISCONNECT))
        log_it("Error on actionQ.Post(DISCONNECT) to DeviceProtocol thread");
}

bool DeviceProtocol::UpdateFirmware(FirmwareTransfer* transfer)
{
    if (!m_connected || !transfer)
        return false;
    // The worker calls back the one transfer in m_fww: one still queued or
    // running keeps its place, and this one is refused.
    FirmwareTransfer* none = nullptr;
    if (!m_fww.compare_exchange_strong(none, transfer))
    {
        log_it("DeviceProtocol: an update is still queued or running; the new one is refused");
        return false;
    }
    if (PostAction(UPDATE_FIRMWARE))
        return true;
    log_it("Error on actionQ.Post(UPDATE_FIRMWARE) to DeviceProtocol thread");
    m_fww = nullptr;
    return false;
}

void DeviceProtocol::ResetSelection()
{
    Disconnect(true);
    m_selection = -1;
    m_selectedDevice = nullptr;
}

void DeviceProtocol::RememberSerialPort(const DeviceInfo& device)
{
    m_serialPort = device.m_name;
    if (app_settings)
        app_settings->SetSerialPortDevice(wxString::FromUTF8(device.m_name));
}

bool DeviceProtocol::IsSelectedDeviceInFirmwareMode() const
{
    const DeviceInfo* device = m_selectedDevice;
    if (!device)
        return false;
    auto found = device->m_properties.find("firmware-mode");
    return found != device->m_properties.end() && found->second == "yes";
}

std::string DeviceProtocol::GetSelectedDeviceName() const
{
    const DeviceInfo* device = m_selectedDevice;
    return device ? device->m_description : std::string(_("(none)").utf8_str().data());
}

// ---------------------------------------------------------------------------
// Connecting and logging in (worker thread)

bool DeviceProtocol::EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode)
{
    const bool report = pass == 0;
    if (report)
        ReportProgress(_("\nOpening connection"), 10, 100);
    if (!link.OpenDevice(device))
        return false;
    if (report && !firmwareMode)
        ReportProgress(_("\nChecking for invitation"), 20, 100);

    const int factor = pass == 0 ? 1 : pass;
    std::string reply;
    if (!link.ReadData(connect1_timeout * factor, reply, -1, nullptr))
    {
        link.CloseDevice(false);
        return false;
    }

    if (reply.empty() && (pass != 1 || firmwareMode))
    {
        log_it("Nothing received on connect; sending %s", firmwareMode ? "S0" : "newline");
        if (report)
            ReportProgress(_("\nProbing for Quor V"), 30, 100);
        link.WriteData(firmwareMode ? "S0\n\n" : "\n");
        if (report)
            ReportProgress(_("\nAwaiting response to probe"), 40, 100);
        if (!link.ReadData(connect2_timeout * factor, reply, -1, nullptr))
        {
            link.CloseDevice(false);
            return false;
        }
    }

    bool toRead = reply.empty();
    int emptyReplies = 0;
    int loginsSent = 0;
    int passwordsSent = 0;
    bool firmwareFound = false;
    DeviceClock& clock = link.GetClock();
    const DeviceClock::TimePoint giveUp = clock.Now() + std::chrono::milliseconds(handshake_limit_ms(factor));

    while (!IsAborted())
    {
        if (toRead)
        {
            if (!link.ReadData(login_timeout * factor, reply, -1, nullptr))
            {
                link.CloseDevice(false);
                return false;
            }
            toRead = true;
        }

        if (reply.empty())
        {
            log_it("No response (#%d) in EstablishConnection()", emptyReplies + 1);
            if (pass != 0 || ++emptyReplies > MAX_EMPTY_REPLIES)
            {
                link.CloseDevice(true);
                return false;
            }
            toRead = true;
            continue;
        }
        emptyReplies = 0;
        if (clock.MillisecondsUntil(giveUp) == 0)
        {
            // Talk without a prompt for as long as silence is borne.
            log_it("No prompt within %d ms in EstablishConnection() - giving up", handshake_limit_ms(factor));
            link.CloseDevice(true);
            return false;
        }

        if (firmwareMode && reply.find("illegal character was received in an S-record") != std::string::npos)
        {
            log_it("Found a probable Quor V in firmware-update mode");
            device.m_properties["firmware-mode"] = "yes";
            firmwareFound = true;
            break;
        }
        if (ends_with(reply, "Login: ") || ends_with(reply, "login please: "))
        {
            log_it("Sending login.");
            ++loginsSent;
            if (report)
                ReportProgress(_("\nSending login"), 70, 100);
            link.WriteData("quor\n");
            device.m_properties["firmware-mode"] = "no";
            toRead = true;
            continue;
        }
        if (ends_with(reply, "Password: "))
        {
            log_it("Sending password.");
            ++passwordsSent;
            if (report)
                ReportProgress(_("\nSending password"), loginsSent > 0 ? 90 : 60, 100);
            link.WriteData("vexil\n");
            device.m_properties["firmware-mode"] = "no";
            toRead = true;
            continue;
        }
        if (ends_with(reply, "\r\n>"))
        {
            log_it("Successfully logged in (sent login: %d; sent password: %d).", loginsSent, passwordsSent);
            device.m_properties["firmware-mode"] = "no";
            break;
        }

        // Out of step: let the console finish what it is saying, then test
        // the longer text, or nudge it with the login name when it is quiet.
        if (!clock.Pause(300, [this] { return IsAborted(); }))
            break;
        log_it("Looks like something is hosed (\"%s\" = %d) - trying to re-sync...", reply.c_str(),
               static_cast<int>(reply.size()));
        if (report)
            ReportProgress(_("\nTrying to re-sync..."), 50, 100);
        std::string more;
        if (!link.ReadData(login_timeout * factor, more, -1, nullptr))
        {
            link.CloseDevice(false);
            return false;
        }
        if (more.empty())
        {
            link.WriteData("quor\n");
            toRead = true;
        }
        else
        {
            reply += more;
            if (reply.size() > MAX_CONSOLE_TEXT)
                reply.erase(0, reply.size() - MAX_CONSOLE_TEXT);
            toRead = false;
        }
    }

    if (IsAborted())
    {
        link.CloseDevice(false);
        return false;
    }
    if (firmwareFound)
    {
        log_it("Device is in firmware-update mode - not fetching id");
        return true;
    }

    if (device.m_derivedId.empty() || device.m_derivedId == "QuorV")
    {
        link.WriteData("id\n");
        if (!link.ReadData(ID_READ_TIMEOUT_MS, reply, -1, "\r\n>"))
        {
            link.CloseDevice(false);
            return false;
        }
        if (reply.size() == ID_REPLY_LENGTH)
        {
            device.m_derivedId = "QuorV-" + id_characters(reply.substr(ID_REPLY_LENGTH - ID_DIGITS));
            log_it("Device reports id \"%s\", from which we derive \"%s\"",
                   reply.substr(ID_REPLY_LENGTH - ID_TEXT_LENGTH).c_str(),
                   device.m_derivedId.c_str());
        }
        else if (reply == "id?")
        {
            log_it("Device doesn't support id command");
        }
        else
        {
            log_it("Device response to id command is \"%s\" - huh?", reply.c_str());
        }
        return true;
    }

    log_it("Not querying device for id because we already have \"%s\"", device.m_derivedId.c_str());
    return true;
}

bool DeviceProtocol::EstablishSelectedConnection(bool firmwareMode)
{
    if (m_connected)
        return true;
    if (!HasLinkDevice())
    {
        wxLogError("%s", _("Oops, DeviceProtocol::EstablishConnection() reached with no selected device!"));
        return false;
    }
    if (!EstablishConnection(m_linkDevice, *m_devComm, 0, firmwareMode))
        return false;
    m_connected = true;
    ResetHistogramDirectory();
    return true;
}

bool DeviceProtocol::AutoReconnect(bool firmwareMode)
{
    log_it("Attempting to re-connect automatically - closing device");
    m_devComm->CloseDevice(true);
    m_connected = false;
    // A port that went away with the line (a USB adapter, a Bluetooth serial
    // port) comes back a moment later: the re-open is tried again, a pause
    // apart, for as long as a connect gives a device to answer.
    DeviceClock& clock = m_devComm->GetClock();
    const DeviceClock::TimePoint giveUp = clock.Now() + std::chrono::milliseconds(connect2_timeout);
    for (int attempt = 1; HasLinkDevice() && !IsAborted(); ++attempt)
    {
        log_it("Attempting to re-connect automatically - opening device");
        // The same handshake as a fresh connection, but the directory walk of
        // a running upload keeps its place: starting it over would write the
        // earlier tests again and lose the count of stored tests.
        if (EstablishConnection(m_linkDevice, *m_devComm, 0, firmwareMode))
        {
            m_connected = true;
            log_it("Automatic re-connect succeeded!  :-)");
            return true;
        }
        const int left = clock.MillisecondsUntil(giveUp);
        if (left == 0)
            break;
        log_it("Re-connect %d failed - trying again for up to %d ms", attempt, left);
        if (!clock.Pause(std::min(left, RECONNECT_PAUSE_MS), [this] { return IsAborted(); }))
            break;
    }
    log_it("Failed to re-connect automatically");
    return false;
}

// ---------------------------------------------------------------------------
// Memory reads and the upload (worker thread)

bool DeviceProtocol::VerifyChecksum(const unsigned char* data, int size, unsigned char check)
{
    unsigned sum = 0;
    for (int i = 0; i < size; ++i)
        sum += data[i];
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (check != expected)
    {
        log_it("Uh oh, checksum of %d bytes doesn't match: 0x%x vs 0x%x", size, check, expected);
        return false;
    }
    if (debug_level > 10)
        log_it("Checksum 0x%x of %d bytes is correct", check, size);
    return true;
}

bool DeviceProtocol::ParseDumpData(std::string& reply, int position, int count)
{
    // A line of `count` values, each exactly two hexadecimal digits, one
    // blank between two values (and possibly one before the first), and no
    // further digit right after the last: anything else (a line shifted by
    // a stray byte, longer numbers, "0x", too few values, a short reply) is
    // a failed read. What follows the values is not examined.
    if (position < 0 || count < 0)
        return false;
    const size_t first = static_cast<size_t>(position) +
                         (static_cast<size_t>(position) < reply.size() && reply[position] == ' ' ? 1 : 0);
    auto fail = [&](int index) {
        log_it("Uh oh, dump data scan error at byte %d in %s", index,
               static_cast<size_t>(position) < reply.size() ? reply.c_str() + position : "");
        return false;
    };
    for (int i = 0; i < count; ++i)
    {
        const size_t at = first + DUMP_VALUE_WIDTH * static_cast<size_t>(i);
        if (at + 2 > reply.size() || !is_hex_digit(reply[at]) || !is_hex_digit(reply[at + 1]))
            return fail(i);
        const bool last = i == count - 1;
        if (!last && (at + 2 >= reply.size() || reply[at + 2] != ' '))
            return fail(i);
        if (last && at + 2 < reply.size() && is_hex_digit(reply[at + 2]))
            return fail(i);
    }
    for (int i = 0; i < count; ++i)
    {
        const size_t at = first + DUMP_VALUE_WIDTH * static_cast<size_t>(i);
        reply[static_cast<size_t>(position) + static_cast<size_t>(i)] =
            static_cast<char>(hex_value(reply[at]) * 16 + hex_value(reply[at + 1]));
    }
    return true;
}

bool DeviceProtocol::ReadDeviceMemory(bool useBlockRead, int block, int length, std::string& output, bool* failed,
                                      const wxString& label, int low, int high, bool showHeader)
{
    bool localFailed = true;
    bool& fail = failed ? *failed : localFailed;
    fail = true;
    output.clear();
    if (length < 0 || block < 0)
        return false;
    output.reserve(static_cast<size_t>(length));
    // 64-bit: no address of a block a directory can name wraps.
    uint64_t page = BlockToPageAddress(static_cast<uint32_t>(block));
    unsigned offset = 0;
    int retries = 0;
    wxString status = label;
    ReportProgress(status, low, 100);

    while (output.size() < static_cast<size_t>(length) && !IsAborted())
    {
        while (offset >= PAGE_BYTES)
        {
            page += 1;
            offset -= PAGE_BYTES;
        }

        char command[64];
        size_t expected;
        if (useBlockRead)
        {
            std::snprintf(command, sizeof command, "rb %llu\n", static_cast<unsigned long long>(page));
            expected = std::strlen(command) + BLOCK_REPLY_EXTRA;
            if (debug_level >= 3)
                log_it("Reading block %llu", static_cast<unsigned long long>(page));
        }
        else
        {
            const uint64_t address = page * PAGE_BYTES + offset;
            std::snprintf(command, sizeof command, "dump 0x%llx %d\n", static_cast<unsigned long long>(address),
                          DUMP_VALUES);
            expected = std::strlen(command) + DUMP_REPLY_EXTRA;
            if (debug_level >= 3)
                log_it("Reading block %llu (0x%x) + 0x%x = 0x%llx", static_cast<unsigned long long>(page), offset,
                       offset, static_cast<unsigned long long>(address));
        }
        const size_t commandLength = std::strlen(command);

        // Whatever has come unasked since the last reply is no part of this
        // command's reply.
        m_devComm->DrainInput(0, 0);
        if (!m_devComm->WriteData(command))
        {
            if (IsAborted() || !AutoReconnect(false))
                break;
            continue;
        }
        std::string reply;
        if (!m_devComm->ReadData(m_memoryReadTimeoutMs, reply, static_cast<int>(expected), nullptr) ||
            reply.size() < expected)
        {
            if (IsAborted() || !AutoReconnect(false))
                break;
            continue;
        }

        // The console echoes the command before its data: without its line
        // feed before a page, with CR LF before a dump line. A reply with
        // another echo answers an earlier command that came late (or is no
        // reply at all): taken, it would give that command's data for this
        // one's.
        const std::string sent(command, commandLength - 1);
        const std::string echo = useBlockRead ? sent : sent + "\r\n";
        const size_t dataAt = echo.size();
        const char* data = reply.data() + dataAt;
        const size_t n = useBlockRead ? PAGE_BYTES : DUMP_VALUES;
        bool good = reply.compare(0, echo.size(), echo) == 0;
        if (!good)
        {
            log_it("Reply to \"%s\" begins with another echo - not taken", sent.c_str());
        }
        else if (useBlockRead)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(data);
            good = VerifyChecksum(bytes, static_cast<int>(PAGE_BYTES), bytes[PAGE_BYTES]);
        }
        else
        {
            good = ParseDumpData(reply, static_cast<int>(dataAt), DUMP_VALUES);
        }
        if (!good)
        {
            if (retries >= MAX_PAGE_RETRIES)
            {
                log_it("Too many retries (%d) on %s block %llu without success - giving up!", MAX_PAGE_RETRIES,
                       useBlockRead ? "rb" : "dump", static_cast<unsigned long long>(page));
                return false;
            }
            ++retries;
            log_it("Retrying %s block %llu (retry %d)", useBlockRead ? "rb" : "dump",
                   static_cast<unsigned long long>(page), retries);
            // What is left of the bad reply, and any stray bytes, must not
            // start the next one.
            m_devComm->DrainInput(DRAIN_QUIET_BURSTS * m_devComm->GetClock().BurstQuietMs(), DRAIN_LIMIT_MS);
            continue;
        }
        retries = 0;

        offset += static_cast<unsigned>(n);
        output.append(data, n);

        if (showHeader && output.size() >= StoredHistogram::HEADER_SIZE)
        {
            showHeader = false;
            const wxString title = test_title(output.substr(0, StoredHistogram::HEADER_SIZE));
            if (!title.empty())
                status = label + ": " + title;
        }

        const long long done = static_cast<long long>(output.size()) * (high - low) / length;
        ReportProgress(status, low + static_cast<int>(done), 100);
    }

    // A cancel ends the read early with failed false and a short output,
    // which the caller must not use; a re-connect that failed (not one the
    // user cancelled) is a device that stopped responding.
    if (output.size() < static_cast<size_t>(length) && !IsAborted())
        return false;
    fail = false;
    return true;
}

bool DeviceProtocol::ProbeBlockRead(std::string& reply)
{
    // A link that fails on the way is re-connected and the probe sent
    // again, as every memory read is.
    for (;;)
    {
        if (m_devComm->WriteData("rb\n") && m_devComm->ReadData(m_memoryReadTimeoutMs, reply, -1, "\r\n>"))
            return true;
        if (IsAborted() || !AutoReconnect(false))
            return false;
    }
}

bool DeviceProtocol::DoFetchAllFiles(bool* failed)
{
    bool localFailed = true;
    bool& fail = failed ? *failed : localFailed;
    fail = true;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_unsavedTests.clear();
    }
    m_uploadNames.clear();
    m_uploadWritten.clear();
    m_writtenFolder.clear();
    // The worker's own copy of the device: the GUI thread's selection may
    // change while a cancelled upload still ends its step.
    if (!HasLinkDevice())
        return false;
    DeviceInfo& device = m_linkDevice;

    bool useBlockRead = true;
    const std::string rb = device.m_properties["rb"];
    if (rb == "no")
    {
        useBlockRead = false;
    }
    else if (rb != "yes")
    {
        std::string reply;
        const bool answered = ProbeBlockRead(reply);
        if (IsAborted())
        {
            fail = false;
            return false;
        }
        if (!answered)
            return false;
        if (ends_with(reply, "rb?") || no_rb)
        {
            device.m_properties["rb"] = "no";
            useBlockRead = false;
        }
        else
        {
            device.m_properties["rb"] = "yes";
        }
        log_it("The rb command %s supported", useBlockRead ? "IS" : "is NOT");
    }

    log_it("Getting file header");
    std::string directoryBytes;
    if (!ReadDeviceMemory(useBlockRead, 0, static_cast<int>(HistogramDirectory::SIZE), directoryBytes, &fail,
                          _("\nGetting list of files..."), 10, 20, false))
        return false;
    if (directoryBytes.size() < HistogramDirectory::SIZE)
        return false;   // cancelled; fail is already false

    // Every upload walks the directory from its first test, also a second
    // upload over the same connection.
    ResetHistogramDirectory();
    ParseDeviceDirectory(directoryBytes);
    const HistogramDirectory& directory = GetHistogramDirectory();
    const int count = directory.num_files;
    int progress = 20;
    const int step = count > 0 ? 80 / count : 1;

    int blocks = directory.blocks_per_histogram;
    if (blocks > MAX_BLOCKS_PER_TEST)
    {
        log_it("Directory claims %d blocks per test - reading only the first %d", blocks,
               static_cast<int>(MIN_BLOCKS_PER_TEST));
        blocks = static_cast<int>(MIN_BLOCKS_PER_TEST);
    }
    const int recordSize = blocks * static_cast<int>(HistogramDirectory::BLOCK_SIZE);

    std::string record;
    for (;;)
    {
        const int index = NextHistogramIndex();
        if (index < 0 || IsAborted())
            break;
        const int block = HistogramIndexToBlock(index);
        if (block < 0 || recordSize < static_cast<int>(StoredHistogram::MIN_SIZE))
        {
            // Too short to hold a test: nothing to convert, nothing to read.
            log_it("Stored test %d has only %d bytes - skipped", index + 1, recordSize);
            std::lock_guard<std::mutex> lock(m_resultMutex);
            m_unsavedTests.push_back(wxString::Format(_("Stored test %d: the instrument gives it only %d bytes, "
                                                        "too few for a test"),
                                                      index + 1, recordSize)
                                         .utf8_str()
                                         .data());
            progress += step;
            continue;
        }
        wxString label = wxString::Format(_("\nFetching file %d of %d"), index + 1, count);
        if (!ReadDeviceMemory(useBlockRead, block, recordSize, record, &fail, label, progress, progress + step, true))
            return false;
        if (record.size() < static_cast<size_t>(recordSize))
            break;   // cancelled during this test: it gets no file

        SaveTest(record, index);
        progress += step;
    }

    fail = false;
    return !IsAborted();
}

void DeviceProtocol::SaveTest(const std::string& record, int index)
{
    // The test as the user knows it, else its place in the instrument.
    wxString test = test_title(StoredHistogram(record).HeaderText());
    if (test.empty())
        test = wxString::Format(_("Stored test %d"), index + 1);

    std::string why;
    if (!HistogramBlockToText(record))
    {
        why = _("incomplete record").utf8_str().data();
    }
    else
    {
        // A test never takes what stands under its name unless that is a
        // file that holds this very test, left as it is: a name already
        // written in this upload, another test's file, a file that cannot be
        // read to tell, a folder, a link or anything else sends it on to the
        // next free " (n)" name. The write itself never replaces: what came
        // under the name after the look is judged in the same way.
        const wxString base = MakeFileName(wxString::From8BitData(record.data(), StoredHistogram::HEADER_SIZE),
                                           wxString::FromUTF8(m_linkDevice.m_derivedId), m_uploadFolder);
        const std::string folder = narrow_path(wxFileName(base).GetPath());
        const std::string& text = GetHistogramTextBuffer();
        // Written once, complete, on the disk and without a name, at the
        // first name found free; the same file then tries names until one
        // takes it.
        std::unique_ptr<NewDataFile> file;
        wxString path = base;
        int n = 2;
        int triesOfThisName = 0;
        int takenAfterCancel = 0;
        auto nextName = [&] {
            path = NumberedFileName(base, n++);
            triesOfThisName = 0;
        };
        for (;;)
        {
            if (n > MAX_NAME_NUMBER + 1)
            {
                // Only a folder that shows a file under every name gets here.
                why = cannot_write(base, _("no free name left").utf8_str().data());
                break;
            }
            if (std::find(m_uploadNames.begin(), m_uploadNames.end(), path) != m_uploadNames.end())
            {
                nextName();
                continue;
            }
            const std::string target = narrow_path(path);
            const FileComparison found = CompareFileWithText(target, text);
            if (found == FileComparison::Same)
            {
                m_uploadNames.push_back(path);
                log_it("Test %d is already in \"%s\"", index + 1, target.c_str());
                return;
            }
            if (found != FileComparison::Absent || triesOfThisName >= MAX_TRIES_OF_A_NAME)
            {
                log_it("\"%s\" does not hold this test - kept", target.c_str());
                nextName();
                continue;
            }
            if (!file)
            {
                file = std::make_unique<NewDataFile>(folder, text);
                if (!file->IsWritten())
                {
                    why = cannot_write(path, file->Why());
                    break;
                }
            }
            ++triesOfThisName;
            std::string reason;
            const std::string name = narrow_path(wxFileName(path).GetFullName());
            const NewFileWrite written = file->TakeName(name, &reason);
            if (written == NewFileWrite::Written)
            {
                m_uploadNames.push_back(path);
                m_uploadWritten.emplace_back(test.utf8_str().data(), name);
                m_writtenFolder = folder;
                return;
            }
            if (written == NewFileWrite::Failed)
            {
                why = cannot_write(path, reason);
                break;
            }
            log_it("\"%s\" was taken while the test was written", target.c_str());
            // Cancel and Quit leave a test already read to its next free
            // name; only a search that finds name after name taken as it
            // tries them ends, and says so.
            if (IsAborted() && ++takenAfterCancel >= MAX_TAKEN_AFTER_CANCEL)
            {
                why = wxString::Format(_("the upload was cancelled while other files took each name it tried, the "
                                         "last \"%s\""),
                                       wxFileName(path).GetFullName())
                          .utf8_str()
                          .data();
                break;
            }
        }
    }
    log_it("Test %d not saved: %s", index + 1, why.c_str());
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_unsavedTests.push_back(std::string(test.utf8_str().data()) + ": " + why);
}

void DeviceProtocol::EndUpload()
{
    SyncUploadFolder();
    std::vector<std::string> unsaved;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        unsaved = m_unsavedTests;
        if (!unsaved.empty())
            m_unsavedHanded[m_taken] = unsaved;
    }
    // Handed over before the look at the Cancel: a Cancel that comes after
    // it finds the list where FetchAllFiles takes it, one before it gets the
    // report. At Quit the destructor says it instead.
    if (unsaved.empty() || !IsAborted() || m_shuttingDown || !m_ui)
        return;
    log_it("A cancelled upload could not save %d tests", static_cast<int>(unsaved.size()));
    m_ui->ReportNotSaved(m_taken);
}

void DeviceProtocol::SyncUploadFolder()
{
    if (m_uploadWritten.empty())
        return;
    std::string reason;
    if (NewDataFile::SyncFolder(m_writtenFolder, &reason))
        return;
    // The files are whole, but their names may not outlast a power cut.
    log_it("The data folder could not be synced: %s", reason.c_str());
    std::lock_guard<std::mutex> lock(m_resultMutex);
    for (const auto& written : m_uploadWritten)
        m_unsavedTests.push_back(written.first + ": " +
                                 wxString::Format(_("cannot make sure that \"%s\" is on the disk: %s"),
                                                  wxString::FromUTF8(written.second), wxString::FromUTF8(reason))
                                     .utf8_str()
                                     .data());
}
