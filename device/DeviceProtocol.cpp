#include "DeviceProtocol.h"

#include "AppSettings.h"
#include "DataFileWriter.h"
#include "DebugLog.h"
#include "DeviceProtocolHost.h"
#include "HistogramDirectory.h"
#include "ProcessGlobals.h"
#include "StoredHistogram.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <wx/defs.h>
#include <wx/log.h>

namespace
{
// Every memory command waits this long for its complete reply.
constexpr int MEMORY_READ_TIMEOUT_MS = 30000;
constexpr int ID_READ_TIMEOUT_MS = 30000;
constexpr int MAX_CHECKSUM_RETRIES = 11;
constexpr int MAX_EMPTY_REPLIES = 10;

// A stored test needs only its header and counts (5 blocks). A directory
// that claims far more blocks per test than any instrument uses is not
// believed: only the blocks the record needs are read, not megabytes.
constexpr int MAX_BLOCKS_PER_TEST = 64;

DeviceProtocol::FirmwareSender firmware_sender = nullptr;

bool ends_with(const std::string& text, const char* tail)
{
    const std::string end(tail);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}

void DeviceProtocol::SetFirmwareSender(FirmwareSender sender)
{
    firmware_sender = sender;
}

DeviceProtocol::DeviceProtocol(DeviceProtocolHost* ui, const DeviceComm::TransportFactory& makeTransports)
    : wxThreadHelper(wxTHREAD_JOINABLE),
      m_ui(ui),
      m_devComm(nullptr),
      m_fww(nullptr),
      m_selectedDevice(nullptr),
      m_selection(-1),
      m_connected(false),
      m_abort(false),
      m_makeTransports(makeTransports),
      m_posted(0),
      m_taken(0),
      m_threadRunning(false)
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
        wxLogError("Could not create the DeviceProtocol worker thread!");
        return;
    }
    if (GetThread()->Run() != wxTHREAD_NO_ERROR)
    {
        wxLogError("Could not run the DeviceProtocol worker thread!");
        return;
    }
    m_threadRunning = true;
    log_it("DeviceProtocol ctor for %p - done", static_cast<void*>(this));
}

DeviceProtocol::~DeviceProtocol()
{
    log_it("DeviceProtocol dtor for %p - start", static_cast<void*>(this));
    Disconnect(true);
    // A running upload stops at its next read instead of keeping the
    // program's exit waiting.
    m_abort = true;
    if (!PostAction(SHUTDOWN_THREAD))
        log_it("Error on actionQ.Post(SHUTDOWN_THREAD) to DeviceProtocol thread");
    log_it("DeviceProtocol dtor for %p - done", static_cast<void*>(this));
    if (m_threadRunning && GetThread())
        GetThread()->Wait(wxTHREAD_WAIT_BLOCK);
}

