/*
 * Implements the Bluetooth transport over an RFCOMM socket (m_socket) to the instrument's
 * serial-port channel. FindDevices checks system support, a radio and the remembered-device list,
 * then briefly connects to each remembered device and lists those that answer as candidates; Open
 * connects again to the address stored in the chosen record. Read collects bursts through
 * ReceiveWithin, which waits in short slices so a cancel is noticed, and always ends by cutting
 * the reply with CutReply. Connect, send, receive and pause all stop on the user's cancel, and
 * Close clears m_device before closing the socket.
 */
#include "DeviceCommImpl_Bluetooth.h"

#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceComm.h"
#include "ProcessGlobals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wx/datetime.h>
#include <wx/intl.h>

namespace
{
// A send that the system does not take within this long has failed.
constexpr int SEND_TIMEOUT_MS = 10000;

// " (reason)" for a log line, or nothing when there is none.
std::string Because(const std::string& why)
{
    // With why "no such folder" the result is " (no such folder)"; an empty reason adds nothing to
    // the log line.
    return why.empty() ? std::string() : " (" + why + ")";
}
}

DeviceCommImpl_Bluetooth::DeviceCommImpl_Bluetooth(DeviceComm* comm) : DeviceCommImpl(comm)
{
    log_it("DeviceCommImpl_Bluetooth ctor for %p - start", static_cast<void*>(this));
    log_it("DeviceCommImpl_Bluetooth ctor for %p - done", static_cast<void*>(this));
}

DeviceCommImpl_Bluetooth::~DeviceCommImpl_Bluetooth()
{
    log_it("DeviceCommImpl_Bluetooth dtor for %p - start", static_cast<void*>(this));
    // Releases the socket when the transport is destroyed while a device is still connected.
    Close();
    log_it("DeviceCommImpl_Bluetooth dtor for %p - done", static_cast<void*>(this));
}

bool DeviceCommImpl_Bluetooth::SupportsDeviceType(int type)
{
    return type == DEVICE_TYPE_BLUETOOTH;
}

DeviceInfo DeviceCommImpl_Bluetooth::MakeDeviceInfo(const BluetoothAddress& address, const std::string& name)
{
    DeviceInfo device(DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED);
    device.m_name = name;
    device.m_description = name;
    char id[16];
    // The id uses the address's two lowest bytes, higher first: bytes[1] 0x4A and bytes[0] 0x07
    // give "QuorV-4A07", ten characters plus the terminator, within the 16-byte buffer.
    std::snprintf(id, sizeof id, "QuorV-%02X%02X", address.bytes[1], address.bytes[0]);
    device.m_derivedId = id;
    device.m_address = FormatBluetoothAddress(address);
    return device;
}

