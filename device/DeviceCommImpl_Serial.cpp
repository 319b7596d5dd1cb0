/*
 * Implements the serial transport through m_handle. FindDevices lists the ports, adds the owner's
 * remembered port when it exists but is not listed, then probes ports in up to three passes
 * through the owner's EstablishConnection and stops at the first instrument in the requested mode.
 * Open sets 115200 baud, 8 data bits, no parity, one stop bit and no flow control, raises DTR and
 * RTS, and waits for the line to settle before recording m_device. Read appends received bursts to
 * the pending bytes in chunks no larger than DEVICE_READ_CHUNK; Write counts as success only when
 * every byte went out.
 */
#include "DeviceCommImpl_Serial.h"

#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "ProcessGlobals.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <sys/stat.h>
#include <wx/datetime.h>
#include <wx/intl.h>

namespace
{
// Every read passes its own total time-out; a burst ends once the line has
// been quiet for the clock's burst gap after its last byte. Writes get 10
// seconds.
constexpr int WRITE_TOTAL_MS = 10000;

// The time an instrument's line needs to settle after the port opens
// (adapters that power up from the modem lines), before the console is
// spoken to, and once more after it is ready.
constexpr int SETTLE_MS = 450;
// The second wait in Open, after the settle pause and the "Connected" log line.
constexpr int READY_MS = 200;

// An empty path gives false without calling stat; any other path exists when stat succeeds on it.
bool path_exists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}
}

DeviceCommImpl_Serial::DeviceCommImpl_Serial(DeviceComm* comm) : DeviceCommImpl(comm)
{
    log_it("DeviceCommImpl_Serial ctor for %p", static_cast<void*>(this));
}

DeviceCommImpl_Serial::~DeviceCommImpl_Serial()
{
    log_it("DeviceCommImpl_Serial dtor for %p - start", static_cast<void*>(this));
    // Releases the port when the transport is destroyed while it is still open.
    Close();
    log_it("DeviceCommImpl_Serial dtor for %p - done", static_cast<void*>(this));
}

bool DeviceCommImpl_Serial::SupportsDeviceType(int type)
{
    return type == DEVICE_TYPE_SERIAL;
}

// For log lines; an empty name when no device is open.
const char* DeviceCommImpl_Serial::OpenName() const
{
    return m_device ? m_device->m_name.c_str() : "";
}

std::vector<SerialPortEntry> DeviceCommImpl_Serial::EnumerateComPorts()
{
    std::vector<std::string> bad;
    // Entries the lister rejects come back in bad and are only logged; the log numbers the good
    // ports from 1.
    std::vector<SerialPortEntry> ports = SerialPortPosix::ListPorts(&bad);
    log_it("Port list from %s returned %d ports:", SerialPortPosix::GetScanOptions().devFolder.c_str(),
           static_cast<int>(ports.size()));
    for (const auto& name : bad)
        log_it("    bad COM device: %s", name.c_str());
    for (size_t i = 0; i < ports.size(); ++i)
        log_it("  COM device # %d: %s (%s)", static_cast<int>(i + 1), ports[i].path.c_str(),
               ports[i].description.c_str());
    return ports;
}

