#pragma once

// What the device worker needs from the GUI-side object that owns it: an
// event handler on the GUI thread that receives the worker's reports as
// wxThreadEvents, and the three GUI-thread steps of every request: prepare
// the progress dialog, run it modally until a report or the user ends it,
// and let the user pick a device. The device operations object of the main
// frame implements it; tests implement it with a display-free stand-in.

#include <wx/event.h>
#include <wx/string.h>

class DeviceList;

// The worker's reports (wxThreadEvent ids, type wxEVT_THREAD). Every report
// carries as its payload (unsigned) the number of the request it answers.
enum
{
    THREAD_EVENT_PROGRESS = 1,             // string: text; int: value; extra long: range
    THREAD_EVENT_NO_DEVICES = 2,
    THREAD_EVENT_CANNOT_CONNECT = 3,       // string: the device's name
    THREAD_EVENT_STOPPED_RESPONDING = 4,   // string: the device's name
    THREAD_EVENT_DONE = 5,
    // A cancelled upload could not save a test it had read: the GUI thread
    // takes the list (DeviceProtocol::TakeUnsavedTests) and shows it. Sent
    // although the request was cancelled; it ends no dialog.
    THREAD_EVENT_NOT_SAVED = 6
};

// What DoUserDeviceSelection returns besides the index of a device.
enum
{
    DEVICE_CHOICE_CANCELLED = -1,
    DEVICE_CHOICE_SCAN_AGAIN = -2
};

class DeviceProtocolHost : public wxEvtHandler
{
public:
    ~DeviceProtocolHost() override = default;

    // GUI thread: new title and status, gauge at 0 of 100.
    virtual void StartProgress(const wxString& title, const wxString& status) = 0;
    // GUI thread: wxID_OK when the worker's THREAD_EVENT_DONE ended the
    // dialog, wxID_CANCEL for the user's Cancel or a failure report.
    virtual int RunProgressDialog() = 0;
    // GUI thread: the index of the chosen device, DEVICE_CHOICE_CANCELLED
    // or DEVICE_CHOICE_SCAN_AGAIN.
    virtual int DoUserDeviceSelection(DeviceList& devices) = 0;

    // Worker thread: each queues one report to this handler (which takes the
    // event over) and returns at once; request is the number of the request
    // the report answers.
    void ReportProgress(const wxString& text, int value, int range, unsigned request);
    void ReportNoDevices(unsigned request);
    void ReportCannotConnect(const wxString& name, unsigned request);
    void ReportStoppedResponding(const wxString& name, unsigned request);
    void ReportDone(unsigned request);
    void ReportNotSaved(unsigned request);

private:
    // value and range: a progress report's gauge (0 in the others).
    void QueueReport(int id, const wxString& text, unsigned request, int value = 0, long range = 0);
};
