/*
 * Holds the transports for the link's life, scans through them in order, and sends reads and
 * writes to the one that opened the current device through m_impl, a plain pointer into
 * m_transports. OpenDevice, CloseDevice and Reconnect keep m_impl and m_device set or cleared
 * together, so IsOpen alone tells whether reads and writes can reach a transport.
 */
#include "DeviceComm.h"

#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceCommImpl_Bluetooth.h"
#include "DeviceCommImpl_Serial.h"
#include "DeviceCommOwner.h"
#include "ProcessGlobals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <wx/intl.h>
#include <wx/log.h>

namespace
{
DeviceComm::Transports standard_transports(DeviceComm* comm)
{
    // Scan order. A Bluetooth transport, where the platform has one, goes
    // first: a device picked there makes the slower port scan unnecessary.
    DeviceComm::Transports transports;
    transports.push_back(std::make_unique<DeviceCommImpl_Bluetooth>(comm));
    transports.push_back(std::make_unique<DeviceCommImpl_Serial>(comm));
    return transports;
}
}

DeviceComm::DeviceComm(DeviceCommOwner* owner) : DeviceComm(owner, standard_transports)
{
}

DeviceComm::DeviceComm(DeviceCommOwner* owner, const TransportFactory& makeTransports)
    : m_device(nullptr), m_owner(owner), m_impl(nullptr), m_clock(&DeviceClock::Standard())
{
    log_it("DeviceComm ctor for %p - start", static_cast<void*>(this));
    // Each transport gets this link, whose owner and clock are already set by the initializer
    // list.
    m_transports = makeTransports(this);
    log_it("DeviceComm ctor for %p - done", static_cast<void*>(this));
}

DeviceComm::~DeviceComm()
{
    log_it("DeviceComm dtor for %p - start", static_cast<void*>(this));
    m_impl = nullptr;
    m_transports.clear();   // each closes its own connection
    m_device = nullptr;
    log_it("DeviceComm dtor for %p - done", static_cast<void*>(this));
}

int DeviceComm::FindDevices(DeviceList& list, bool firmwareMode)
{
    list.Clear();
    int result = SCAN_NONE_FOUND;
    for (const auto& transport : m_transports)
    {
        if (m_owner && m_owner->IsAborted())
            break;
        // A transport that finds nothing keeps the result of the one before, so any other result
        // from an earlier transport survives a later one that found none. Finding one or several
        // devices ends the scan, and an abort returns at once.
        int previous = result;
        result = transport->FindDevices(list, firmwareMode);
        if (result == SCAN_FOUND_ONE || result == SCAN_FOUND_SEVERAL)
            break;
        if (result == SCAN_NONE_FOUND)
            result = previous;
        else if (result == SCAN_ABORTED)
            return result;
    }
    // An abort during the last transport's scan overrides whatever that transport returned.
    if (m_owner && m_owner->IsAborted())
        return SCAN_ABORTED;
    return result;
}

bool DeviceComm::OpenDevice(DeviceInfo& device)
{
    if (m_impl)
    {
        wxLogError("%s", _("Doh! DeviceComm::OpenDevice() with m_impl != 0!"));
        CloseDevice(false);
    }
    DeviceCommImpl* chosen = nullptr;
    // The first transport in scan order that takes the device's type wins.
    for (const auto& transport : m_transports)
    {
        if (transport->SupportsDeviceType(device.m_type))
        {
            chosen = transport.get();
            break;
        }
    }
    if (!chosen)
    {
        wxLogError(_("Doh! DeviceComm::OpenDevice(): no one supports device type %d"), device.m_type);
        return false;
    }
    // On a failed open m_impl stays null and nothing of the device is kept.
    if (!chosen->Open(device))
        return false;
    m_impl = chosen;
    m_device = &device;
    return true;
}

bool DeviceComm::CloseDevice(bool quiet)
{
    if (!m_impl)
    {
        if (!quiet)
            log_it("Doh! DeviceComm::CloseDevice() with m_impl = 0!");
        return false;
    }
    // m_impl and m_device are cleared even when Close reports failure, so the link counts as
    // closed.
    bool closed = m_impl->Close();
    m_impl = nullptr;
    m_device = nullptr;
    return closed;
}

bool DeviceComm::Reconnect()
{
    if (!m_impl || !m_device)
        return false;
    if (!m_impl->Close())
        return false;
    return m_impl->Open(*m_device);
}

bool DeviceComm::ReadData(int timeoutMs, std::string& out, int wanted, const char* terminator)
{
    if (debug_level >= 2)
        log_it("starting read (timeout = %d ms), required size = %d", timeoutMs, wanted);
    if (!m_impl)
    {
        log_it("m_impl = 0 - aborting read!");
        return false;
    }
    bool ok = m_impl->Read(timeoutMs, out, wanted, terminator);
    // At level 3 the whole reply goes to the log in hex; at levels 1 and 2 only its length is
    // logged.
    if (debug_level >= 3)
        log_it("Requested %d bytes; %s", wanted, HexDump(out.data(), out.size(), "#Total Received").c_str());
    else if (debug_level >= 1)
        log_it("Read %d chars %s", static_cast<int>(out.size()), ok ? "- ok" : " - FAILED!");
    return ok;
}

size_t DeviceComm::DrainInput(int quietMs, int limitMs)
{
    if (!m_impl)
        return 0;
    // The limit is fixed once. Each read waits the smaller of quietMs and the time left, and takes
    // whatever comes (wanted -1, no terminator). An empty read means the line was quiet that long.
    // With quiet 50 and limit 120, steady input gives reads that wait 50, 50 and 20; 0 and 0 give
    // one read that does not wait.
    const DeviceClock::TimePoint end = m_clock->Now() + std::chrono::milliseconds(limitMs);
    size_t dropped = 0;
    std::string out;
    do
    {
        out.clear();
        const int wait = std::min(quietMs, m_clock->MillisecondsUntil(end));
        if (!m_impl->Read(wait, out, -1, nullptr))
            break;
        dropped += out.size();
    } while (!out.empty() && m_clock->MillisecondsUntil(end) > 0 && !(m_owner && m_owner->IsAborted()));
    if (dropped > 0)
        log_it("Dropped %d stray bytes", static_cast<int>(dropped));
    return dropped;
}

void DeviceComm::SetClock(DeviceClock* clock)
{
    // Null puts back the standard clock, so m_clock is never null.
    m_clock = clock ? clock : &DeviceClock::Standard();
}

bool DeviceComm::WriteData(const std::string& data)
{
    if (debug_level >= 3)
        log_it("%s", HexDump(data.data(), data.size(), "#About to send").c_str());
    else if (debug_level >= 2)
        log_it("About to send %d bytes", static_cast<int>(data.size()));
    if (!m_impl)
    {
        log_it("m_impl = 0 - aborting write!");
        return false;
    }
    bool ok = m_impl->Write(data);
    if (debug_level >= 1)
        log_it("Sent %d chars %s", static_cast<int>(data.size()), ok ? "- ok" : " - FAILED!");
    return ok;
}

std::string GetLastErrorText()
{
    // errno is copied before any other call can change it. errno 0 or an empty text gives the
    // number instead, such as "0".
    int error = errno;
    const char* text = error ? std::strerror(error) : nullptr;
    if (text && *text)
    {
        std::string result = text;
        if (!result.empty() && result.back() == '\n')
            result.pop_back();
        return result;
    }
    return std::to_string(error);
}