int DeviceCommImpl_Serial::FindDevices(DeviceList& list, bool firmwareMode)
{
    if (debug_level >= 1)
    {
        wxDateTime now = wxDateTime::UNow();
        log_it("\n\nStarting scan for Quor V devices on COM ports at %04d-%02d-%02d %02d:%02d:%02d.%03d",
               now.GetYear(), static_cast<int>(now.GetMonth()) + 1, now.GetDay(), now.GetHour(),
               now.GetMinute(), now.GetSecond(), now.GetMillisecond());
    }
    ReportProgress(_("Scanning Bluetooth serial ports for Quor V devices...\nGetting list of ports..."), 20, 100);

    std::vector<SerialPortEntry> ports = EnumerateComPorts();

    DeviceCommOwner* owner = GetProtocol();
    std::string remembered = owner ? owner->GetSerialPort() : std::string();
    // A remembered port that the folder scan does not list (a path named in
    // the settings) is still a port of this machine while it exists.
    if (!remembered.empty() && path_exists(remembered) &&
        std::none_of(ports.begin(), ports.end(),
                     [&](const SerialPortEntry& port) { return port.path == remembered; }))
        ports.push_back({remembered, "remembered"});

    const unsigned portCount = static_cast<unsigned>(ports.size());
    // Pass 0 tries the remembered port alone, pass 1 every listed port, pass 2 every port again
    // with the pass number handed to EstablishConnection; without a remembered port the scan
    // starts at pass 1. No further pass runs once one finds a device.
    int pass = remembered.empty() ? 1 : 0;
    int found = 0;
    while (found == 0 && pass <= 2)
    {
        if (pass == 0)
            log_it("\n\nPass 0 (using remembered device %s):\n", remembered.c_str());
        else
            log_it("\n\nPass %d%s:\n", pass, pass == 2 ? " (trying harder)" : "");

        // Pass 0 probes once, and only when the port list is not empty.
        const unsigned probes = pass == 0 ? std::min(portCount, 1u) : portCount;
        for (unsigned i = 0; i < probes && found == 0; ++i)
        {
            if (IsAborted())
                return SCAN_ABORTED;
            std::string name;
            if (pass == 0)
            {
                name = remembered;
                ReportProgress(wxString::Format(_("\nTrying remembered port %s..."), wxString::FromUTF8(name)), 27, 100);
            }
            else
            {
                name = ports[i].path;
                // Passes 1 and 2 each cover 30 points, from 30 and from 60: with 4 ports, index 2
                // gives 30/4*2+30 = 44 in pass 1 and 74 in pass 2.
                int value = static_cast<int>(30 / portCount * i) + (pass - 1) * 30 + 30;
                ReportProgress(wxString::Format(_("\nTrying port %d of %d %s(%s)..."), static_cast<int>(i + 1),
                                                static_cast<int>(portCount), pass == 2 ? _("again ") : wxString(),
                                                wxString::FromUTF8(name)),
                               value, 100);
                log_it("  device %s (%u of %u)", name.c_str(), i + 1, portCount);
            }

            // Each probe starts from a fresh candidate record whose name and address are the port
            // path.
            DeviceInfo device(DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE);
            device.m_name = name;
            device.m_address = name;
            device.m_derivedId = "QuorV";
            // A port is skipped when there is no owner or the owner's connection fails; otherwise
            // the link's device is closed again before the record is listed.
            if (!owner || !owner->EstablishConnection(device, *m_comm, pass, firmwareMode))
                continue;
            m_comm->CloseDevice(false);

            // A device whose "firmware-mode" property differs from the requested mode is passed
            // over and the scan goes on.
            bool inFirmwareMode = device.m_properties["firmware-mode"] == "yes";
            if (inFirmwareMode != firmwareMode)
                continue;

            device.m_status = DEVICE_STATUS_CONFIRMED;
            device.m_description = device.m_derivedId + " on " + name;
            device.m_present = true;
            list.Add(device);
            // found becomes 1, which ends both loops, so at most one device is listed per scan.
            ++found;

            // The 300 ms pause after a find also reacts to a cancel; a cancel here returns
            // SCAN_ABORTED though the device is already in list.
            if (IsAborted() || !Pause(300))
            {
                log_it("FindDevices(serial): Detected abort flag - bailing out!");
                return SCAN_ABORTED;
            }
            log_it("Found a device %s that %s in firmware-update mode - that's all we need, so aborting scan...",
                   name.c_str(), firmwareMode ? "IS" : "is NOT");
        }
        ++pass;
    }

    log_it("\n\nCOM ports found: %u; Quor V devices found: %d definite, %d maybe", portCount, found, 0);
    for (unsigned i = 0; i < list.Count(); ++i)
    {
        const DeviceInfo& device = list.Item(i);
        log_it("  Quor # %u: %s", i + 1, (device.m_description + " - " + device.m_derivedId).c_str());
    }
    if (IsAborted())
        return SCAN_ABORTED;
    // This transport never returns SCAN_FOUND_SEVERAL or SCAN_MAYBE_ONE.
    return found > 0 ? SCAN_FOUND_ONE : SCAN_NONE_FOUND;
}