// The mode does not matter here: the instrument's mode shows when connecting.
int DeviceCommImpl_Bluetooth::FindDevices(DeviceList& list, bool /*firmwareMode*/)
{
    ReportProgress(_("\nLoading Bluetooth library..."), 1, 100);
    log_it("About to open a Bluetooth RFCOMM socket");
    // The pause's cancel result is not looked at here; the abort is checked again in the device
    // loop.
    Pause(10);

    int error = 0;
    // Without RFCOMM support the scan gives SCAN_NONE_FOUND rather than an error, leaving the
    // instruments to the serial scan.
    if (!BluetoothSocketPosix::IsSupported(error))
    {
        log_it("No Bluetooth: the system refuses RFCOMM sockets (%d: %s)", error, std::strerror(error));
        return SCAN_NONE_FOUND;
    }

    if (debug_level >= 1)
    {
        wxDateTime now = wxDateTime::UNow();
        log_it("\n\nStarting scan for Quor V devices as Bluetooth devices at %04d-%02d-%02d %02d:%02d:%02d.%03d",
               now.GetYear(), static_cast<int>(now.GetMonth()) + 1, now.GetDay(), now.GetHour(),
               now.GetMinute(), now.GetSecond(), now.GetMillisecond());
    }

    // The -force-serial option ends the scan after the support check, before any radio is counted.
    if (force_serial)
    {
        log_it("Skipping BT scan because -force-serial was specified");
        return SCAN_NONE_FOUND;
    }

    ReportProgress(_("\nChecking for supported Bluetooth radio"), 5, 100);
    std::string why;
    if (BluetoothSocketPosix::CountRadios(&why) == 0)
    {
        log_it("No BT radios found in %s%s", BluetoothSocketPosix::GetOptions().radioFolder.c_str(),
               Because(why).c_str());
        return SCAN_NONE_FOUND;
    }

    // The system's remembered devices stand in for a device picker; the user
    // picks among them in the device chooser.
    ReportProgress(_("\nListing remembered Bluetooth devices"), 10, 100);
    if (!show_remembered)
    {
        log_it("Not listing remembered BT devices because -no-show-remembered was specified");
        return SCAN_NONE_FOUND;
    }
    std::vector<RememberedBluetoothDevice> remembered = BluetoothSocketPosix::ListRemembered(&why);
    if (remembered.empty())
    {
        log_it("No remembered BT devices found in %s%s", BluetoothSocketPosix::GetOptions().rememberedFolder.c_str(),
               Because(why).c_str());
        return SCAN_NONE_FOUND;
    }

    // A device the system remembers may be switched off or far away: only
    // one that answers on its serial-port service counts as found, so that
    // an instrument on a cable is still reached by the serial scan.
    unsigned answering = 0;
    for (size_t i = 0; i < remembered.size(); ++i)
    {
        const RememberedBluetoothDevice& found = remembered[i];
        const auto& b = found.address.bytes;
        // The address is logged from bytes[5] down to bytes[0], most significant byte first.
        log_it("Remembered: Addr %02x%02x:%02x%02x:%02x%02x  Name=\"%s\"", b[5], b[4], b[3], b[2], b[1], b[0],
               found.name.c_str());
        // Checked before each connect, so a cancel between devices returns SCAN_ABORTED; devices
        // already added stay in list.
        if (IsAborted())
            return SCAN_ABORTED;
        // A device without a name is shown by its formatted address.
        std::string name = found.name.empty() ? FormatBluetoothAddress(found.address) : found.name;
        // The bar moves from 10 toward 20 across the devices: with 3 devices the values are 10, 13
        // and 16, by integer division.
        ReportProgress(wxString::Format(_("\nTrying remembered Bluetooth device %d of %d (%s)..."), static_cast<int>(i + 1),
                                        static_cast<int>(remembered.size()), wxString::FromUTF8(name)),
                       10 + static_cast<int>(10 * i / remembered.size()), 100);
        // The connect ends early on the user's cancel; that Stopped status is logged and skipped
        // like any other failure, and the check after the loop then returns SCAN_ABORTED.
        const BluetoothStatus status =
            m_socket.Connect(found.address, BluetoothSocketPosix::SERIAL_PORT_CHANNEL, BLUETOOTH_CONNECT_TIMEOUT_MS,
                             [this] { return IsAborted(); });
        if (status != BluetoothStatus::Ok)
        {
            log_it("  %s does not answer (%s)", name.c_str(),
                   status == BluetoothStatus::Timeout ? "timed out" : m_socket.LastErrorText().c_str());
            continue;
        }
        // The probe connection is closed at once; Open connects again once the device is chosen.
        m_socket.Close();
        DeviceInfo device = MakeDeviceInfo(found.address, name);
        // Not picked by the user yet: the chooser asks, even for one device.
        device.m_status = DEVICE_STATUS_CANDIDATE;
        device.m_present = true;
        list.Add(device);
        ++answering;
    }
    if (IsAborted())
        return SCAN_ABORTED;
    if (answering == 0)
    {
        log_it("No remembered BT device answers");
        return SCAN_NONE_FOUND;
    }
    // Any count above one gives SCAN_FOUND_SEVERAL.
    return answering == 1 ? SCAN_FOUND_ONE : SCAN_FOUND_SEVERAL;
}

bool DeviceCommImpl_Bluetooth::Open(DeviceInfo& device)
{
    BluetoothAddress address;
    // The record's m_address text must parse back into an address; MakeDeviceInfo stores it in
    // that form.
    if (!ParseBluetoothAddress(device.m_address, address))
    {
        log_it("Bad Bluetooth address \"%s\" for %s", device.m_address.c_str(), device.m_name.c_str());
        return false;
    }
    if (m_socket.Connect(address, BluetoothSocketPosix::SERIAL_PORT_CHANNEL, BLUETOOTH_CONNECT_TIMEOUT_MS,
                         [this] { return IsAborted(); }) != BluetoothStatus::Ok)
    {
        log_it("connect() call failed. errno = %d (%s)", m_socket.LastError(), m_socket.LastErrorText().c_str());
        return false;
    }
    log_it("Connected to %s at btAddr: 0x%llx", device.m_name.c_str(),
           static_cast<unsigned long long>(address.ToUint64()));
    // m_device points at the caller's record, which must outlive the connection; pending bytes of
    // an earlier connection are dropped.
    m_device = &device;
    m_pending.clear();
    return true;
}

bool DeviceCommImpl_Bluetooth::Close()
{
    // Cleared first, so even a refused close leaves no device recorded.
    m_device = nullptr;
    if (!m_socket.IsOpen())
        return true;
    // Read before Close so that the failure log can still show the handle.
    int handle = m_socket.Handle();
    if (m_socket.Close() != BluetoothStatus::Ok)
    {
        log_it("close() call failed w/socket = 0x%X. errno = %d (%s)", handle, m_socket.LastError(),
               m_socket.LastErrorText().c_str());
        return false;
    }
    log_it("Socket closed");
    return true;
}

