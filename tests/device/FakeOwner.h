#pragma once

// A stand-in for the device worker that owns a link: an abort flag, the
// remembered port, recorded progress reports and a console handshake that is
// small but real (open, wake the console with a line feed, look for the
// prompt or the boot loader's complaint).

#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "DeviceInfo.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class FakeOwner : public DeviceCommOwner
{
public:
    using Handshake = std::function<bool(DeviceInfo&, DeviceComm&, int, bool)>;

    bool IsAborted() const override { return abort; }
    void ReportProgress(const wxString& text, int value, int range) override
    {
        progress.emplace_back(text.ToStdString(), value);
        (void)range;
    }
    std::string GetSerialPort() const override { return serialPort; }
    bool EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode) override
    {
        probes.emplace_back(device.m_name, pass);
        if (handshake)
            return handshake(device, link, pass, firmwareMode);
        return SimpleHandshake(device, link);
    }

    static bool SimpleHandshake(DeviceInfo& device, DeviceComm& link)
    {
        if (!link.OpenDevice(device))
            return false;
        link.WriteData("\n");
        std::string reply;
        if (!link.ReadData(400, reply, -1, nullptr))
        {
            link.CloseDevice(false);
            return false;
        }
        if (reply.find("illegal character was received in an S-record") != std::string::npos)
        {
            device.m_properties["firmware-mode"] = "yes";
            return true;
        }
        if (reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "\r\n>") == 0)
        {
            device.m_properties["firmware-mode"] = "no";
            return true;
        }
        link.CloseDevice(true);
        return false;
    }

    std::atomic<bool> abort{false};
    std::string serialPort;
    Handshake handshake;
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::pair<std::string, int>> probes;   // port name and pass
};