bool DeviceCommImpl_Serial::Open(DeviceInfo& device)
{
    // Reopening first closes the current port, which also clears m_device.
    if (m_handle.IsOpen())
        Close();
    // The port's open discards its old input; bytes an earlier connection
    // left unread are not this connection's either.
    m_pending.clear();
    if (m_handle.Open(device.m_address) != SerialStatus::Ok)
    {
        log_it("failed to open %s; GetLastError = %s", device.m_address.c_str(), m_handle.LastErrorText().c_str());
        return false;
    }

    // The instrument's line settings before any pause: the device may speak
    // as soon as the line is up.
    SerialLineSettings settings;
    if (m_handle.GetLineSettings(settings) != SerialStatus::Ok)
    {
        log_it("    failed to get comm state for %s; GetLastError = %s", device.m_name.c_str(),
               m_handle.LastErrorText().c_str());
        m_handle.Close();
        return false;
    }
    log_it("    got comm state for %s", device.m_name.c_str());

    // Fixed line: 115200 baud, 8N1, without hardware or software flow control.
    settings.baud = 115200;
    settings.dataBits = 8;
    settings.parity = false;
    settings.stopBits = 1;
    settings.hardwareFlow = false;
    settings.softwareFlow = false;
    log_it("    about to set comm state for %s", device.m_name.c_str());
    if (m_handle.SetLineSettings(settings) != SerialStatus::Ok)
    {
        log_it("    failed to set comm state for %s; GetLastError = %s", device.m_name.c_str(),
               m_handle.LastErrorText().c_str());
        m_handle.Close();
        return false;
    }
    // Adapters that power the far end from the modem lines need these on;
    // a pseudo-terminal has no such lines, which does not matter.
    if (m_handle.SetDtr(true) != SerialStatus::Ok || m_handle.SetRts(true) != SerialStatus::Ok)
        log_it("    cannot switch on DTR/RTS for %s (%s) - going on", device.m_name.c_str(),
               m_handle.LastErrorText().c_str());
    log_it("    set comm state for %s", device.m_name.c_str());

    // A cancel during either pause closes the port and returns false; m_device is set only after
    // both pauses.
    if (!Pause(SETTLE_MS))
        return CancelOpen(device);
    log_it("Connected to %s", device.m_name.c_str());
    if (!Pause(READY_MS))
        return CancelOpen(device);
    m_device = &device;
    return true;
}

bool DeviceCommImpl_Serial::CancelOpen(const DeviceInfo& device)
{
    log_it("Opening %s cancelled", device.m_name.c_str());
    m_handle.Close();
    return false;
}

bool DeviceCommImpl_Serial::Close()
{
    // Kept so its name can still be logged after m_device is cleared.
    DeviceInfo* device = m_device;
    m_device = nullptr;
    if (!m_handle.IsOpen())
        return true;
    if (m_handle.Close() != SerialStatus::Ok)
    {
        log_it("CloseHandle() call failed for %s; GetLastError = %s", device ? device->m_name.c_str() : "",
               m_handle.LastErrorText().c_str());
        return false;
    }
    if (device)
        log_it("%s closed", device->m_name.c_str());
    return true;
}

