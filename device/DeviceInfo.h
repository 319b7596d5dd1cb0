#pragma once

// One instrument that a transport's scan found: how to reach it, what the
// chooser shows, the id that names its uploaded files, and what was learnt
// about it while connecting. A plain value, copied member by member.

#include <map>
#include <string>

// Transport types (m_type).
enum
{
    DEVICE_TYPE_BLUETOOTH = 1,
    DEVICE_TYPE_SERIAL = 2
};

// Record states (m_status).
enum
{
    DEVICE_STATUS_CANDIDATE = 1,   // a port not probed yet
    DEVICE_STATUS_PROBABLE = 4,
    DEVICE_STATUS_CONFIRMED = 5
};

class DeviceInfo
{
public:
    DeviceInfo(int type, int status);

    std::string m_name;          // Bluetooth: device name; serial: the port's path
    std::string m_description;   // what the device chooser lists
    std::string m_derivedId;     // "QuorV" or "QuorV-" and four characters
    std::string m_address;       // serial: the path to open; Bluetooth: the device record, bytes as they came
    int m_type;
    int m_status;
    bool m_present;
    // "firmware-mode" and "rb", each "yes" or "no". operator[] gives an empty
    // text for a key not learnt yet.
    std::map<std::string, std::string> m_properties;
};
