#pragma once

// The transport for instruments reached over Bluetooth: an RFCOMM stream to
// the instrument's serial-port service. Its scan does not search the air: it
// offers the devices that the system remembers (paired earlier), and the
// user picks one of them in the device chooser. Without Bluetooth support in
// the system, or without a radio, it finds nothing and the serial scan takes
// over.

#include "BluetoothSocketPosix.h"
#include "DeviceCommImpl.h"

#include <string>

class DeviceCommImpl_Bluetooth : public DeviceCommImpl
{
public:
    explicit DeviceCommImpl_Bluetooth(DeviceComm* comm);
    ~DeviceCommImpl_Bluetooth() override;

    int FindDevices(DeviceList& list, bool firmwareMode) override;
    bool SupportsDeviceType(int type) override;
    bool Open(DeviceInfo& device) override;
    bool Close() override;
    bool Read(int timeoutMs, std::string& out, int wanted, const char* terminator) override;
    bool Write(const std::string& data) override;

    // The record of a device: m_address holds its address as text
    // ("AA:BB:CC:DD:EE:FF"), m_derivedId "QuorV-" and the address's last two
    // bytes in hex.
    static DeviceInfo MakeDeviceInfo(const BluetoothAddress& address, const std::string& name);

private:
    BluetoothSocketPosix m_socket;
};
