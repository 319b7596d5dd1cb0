#pragma once

// The transport for instruments reached over Bluetooth: an RFCOMM stream to
// the instrument's serial-port service. Its scan does not search the air: it
// offers the devices that the system remembers (paired earlier) and that
// answer on RFCOMM, and the user picks one of them in the device chooser.
// Without Bluetooth support in the system, without a radio, or when no
// remembered device answers, it finds nothing and the serial scan takes over.

#include "BluetoothSocketPosix.h"
#include "DeviceCommImpl.h"

#include <string>
#include <vector>

// How long an RFCOMM connect may take before the device counts as not
// answering (switched off, out of reach).
constexpr int BLUETOOTH_CONNECT_TIMEOUT_MS = 10000;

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
    // One receive, waiting at most timeoutMs; Stopped when the user cancels.
    BluetoothStatus ReceiveWithin(int timeoutMs, std::vector<char>& chunk, size_t& got);

    BluetoothSocketPosix m_socket;
};