bool DeviceCommImpl_Serial::Read(int timeoutMs, std::string& out, int wanted, const char* terminator)
{
    if (debug_level >= 2)
        log_it("starting read from %s", OpenName());

    // A wanted count beyond one chunk is read in several chunks; no receive
    // asks for more than the chunk buffer holds.
    const size_t need = wanted > 0 ? static_cast<size_t>(wanted) : wanted < 0 ? 1 : 0;
    // capacity caps the total: with wanted 30000 the first receive asks for 24000 and, if all
    // arrive, the next for 6000; with wanted <= 0 each receive may fill a whole chunk.
    const size_t capacity = wanted > 0 ? static_cast<size_t>(wanted) : DEVICE_READ_CHUNK;
    // With wanted 0 need is 0 and the loop does not run, so out holds only the pending bytes and
    // the result is true.
    out.swap(m_pending);
    m_pending.clear();
    bool result = true;
    std::vector<char> chunk(DEVICE_READ_CHUNK);
    const SerialStopTest stop = [this] { return IsAborted(); };
    const int burstQuietMs = GetClock().BurstQuietMs();

    while (out.size() < need)
    {
        size_t ask = std::min(capacity - out.size(), chunk.size());
        size_t got = 0;
        const DeviceClock::TimePoint started = GetClock().Now();
        // Each receive is bounded by timeoutMs and by burstQuietMs of quiet line, and ends early
        // when stop reports a cancel.
        SerialStatus status = m_handle.Read(chunk.data(), ask, timeoutMs, burstQuietMs, got, stop);
        if (status == SerialStatus::Stopped)
        {
            log_it("read from %s cancelled", OpenName());
            // Bytes received before the cancel are still kept.
            out.append(chunk.data(), got);
            if (wanted > 0 && out.size() < need)
                result = false;
            break;
        }
        if (status != SerialStatus::Ok)
        {
            log_it("failed to read from %s; GetLastError = %s", OpenName(),
                   status == SerialStatus::NotOpen ? "port not open" : m_handle.LastErrorText().c_str());
            // Bytes that came before the failure are kept in out.
            if (got > 0)
                out.append(chunk.data(), got);
            result = false;
            break;
        }
        // No bytes means the whole time-out passed without data; the elapsed wait goes to the
        // clock, and only a positive wanted count turns it into failure.
        if (got == 0)
        {
            GetClock().NoteTimeOut(
                std::chrono::duration_cast<DeviceClock::Milliseconds>(GetClock().Now() - started));
            if (debug_level >= 1)
                log_it("Read %d chars; GetLastError = %d", 0, m_handle.LastError());
            if (out.size() < need && wanted > 0)
                result = false;
            break;
        }
        size_t had = out.size();
        if (debug_level >= 5)
            log_it("had %d (%d), got %d more", static_cast<int>(had), static_cast<int>(out.size()),
                   static_cast<int>(got));
        out.append(chunk.data(), got);
        if (debug_level >= 5)
            log_it("now have %d (%d)", static_cast<int>(out.size()), static_cast<int>(out.size()));
        if (debug_level >= 4)
            log_it("%s", HexDump(chunk.data(), got, "#Received").c_str());

        if (wanted > 0 && out.size() >= static_cast<size_t>(wanted))
        {
            CutReply(out, wanted, terminator);
            break;
        }
        // With wanted <= 0 a found terminator ends the read, the rest left pending; without one,
        // wanted < 0 still ends after this burst because need 1 is met.
        if (wanted <= 0 && terminator && CutReply(out, wanted, terminator))
            break;
        // A burst shorter than asked: with burstQuietMs 50 and timeoutMs 2000 the clock notes 50
        // ms; a negative time-out notes 0.
        if (got < ask)
        {
            // The burst ended on a quiet line: its last stretch was spent
            // waiting for more.
            GetClock().NoteTimeOut(DeviceClock::Milliseconds(std::min(burstQuietMs, std::max(timeoutMs, 0))));
        }
    }
    return result;
}

bool DeviceCommImpl_Serial::Write(const std::string& data)
{
    if (data.empty())
        return true;
    size_t written = 0;
    // The write is bounded by WRITE_TOTAL_MS and stops on the user's cancel; written counts the
    // bytes that went out.
    SerialStatus status =
        m_handle.Write(data.data(), data.size(), WRITE_TOTAL_MS, written, [this] { return IsAborted(); });
    // The log names not-open, time-out and cancel itself and uses the system's error text for
    // anything else; the result still rests on the count alone.
    if (status != SerialStatus::Ok)
    {
        log_it("failed to write to %s, data = %p, len = %d; GetLastError = %s", OpenName(),
               static_cast<const void*>(data.data()), static_cast<int>(data.size()),
               status == SerialStatus::NotOpen   ? "port not open"
               : status == SerialStatus::Timeout ? "timed out"
               : status == SerialStatus::Stopped ? "cancelled"
                                                  : m_handle.LastErrorText().c_str());
    }
    if (debug_level >= 1)
        log_it("Sent %d of %d chars", static_cast<int>(written), static_cast<int>(data.size()));
    // Bytes that did not go out within the time-out make a failed write, not
    // a success: the console would miss the end of the command.
    return written == data.size();
}
