#pragma once

// What the device worker needs from the GUI-side object that owns it: an
// event handler on the GUI thread that receives the worker's reports as
// wxThreadEvents (ids THREAD_EVENT_PROGRESS .. THREAD_EVENT_DONE), and the
// three GUI-thread steps of every request: prepare the progress dialog, run
// it modally until a report or the user ends it, and let the user pick a
// device. The device operations object of the main frame implements it;
// tests implement it with a display-free stand-in.

#include <wx/event.h>
#include <wx/string.h>

class DeviceList;

class DeviceProtocolHost : public wxEvtHandler
{
public:
    ~DeviceProtocolHost() override = default;

    // GUI thread: new title and status, gauge at 0 of 100.
    virtual void StartProgress(const wxString& title, const wxString& status) = 0;
    // GUI thread: wxID_OK when the worker's THREAD_EVENT_DONE ended the
    // dialog, wxID_CANCEL for the user's Cancel or a failure report.
    virtual int RunProgressDialog() = 0;
    // GUI thread: the index of the chosen device, -1 for Cancel, -2 for a
    // new scan.
    virtual int DoUserDeviceSelection(DeviceList& devices) = 0;
};
