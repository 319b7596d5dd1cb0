/*
 * Turns each worker-thread report into a wxThreadEvent of type wxEVT_THREAD that carries the
 * request number, and queues it to this handler so that it is handled on the GUI thread. The
 * public Report methods differ only in the event id and in which fields they fill.
 */
#include "DeviceProtocolHost.h"

#include "DebugLog.h"
#include "ProcessGlobals.h"

void DeviceProtocolHost::QueueReport(int id, const wxString& text, unsigned request, int value, long range)
{
    // Made on the heap because QueueEvent takes ownership of it; the payload set last is the
    // request number the GUI side checks.
    auto* event = new wxThreadEvent(wxEVT_THREAD, id);
    event->SetString(text);   // a deep copy: the event crosses threads
    event->SetInt(value);
    event->SetExtraLong(range);
    event->SetPayload(request);
    QueueEvent(event);
}

void DeviceProtocolHost::ReportProgress(const wxString& text, int value, int range, unsigned request)
{
    QueueReport(THREAD_EVENT_PROGRESS, text, request, value, range);
    if (debug_level >= 1)
    {
        wxString status;
        // Only for the log: the text before the first line feed is the title, and the rest is the
        // status.
        const wxString title = text.BeforeFirst('\n', &status);
        log_it("DeviceRelatedUI::ReportProgress(): \"%s\"; \"%s\" %d of %d", title.utf8_str().data(),
               status.utf8_str().data(), value, range);
    }
}

void DeviceProtocolHost::ReportNoDevices(unsigned request)
{
    QueueReport(THREAD_EVENT_NO_DEVICES, wxString(), request);
}

void DeviceProtocolHost::ReportCannotConnect(const wxString& name, unsigned request)
{
    QueueReport(THREAD_EVENT_CANNOT_CONNECT, name, request);
}

void DeviceProtocolHost::ReportStoppedResponding(const wxString& name, unsigned request)
{
    QueueReport(THREAD_EVENT_STOPPED_RESPONDING, name, request);
}

void DeviceProtocolHost::ReportDone(unsigned request)
{
    QueueReport(THREAD_EVENT_DONE, wxString(), request);
}

void DeviceProtocolHost::ReportNotSaved(unsigned request)
{
    QueueReport(THREAD_EVENT_NOT_SAVED, wxString(), request);
}
