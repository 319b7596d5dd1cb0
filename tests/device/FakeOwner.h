#pragma once

// A stand-in for the device worker that owns a link: an abort flag, the
// remembered port, recorded progress reports and a console handshake that is
// small but real (open, wake the console with a line feed, look for the
// prompt or the boot loader's complaint).

#include "DeviceComm.h"
#include "DeviceCommOwner.h"
#include "DeviceInfo.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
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

    // Runs call() while the user cancels after delayMs (from another
    // thread); returns what call() returned, took how long it ran.
    bool CallCancelledAfter(int delayMs, const std::function<bool()>& call, std::chrono::milliseconds& took)
    {
        abort = false;
        std::thread user([this, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            abort = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const bool result = call();
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        user.join();
        return result;
    }

    // A read that waits up to 30 s for 5 bytes and a write of writeSize
    // bytes on link, each cancelled 200 ms in: what they returned and how
    // long they ran.
    struct CancelledCalls
    {
        bool read, write;
        std::chrono::milliseconds readTook, writeTook;
    };
    CancelledCalls CancelReadAndWrite(DeviceComm& link, size_t writeSize)
    {
        CancelledCalls calls;
        std::string out;
        calls.read = CallCancelledAfter(200, [&] { return link.ReadData(30000, out, 5, nullptr); }, calls.readTook);
        calls.write = CallCancelledAfter(200, [&] { return link.WriteData(std::string(writeSize, 'x')); },
                                         calls.writeTook);
        abort = false;
        return calls;
    }

    std::atomic<bool> abort{false};
    std::string serialPort;
    Handshake handshake;
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::pair<std::string, int>> probes;   // port name and pass
};
