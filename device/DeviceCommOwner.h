#pragma once

// What the device link needs from the worker-side object that owns it: the
// user's cancel, progress reports, the remembered serial port and the console
// handshake that tells whether a probed port has an instrument behind it.
// The device worker implements it; tests implement it with fakes.

#include <string>

#include <wx/string.h>

class DeviceComm;
class DeviceInfo;

class DeviceCommOwner
{
public:
    virtual ~DeviceCommOwner() = default;

    // The user asked the running action to stop. Read from the worker thread
    // while the GUI thread may set it, so implementations keep an atomic flag.
    virtual bool IsAborted() const = 0;

    // A progress text (a title line, "\n", a status line; or "\n" and a
    // status line alone) with a value within range.
    virtual void ReportProgress(const wxString& text, int value, int range) = 0;

    // The serial port chosen last time, tried first by the serial scan;
    // empty when none.
    virtual std::string GetSerialPort() const = 0;

    // Opens device through link and talks to its console. On success the link
    // is left open and the record's "firmware-mode" property is set; on
    // failure the link is closed. pass is 0 for the remembered port, 1 or 2
    // for the scan's passes over every port.
    virtual bool EstablishConnection(DeviceInfo& device, DeviceComm& link, int pass, bool firmwareMode) = 0;
};