BluetoothStatus DeviceCommImpl_Bluetooth::ReceiveWithin(int timeoutMs, std::vector<char>& chunk, size_t& got)
{
    // The wait is cut into slices, so that the user's cancel ends it soon.
    const DeviceClock::TimePoint end = GetClock().Now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;)
    {
        const int slice = std::min(GetClock().MillisecondsUntil(end), DeviceClock::STOP_POLL_MS);
        // A failed slice setting is only logged; the receive goes on with whatever time-out the
        // socket had.
        if (m_socket.SetReceiveTimeout(slice) != BluetoothStatus::Ok)
            log_it("setsockopt() failed! (%s)", m_socket.LastErrorText().c_str());
        BluetoothStatus status = m_socket.Receive(chunk.data(), chunk.size(), got);
        // Data, an error or a closed connection end the wait at once; a time-out ends it only when
        // the whole time is used up, otherwise the cancel is checked and the next slice starts.
        if (status != BluetoothStatus::Timeout || GetClock().MillisecondsUntil(end) == 0)
            return status;
        if (IsAborted())
        {
            log_it("read cancelled");
            return BluetoothStatus::Stopped;
        }
    }
}

bool DeviceCommImpl_Bluetooth::Read(int timeoutMs, std::string& out, int wanted, const char* terminator)
{
    if (debug_level >= 4)
        log_it("set timeout to %d ms", timeoutMs);

    // need is the byte count that lets the loop stop: wanted itself when positive, one byte (the
    // first burst) when negative, none for wanted 0.
    const size_t need = wanted > 0 ? static_cast<size_t>(wanted) : wanted < 0 ? 1 : 0;
    // Pending bytes come first in out, ahead of anything received now.
    out = m_pending;
    m_pending.clear();
    bool result = true;
    size_t announced = 0;
    std::vector<char> chunk(DEVICE_READ_CHUNK);

    // At least one receive, even when the pending bytes already meet the need.
    for (;;)
    {
        // announced is what the socket reported still waiting after the last chunk; the 100 ms
        // pause lets it arrive, and a cancel during that pause ends the read.
        if (announced > 0)
        {
            if (debug_level >= 1)
                log_it("FIONREAD says %d more bytes!", static_cast<int>(announced));
            if (!Pause(100))
            {
                if (wanted > 0 && out.size() < need)
                    result = false;
                break;
            }
        }
        size_t got = 0;
        const DeviceClock::TimePoint started = GetClock().Now();
        BluetoothStatus status = ReceiveWithin(timeoutMs, chunk, got);
        if (status != BluetoothStatus::Ok)
        {
            if (status == BluetoothStatus::Timeout)
            {
                // The elapsed wait of the failed receive is passed to the clock's time-out record.
                GetClock().NoteTimeOut(
                    std::chrono::duration_cast<DeviceClock::Milliseconds>(GetClock().Now() - started));
                log_it("Timeout (%d/0x%x) - %d ms", m_socket.LastError(), m_socket.LastError(), timeoutMs);
            }
            else if (status == BluetoothStatus::Stopped)
                log_it("Receive cancelled");
            else if (status == BluetoothStatus::Closed)
                log_it("Receive error: connection closed by the device");
            else
                log_it("Receive error: %d/0x%x (%s)", m_socket.LastError(), m_socket.LastError(),
                       m_socket.LastErrorText().c_str());
            // A receive error counts like a time-out.
            if (wanted > 0 && out.size() < need)
                result = false;
            break;
        }
        out.append(chunk.data(), got);
        if (debug_level >= 4)
            log_it("%s", HexDump(chunk.data(), got, "#Received").c_str());
        // A short pause lets more of the burst reach the socket before asking how many bytes wait.
        Pause(10);
        bool asked = m_socket.BytesWaiting(announced) == BluetoothStatus::Ok;
        if (!asked)
            announced = 0;
        // The read ends once the socket reports nothing waiting, or cannot be asked, and need is
        // met; while bytes are announced it keeps receiving. With wanted -1, a 12-byte reply and
        // nothing waiting, need 1 is met and the loop ends.
        if (!(asked && announced > 0) && out.size() >= need)
            break;
        // A device that never stops talking fills one chunk's worth beyond
        // what was wanted, no more; the rest waits for the next read.
        if (out.size() >= need + DEVICE_READ_CHUNK)
            break;
    }
    // The cut runs on every exit, time-outs and cancels included, so surplus and text after the
    // terminator wait in m_pending; result only reflects whether a positive wanted count was
    // reached.
    CutReply(out, wanted, terminator);
    return result;
}

bool DeviceCommImpl_Bluetooth::Write(const std::string& data)
{
    if (data.empty())
        return true;
    size_t sent = 0;
    // The send stops after SEND_TIMEOUT_MS or on the user's cancel; sent tells how many bytes went
    // out, which the failure log shows.
    if (m_socket.Send(data.data(), data.size(), SEND_TIMEOUT_MS, sent, [this] { return IsAborted(); }) !=
        BluetoothStatus::Ok)
    {
        log_it("send() call failed w/socket = 0x%X, data = %p, dataLen = %d. errno = %d (%s; %d sent)",
               m_socket.Handle(), static_cast<const void*>(data.data()), static_cast<int>(data.size()),
               m_socket.LastError(), m_socket.LastErrorText().c_str(), static_cast<int>(sent));
        return false;
    }
    return true;
}