bool DeviceProtocol::PostAction(Action action)
{
    // Numbered before the post so that the worker, which counts the actions
    // it takes in the same order, never tags a report ahead of it.
    ++m_posted;
    if (actionQ.Post(action) == wxMSGQUEUE_NO_ERROR)
        return true;
    --m_posted;
    return false;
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

void DeviceProtocol::QueueReport(int id, const wxString& text)
{
    // A report of an action the user has cancelled would end the dialog of a
    // later request; the GUI has gone on, so it is dropped. The flag stays
    // set until the worker takes the next action.
    if (!m_ui || m_abort)
        return;
    auto* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetString(text);
    event->SetPayload(m_taken.load());
    wxQueueEvent(m_ui, event);
}

void DeviceProtocol::ReportProgress(const wxString& text, int value, int range)
{
    if (m_ui && !m_abort)
    {
        auto* event = new wxThreadEvent(wxEVT_THREAD, THREAD_EVENT_PROGRESS);
        event->SetString(text);
        event->SetInt(value);
        event->SetExtraLong(range);
        event->SetPayload(m_taken.load());
        wxQueueEvent(m_ui, event);
    }
    if (debug_level >= 1)
    {
        wxString title = text.BeforeFirst('\n');
        wxString status = text.AfterFirst('\n');
        log_it("DeviceRelatedUI::ReportProgress(): \"%s\"; \"%s\" %d of %d", title.utf8_str().data(),
               status.utf8_str().data(), value, range);
    }
}

std::string DeviceProtocol::SelectedName() const
{
    DeviceInfo* device = m_selectedDevice;
    return device ? device->m_name : std::string("Quor V");
}

// ---------------------------------------------------------------------------
// The worker

int DeviceProtocol::CommThreadGuts()
{
    if (m_devComm)
    {
        log_it("Huh?  DeviceProtocol::CommThreadGuts() finds m_devComm = %p?!", static_cast<void*>(m_devComm));
        delete m_devComm;
    }
    m_devComm = m_makeTransports ? new DeviceComm(this, m_makeTransports) : new DeviceComm(this);
    bool shutdown = false;

    while (!GetThread()->TestDestroy() && !shutdown)
    {
        Action action = SHUTDOWN_THREAD;
        wxMessageQueueError error = actionQ.Receive(action);
        if (error == wxMSGQUEUE_TIMEOUT)
        {
            log_it("Timeout waiting for DeviceProtocol action");
            continue;
        }
        if (error != wxMSGQUEUE_NO_ERROR)
        {
            log_it("DeviceProtocol thread: error on actionQ.Receive() = %d!", static_cast<int>(error));
            m_abort = false;
            QueueReport(THREAD_EVENT_STOPPED_RESPONDING, "action queue");
            delete m_devComm;
            m_devComm = nullptr;
            return 8;
        }

        ++m_taken;
        m_abort = false;
        bool failed = false;
        switch (action)
        {
        case FIND_DEVICES:
        case FIND_DEVICES_FW:
        {
            int result = m_devComm->FindDevices(m_devices, action == FIND_DEVICES_FW);
            QueueReport(result == SCAN_NONE_FOUND ? THREAD_EVENT_NO_DEVICES : THREAD_EVENT_DONE);
            break;
        }
        case CONNECT:
        case CONNECT_FW:
            if (EstablishSelectedConnection(action == CONNECT_FW))
                QueueReport(THREAD_EVENT_DONE);
            else if (!m_abort)
                QueueReport(THREAD_EVENT_CANNOT_CONNECT, wxString::FromUTF8(SelectedName()));
            break;
        case DISCONNECT:
        case DISCONNECT_QUIET:
            m_devComm->CloseDevice(action == DISCONNECT_QUIET);
            m_connected = false;
            break;
        case SHUTDOWN_THREAD:
            shutdown = true;
            break;
        case FETCH_ALL_FILES:
            DoFetchAllFiles(&failed);
            if (!failed)
                QueueReport(THREAD_EVENT_DONE);
            break;
        case UPDATE_FIRMWARE:
            if (m_fww)
            {
                log_it("DeviceProtocol thread: About to call back to FirmwareWizard::SendFiles()");
                if (debug_level != 0)
                    log_it("Logging switched to file-only");
                log_file_only = true;
                if (firmware_sender)
                    firmware_sender(m_fww, m_devComm);
                else
                    log_it("DeviceProtocol thread: no firmware sender is installed");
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

        if (failed)
        {
            // Closed before the report goes out, so that the GUI thread,
            // woken by it, never finds the failed link still "connected".
            m_connected = false;
            m_devComm->CloseDevice(true);
            QueueReport(THREAD_EVENT_STOPPED_RESPONDING, wxString::FromUTF8(SelectedName()));
        }
    }

    delete m_devComm;
    m_devComm = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Requests of the GUI thread

bool DeviceProtocol::SelectDevice(bool forceChoice, bool firmwareMode)
{
    if (!forceChoice && m_selection >= 0)
        return true;

    for (;;)
    {
        if (m_ui)
            m_ui->StartProgress("Looking for Quor V Devices", "Starting scan process...");
        m_selection = -1;
        m_selectedDevice = nullptr;
        if (!PostAction(firmwareMode ? FIND_DEVICES_FW : FIND_DEVICES))
        {
            log_it("Error on actionQ.Post(FIND_DEVICES) to DeviceProtocol thread");
            return false;
        }
        int result = m_ui ? m_ui->RunProgressDialog() : wxID_CANCEL;
        log_it("SelectDevice(): RunProgressDialog() returned %d (OK = %d, CANCEL = %d)", result, wxID_OK,
               wxID_CANCEL);
        if (result == wxID_CANCEL)
        {
            m_abort = true;
            Disconnect(true);
            return false;
        }
        if (m_devices.IsEmpty())
            return false;
        m_selection = m_devices.GetAutoSelection();
        if (!forceChoice && m_selection >= 0)
            break;

        m_selection = -1;
        int choice = m_ui ? m_ui->DoUserDeviceSelection(m_devices) : -1;
        if (choice == -1)
            return false;
        if (choice == -2)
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
        wxLogError("ConnectToSelectedDevice: No device is selected!");
        return false;
    }
    if (m_ui)
        m_ui->StartProgress("Connecting to " + wxString::FromUTF8(device->m_name), "Starting...");
    if (!PostAction(firmwareMode ? CONNECT_FW : CONNECT))
    {
        log_it("Error on actionQ.Post(CONNECT) to DeviceProtocol thread");
        return false;
    }
    int result = m_ui ? m_ui->RunProgressDialog() : wxID_CANCEL;
    log_it("ConnectToSelectedDevice(): RunProgressDialog() returned %d (OK = %d, CANCEL = %d)", result, wxID_OK,
           wxID_CANCEL);
    if (result == wxID_CANCEL)
    {
        m_abort = true;
        Disconnect(true);
        return false;
    }
    return m_connected;
}

bool DeviceProtocol::FetchAllFiles()
{
    if (!ConnectToSelectedDevice(false))
        return false;
    if (m_ui)
        m_ui->StartProgress("Fetching all files", "Starting...");
    if (!PostAction(FETCH_ALL_FILES))
    {
        log_it("Error on actionQ.Post(FETCH_ALL_FILES) to DeviceProtocol thread");
        return false;
    }
    int result = m_ui ? m_ui->RunProgressDialog() : wxID_CANCEL;
    log_it("FetchAllFiles(): RunProgressDialog() returned %d (OK = %d, CANCEL = %d)", result, wxID_OK,
           wxID_CANCEL);
    if (result != wxID_CANCEL)
        return true;
    m_abort = true;
    Disconnect(true);
    return false;
}

void DeviceProtocol::Disconnect(bool quiet)
{
    if (!m_connected)
        return;
    if (!PostAction(quiet ? DISCONNECT_QUIET : DISCONNECT))
        log_it("Error on actionQ.Post(DISCONNECT) to DeviceProtocol thread");
}

bool DeviceProtocol::UpdateFirmware(FirmwareWizard* wizard)
{
    if (!m_connected)
        return false;
    m_fww = wizard;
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
    DeviceInfo* device = m_selectedDevice;
    if (!device)
        return false;
    auto found = device->m_properties.find("firmware-mode");
    return found != device->m_properties.end() && found->second == "yes";
}

std::string DeviceProtocol::GetSelectedDeviceName() const
{
    DeviceInfo* device = m_selectedDevice;
    return device ? device->m_description : std::string("(none)");
}

// ---------------------------------------------------------------------------
// Connecting and logging in (worker thread)

bool DeviceProtocol::EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode)
{
    const bool report = pass == 0;
    if (report)
        ReportProgress("\nOpening connection", 10, 100);
    if (!link.OpenDevice(device))
        return false;
    if (report && !firmwareMode)
        ReportProgress("\nChecking for invitation", 20, 100);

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
            ReportProgress("\nProbing for Quor V", 30, 100);
        link.WriteData(firmwareMode ? "S0\n\n" : "\n");
        if (report)
            ReportProgress("\nAwaiting response to probe", 40, 100);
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

    while (!m_abort)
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
                ReportProgress("\nSending login", 70, 100);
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
                ReportProgress("\nSending password", loginsSent > 0 ? 90 : 60, 100);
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
        pause_ms(300);
        log_it("Looks like something is hosed (\"%s\" = %d) - trying to re-sync...", reply.c_str(),
               static_cast<int>(reply.size()));
        if (report)
            ReportProgress("\nTrying to re-sync...", 50, 100);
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
            toRead = false;
        }
    }

    if (m_abort)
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
        if (reply.size() == 14)
        {
            device.m_derivedId = "QuorV-" + reply.substr(10);
            log_it("Device reports id \"%s\", from which we derive \"%s\"", reply.substr(2).c_str(),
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
    DeviceInfo* device = m_selectedDevice;
    if (!device)
    {
        wxLogError("Oops, DeviceProtocol::EstablishConnection() reached with no selected device!");
        return false;
    }
    if (!EstablishConnection(*device, *m_devComm, 0, firmwareMode))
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
    if (m_abort)
        return false;
    log_it("Attempting to re-connect automatically - opening device");
    // The same handshake as a fresh connection, but the directory walk of a
    // running upload keeps its place: starting it over would write the
    // earlier tests again and lose the count of stored tests.
    DeviceInfo* device = m_selectedDevice;
    bool ok = device && EstablishConnection(*device, *m_devComm, 0, firmwareMode);
    if (ok)
    {
        m_connected = true;
        log_it("Automatic re-connect succeeded!  :-)");
        return true;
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
    if (position < 0)
        return false;
    size_t source = static_cast<size_t>(position);
    size_t destination = static_cast<size_t>(position);
    for (int i = 0; i < count; ++i)
    {
        unsigned value = 0;
        // c_str() ends the scan at the reply's end; a value that would start
        // past it is a short reply, not a number.
        if (source >= reply.size() || std::sscanf(reply.c_str() + source, "%x", &value) != 1)
        {
            log_it("Uh oh, dump data scan error at byte %d in %s", i,
                   position < static_cast<int>(reply.size()) ? reply.c_str() + position : "");
            return false;
        }
        reply[destination] = static_cast<char>(value & 0xFF);
        source += 3;
        destination += 1;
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
    if (length < 0)
        return false;
    output.reserve(static_cast<size_t>(length));
    uint32_t page = BlockToPageAddress(static_cast<uint32_t>(block));
    unsigned offset = 0;
    int retries = 0;
    wxString status = label;
    ReportProgress(status, low, 100);

    while (output.size() < static_cast<size_t>(length) && !m_abort)
    {
        while (offset >= 128)
        {
            page += 1;
            offset -= 128;
        }

        char command[64];
        size_t expected;
        if (useBlockRead)
        {
            std::snprintf(command, sizeof command, "rb %d\n", static_cast<int>(page));
            expected = std::strlen(command) + 129;
            if (debug_level >= 3)
                log_it("Reading block %d", static_cast<int>(page));
        }
        else
        {
            const uint32_t address = page * 128 + offset;
            std::snprintf(command, sizeof command, "dump 0x%x %d\n", address, 16);
            expected = std::strlen(command) + 73;
            if (debug_level >= 3)
                log_it("Reading block %d (0x%x) + 0x%x = 0x%x", static_cast<int>(page), offset, offset, address);
        }
        const int commandLength = static_cast<int>(std::strlen(command));

        if (!m_devComm->WriteData(command))
        {
            if (!AutoReconnect(false))
                return false;
            continue;
        }
        std::string reply;
        if (!m_devComm->ReadData(MEMORY_READ_TIMEOUT_MS, reply, static_cast<int>(expected), nullptr) ||
            reply.size() < expected)
        {
            if (!AutoReconnect(false))
                return false;
            continue;
        }

        const char* data;
        size_t n;
        if (useBlockRead)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(reply.data());
            if (!VerifyChecksum(bytes + commandLength - 1, 128, bytes[commandLength + 127]))
            {
                if (retries >= MAX_CHECKSUM_RETRIES)
                {
                    log_it("Too many retries (%d) on rb block %d without success - giving up!", MAX_CHECKSUM_RETRIES,
                           static_cast<int>(page));
                    return false;
                }
                ++retries;
                log_it("Retrying rb block %d (retry %d)", static_cast<int>(page), retries);
                continue;
            }
            retries = 0;
            data = reply.data() + commandLength - 1;
            n = 128;
        }
        else
        {
            if (!ParseDumpData(reply, commandLength + 1, 16))
                return false;
            data = reply.data() + commandLength + 1;
            n = 16;
        }

        offset += static_cast<unsigned>(n);
        output.append(data, n);

        if (showHeader && output.size() >= StoredHistogram::HEADER_SIZE)
        {
            showHeader = false;
            size_t first = output.find(',');
            size_t second = first == std::string::npos ? std::string::npos : output.find(',', first + 1);
            if (second != std::string::npos && second < StoredHistogram::HEADER_SIZE)
                status = label + ": " + wxString::From8BitData(output.data(), second);
        }

        const long long done = static_cast<long long>(output.size()) * (high - low) / length;
        ReportProgress(status, low + static_cast<int>(done), 100);
    }

    fail = false;
    return true;
}

bool DeviceProtocol::DoFetchAllFiles(bool* failed)
{
    bool localFailed = true;
    bool& fail = failed ? *failed : localFailed;
    fail = true;
    // The selection cannot change under a running upload's feet: read once.
    DeviceInfo* device = m_selectedDevice;
    if (!device)
        return false;

    bool useBlockRead = true;
    const std::string rb = device->m_properties["rb"];
    if (rb == "no")
    {
        useBlockRead = false;
    }
    else if (rb != "yes")
    {
        if (!m_devComm->WriteData("rb\n"))
            return false;
        std::string reply;
        if (!m_devComm->ReadData(MEMORY_READ_TIMEOUT_MS, reply, -1, "\r\n>"))
            return false;
        if (ends_with(reply, "rb?") || no_rb)
        {
            device->m_properties["rb"] = "no";
            useBlockRead = false;
        }
        else
        {
            device->m_properties["rb"] = "yes";
        }
        log_it("The rb command %s supported", useBlockRead ? "IS" : "is NOT");
    }

    log_it("Getting file header");
    std::string directoryBytes;
    if (!ReadDeviceMemory(useBlockRead, 0, static_cast<int>(HistogramDirectory::SIZE), directoryBytes, &fail,
                          "\nGetting list of files...", 10, 20, false))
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
               static_cast<int>((StoredHistogram::MIN_SIZE + 511) / 512));
        blocks = static_cast<int>((StoredHistogram::MIN_SIZE + 511) / 512);
    }
    const int recordSize = blocks * 512;

    std::string record;
    for (;;)
    {
        const int index = NextHistogramIndex();
        if (index < 0 || m_abort)
            break;
        const int block = HistogramIndexToBlock(index);
        if (block < 0 || recordSize < static_cast<int>(StoredHistogram::MIN_SIZE))
        {
            // Too short to hold a test: nothing to convert, nothing to read.
            log_it("Stored test %d has only %d bytes - skipped", index + 1, recordSize);
            progress += step;
            continue;
        }
        wxString label = wxString::Format("\nFetching file %d of %d", index + 1, count);
        if (!ReadDeviceMemory(useBlockRead, block, recordSize, record, &fail, label, progress, progress + step, true))
            return false;
        if (record.size() < static_cast<size_t>(recordSize))
            break;   // cancelled during this test: it gets no file

        if (HistogramBlockToText(record))
        {
            wxString path = MakeFileName(wxString::From8BitData(record.data(), StoredHistogram::HEADER_SIZE),
                                         wxString::FromUTF8(device->m_derivedId));
            // A file that cannot be written is traced by the writer; the
            // upload goes on with the next test.
            save_buffer_to_file(std::string(path.fn_str()));
        }
        progress += step;
    }

    fail = false;
    return !m_abort;
}
