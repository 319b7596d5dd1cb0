#pragma once

// A transport of the device link: one way of reaching an instrument (a serial
// port, a Bluetooth RFCOMM stream). The link owns its transports, scans
// through them in order and hands an opened device to the first transport
// that supports its type.

#include "DeviceInfo.h"
#include "DeviceList.h"

#include <cstddef>
#include <string>

#include <wx/string.h>

class DeviceClock;
class DeviceComm;
class DeviceCommOwner;

// Results of a scan.
enum
{
    SCAN_ABORTED = 1,        // the user cancelled
    SCAN_NONE_FOUND = 2,
    SCAN_MAYBE_ONE = 3,
    SCAN_FOUND_ONE = 4,
    SCAN_FOUND_SEVERAL = 5
};

// The largest chunk one receive hands over.
constexpr size_t DEVICE_READ_CHUNK = 24000;

class DeviceCommImpl
{
public:
    explicit DeviceCommImpl(DeviceComm* comm);
    virtual ~DeviceCommImpl();
    DeviceCommImpl(const DeviceCommImpl&) = delete;
    DeviceCommImpl& operator=(const DeviceCommImpl&) = delete;

    // Appends what it finds to list; returns one of the SCAN_ results.
    virtual int FindDevices(DeviceList& list, bool firmwareMode) = 0;
    virtual bool SupportsDeviceType(int type) = 0;
    // On success m_device is &device.
    virtual bool Open(DeviceInfo& device) = 0;
    // Clears m_device. True when nothing was open or the system closed the
    // connection; false when it refused (the connection is then kept).
    virtual bool Close() = 0;
    // Replaces out with the pending bytes, then receives more, each wait
    // bounded by timeoutMs. wanted > 0: until that many are held (false when
    // they do not come); wanted < 0: the first burst; wanted 0: only what is
    // pending. With wanted <= 0 and a terminator found, out ends before it and
    // what follows stays pending. Bytes beyond wanted stay pending too.
    virtual bool Read(int timeoutMs, std::string& out, int wanted, const char* terminator) = 0;
    // An empty text is not sent and gives true.
    virtual bool Write(const std::string& data) = 0;

protected:
    void ReportProgress(const wxString& text, int value, int range);
    bool IsAborted() const;
    DeviceCommOwner* GetProtocol() const;
    DeviceClock& GetClock() const;
    // A fixed pause that the user's cancel cuts short; false when it did.
    bool Pause(int ms);

    // Cuts out after a read, keeping the surplus in m_pending: beyond wanted
    // (wanted > 0) or after the terminator (wanted <= 0). Returns true when
    // the terminator was found and cut.
    bool CutReply(std::string& out, int wanted, const char* terminator);

    DeviceComm* m_comm;
    DeviceInfo* m_device;
    std::string m_pending;
};
