#pragma once

// The transport for instruments on a serial port: a USB cable, or a Bluetooth
// serial port that the system has already set up. Its scan opens every port
// in turn and lets the console handshake decide whether an instrument answers
// there, and in which mode.

#include "DeviceCommImpl.h"
#include "SerialPortPosix.h"

#include <string>

class DeviceCommImpl_Serial : public DeviceCommImpl
{
public:
    explicit DeviceCommImpl_Serial(DeviceComm* comm);
    ~DeviceCommImpl_Serial() override;

    int FindDevices(DeviceList& list, bool firmwareMode) override;
    bool SupportsDeviceType(int type) override;
    bool Open(DeviceInfo& device) override;
    bool Close() override;
    bool Read(int timeoutMs, std::string& out, int wanted, const char* terminator) override;
    bool Write(const std::string& data) override;

    // The ports to probe, in order; logs what it finds.
    static std::vector<SerialPortEntry> EnumerateComPorts();

private:
    const char* OpenName() const;
    // Closes the half-opened port after a cancel; returns false.
    bool CancelOpen(const DeviceInfo& device);

    SerialPortPosix m_handle;
};
