#pragma once

// The GUI side of every device operation: the one object through which the
// main frame and the firmware wizard use the instrument. It owns the
// progress dialog, which runs modally while the worker works, and the
// DeviceProtocol with its worker thread; the worker's reports arrive here as
// thread events and become progress, failure boxes and the dialog's end.

#include "DeviceProtocolHost.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BootLoaderWrite;
class DeviceProtocol;
class FirmwareTransfer;
class UploadDialog;
class wxThreadEvent;
class wxWindow;

enum
{
    ID_DEVICE_CHOOSER_LIST = 3000
};

class DeviceRelatedUI : public DeviceProtocolHost
{
public:
    explicit DeviceRelatedUI(wxWindow* parent);
    ~DeviceRelatedUI() override;
    DeviceRelatedUI(const DeviceRelatedUI&) = delete;
    DeviceRelatedUI& operator=(const DeviceRelatedUI&) = delete;

    // GUI thread: forwarded to the worker-side object.
    bool SelectDevice(bool forceChoice, bool firmwareMode);
    bool ConnectToSelectedDevice(bool firmwareMode);
    void ResetSelection();
    // False when no transfer was queued (no device connected, or an
    // earlier transfer is still queued or running: IsUpdatePending).
    bool UpdateFirmware(FirmwareTransfer* transfer);
    bool IsUpdatePending() const;
    bool IsSelectedDeviceInFirmwareMode() const;
    // The boot loader a firmware update writes: the records still to be
    // written, which nothing but a failed link may cut short, the tries of
    // the current record that found no answer, and how one that was cut
    // short ended.
    BootLoaderWrite& GetBootLoader();
    // The program is about to end: true when it may end now (no request
    // goes on and no boot loader begins any more); false while a boot
    // loader is being written (nothing of its update goes after it).
    bool PrepareToClose();
    std::string GetSelectedDeviceName() const;
    void Disconnect();

    // The whole upload: asks for the destination folder, uploads every
    // stored test into it and has the main frame show the new files.
    bool FetchAllFiles();

    // DeviceProtocolHost, GUI thread. The worker reports through the
    // host's ReportProgress, ReportNoDevices, ReportCannotConnect,
    // ReportStoppedResponding, ReportDone and ReportNotSaved.
    void StartProgress(const wxString& title, const wxString& status) override;
    int RunProgressDialog() override;
    // The device chooser: when a scan found instruments but cannot pick one
    // by itself, a small modal dialog lists them by description. Returns
    // the chosen record's index, DEVICE_CHOICE_CANCELLED (also for an empty
    // list, which shows nothing) or DEVICE_CHOICE_SCAN_AGAIN.
    int DoUserDeviceSelection(DeviceList& devices) override;

    // The text of the box when a scan finds no instrument.
    static wxString NoDevicesText();

    // The progress dialog, the failure boxes and the device chooser belong
    // to parent (the firmware wizard while it connects) until this is called
    // again with nullptr, which gives them back to the main frame. Not
    // while the progress dialog runs.
    void SetDialogParent(wxWindow* parent);

    // What to do once an upload has ended, whatever its result: the
    // application has the main frame show the data folder's new files.
    static void SetUploadEndedHook(std::function<void()> hook);

    UploadDialog* GetProgressDialog() const { return m_progressDialog; }
    DeviceProtocol* GetProtocol() const { return m_protocol.get(); }

private:
    void OnProgress(wxThreadEvent& event);
    void OnNoDevices(wxThreadEvent& event);
    void OnCannotConnect(wxThreadEvent& event);
    void OnStoppedResponding(wxThreadEvent& event);
    void OnDone(wxThreadEvent& event);
    // A cancelled upload's list of the tests it read but could not save.
    void OnNotSaved(wxThreadEvent& event);
    void ShowFailure(const wxString& text);
    void ShowUnsaved(const std::vector<std::string>& unsaved);

    wxWindow* m_parent;
    wxWindow* m_dialogParent;
    UploadDialog* m_progressDialog;   // top-level: Destroy()ed by this object
    std::unique_ptr<DeviceProtocol> m_protocol;

    wxDECLARE_EVENT_TABLE();
};
