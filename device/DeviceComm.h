#pragma once

// The device worker's link to the instrument: owns the transports, scans for
// instruments through them, opens a found one with the transport of its
// type, reads and writes with traffic logging, closes and re-opens. Created,
// used and destroyed on the worker thread only.

#include "DeviceCommImpl.h"
#include "DeviceInfo.h"
#include "DeviceList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceClock;
class DeviceCommOwner;

class DeviceComm
{
public:
    using Transports = std::vector<std::unique_ptr<DeviceCommImpl>>;
    using TransportFactory = std::function<Transports(DeviceComm*)>;

    // The standard transports, in scan order.
    explicit DeviceComm(DeviceCommOwner* owner);
    // The transports made by makeTransports(this), in scan order; for other
    // platforms' transports and for tests.
    DeviceComm(DeviceCommOwner* owner, const TransportFactory& makeTransports);
    ~DeviceComm();
    DeviceComm(const DeviceComm&) = delete;
    DeviceComm& operator=(const DeviceComm&) = delete;

    // Empties list and scans through the transports; one of the SCAN_ results.
    int FindDevices(DeviceList& list, bool firmwareMode);
    // The link keeps &device until it closes (the close and a re-open read
    // it): the record must live at least as long as the connection is open.
    bool OpenDevice(DeviceInfo& device);
    // quiet: no complaint when nothing is open.
    bool CloseDevice(bool quiet);
    // Closes and re-opens the open device with the same transport. A failed
    // re-open keeps the transport, whose reads and writes then fail, until
    // CloseDevice.
    bool Reconnect();
    // Reads and writes look at the owner's cancel while they wait: a read
    // it cuts short ends as a time-out would (false when a wanted count is
    // not met), a write it cuts short fails.
    bool ReadData(int timeoutMs, std::string& out, int wanted, const char* terminator);
    bool WriteData(const std::string& data);
    // Reads and drops input until nothing has come for quietMs, for at most
    // limitMs in all (0 and 0: only what has already arrived, without
    // waiting). What is left of a reply that went wrong, and stray bytes, so
    // that the next command's reply starts where it should. Returns the
    // number of bytes dropped.
    size_t DrainInput(int quietMs, int limitMs);

    DeviceClock& GetClock() const { return *m_clock; }
    // The clock the link and its transports take their time from; not owned.
    void SetClock(DeviceClock* clock);

    // A factory of the one transport T, for a platform or a test that uses
    // no other.
    template <class T>
    static TransportFactory Only()
    {
        return [](DeviceComm* comm) {
            Transports transports;
            transports.push_back(std::make_unique<T>(comm));
            return transports;
        };
    }

    DeviceCommOwner* GetOwner() const { return m_owner; }
    DeviceInfo* GetDevice() const { return m_device; }
    bool IsOpen() const { return m_impl != nullptr; }

private:
    DeviceInfo* m_device;
    DeviceCommOwner* m_owner;
    DeviceCommImpl* m_impl;   // one of m_transports
    Transports m_transports;
    DeviceClock* m_clock;
};

// The text of the calling thread's last system error (errno), or its number
// when the system has no text for it.
std::string GetLastErrorText();
