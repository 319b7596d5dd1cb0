#pragma once

// The six-page wizard through which the user updates the instrument's
// firmware: an introduction, two pages of preparation, the choice of the
// firmware pack, the connection to an instrument in firmware-update mode and
// the update itself, whose progress the device worker reports back.
//
// The wizard owns the pack read into memory and the sender that the worker
// runs with its open link. Both must outlive the transfer: once an update
// has been queued, the wizard stays alive until the sender's final notice has
// arrived, even when its run has ended first (Destroy then only hides it and
// the deletion follows the final notice).

#include "FirmwarePack.h"
#include "FirmwarePageHost.h"
#include "FirmwareSender.h"
#include "FirmwareTransfer.h"

#include <wx/wizard.h>

class BootLoaderWrite;
class DeviceComm;
class DeviceRelatedUI;
class wxButton;
class wxCloseEvent;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;

class FirmwareWizard : public wxWizard, public FirmwarePageHost, public FirmwareTransfer
{
public:
    FirmwareWizard(DeviceRelatedUI* deviceUI, wxWindow* parent, int id, const wxPoint& pos);
    ~FirmwareWizard() override;
    FirmwareWizard(const FirmwareWizard&) = delete;
    FirmwareWizard& operator=(const FirmwareWizard&) = delete;

    // Runs the wizard modally from its first page; false when it was
    // cancelled or has no page.
    bool Run();

    // While a transfer is open this only hides the wizard; the deletion
    // happens once the sender's final notice has been handled.
    bool Destroy() override;

    // GUI thread.
    bool InitZipRead(const wxString& path);
    // Asks for a pack file; empty when the user cancels.
    wxString ChoosePackFile();
    // What "Browse" does with the chosen path (empty: the dialog was cancelled).
    void TakeChosenPack(const wxString& path);
    void ResetTransferControls();

    // FirmwareTransfer, worker thread, for the firmware-update action: the
    // whole transfer over the open link. Ends with the final notice whatever
    // happens.
    bool SendFiles(DeviceComm* link, BootLoaderWrite& bootLoader) override;

    // FirmwarePageHost: the pages hand over their controls while being built.
    void SetPackPathText(wxTextCtrl* field) override { m_packPathText = field; }
    void SetPackProblemText(wxStaticText* label) override { m_packProblemText = label; }
    void SetDeviceText(wxTextCtrl* field) override { m_deviceText = field; }
    void SetProgressControls(wxStaticText* status, wxGauge* gauge, wxButton* updateButton) override;

    const FirmwarePack& GetPack() const { return m_pack; }
    const wxString& GetPackPath() const { return m_packPath; }
    bool IsUpdating() const { return m_sender.IsUpdating(); }
    bool IsCancelled() const { return m_sender.IsCancelled(); }
    // An update was queued for the worker and its final notice has not yet
    // been handled.
    bool IsTransferOpen() const { return m_transferOpen; }

private:
    friend struct FirmwareWizardProbe;   // tests open a transfer without an instrument

    void CreatePages();
    void EnableButton(int id, bool enable);
    // Page 4 says why the pack last read cannot be used (or nothing).
    void ShowPackProblem();
    // What Update does before it asks for the transfer: Update and Back
    // off, the sender's flags set.
    void BeginUpdate();
    // Marks the transfer as queued: from now on the wizard waits for the
    // final notice before it may go.
    void OpenTransfer();
    // No transfer was queued: the user is told, and the page is as before.
    void UpdateNotQueued();
    // The "Update Error" box with message; afterwards the device field is
    // empty, since no usable connection stands behind it.
    void ShowUpdateError(const wxString& message);
    // The final notice has been handled (and no handler of this wizard is
    // still on the stack): a deferred Destroy takes effect.
    void DestroyIfReleased();
    wxWindow* BoxParent();

    void OnSelectPack(wxCommandEvent& event);
    void OnConnect(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnPackPathChange(wxCommandEvent& event);
    void OnProgress(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPageChanged(wxWizardEvent& event);

    // Page controls; children of the pages, not owned.
    wxTextCtrl* m_packPathText;
    wxStaticText* m_packProblemText;
    wxTextCtrl* m_deviceText;
    wxGauge* m_gauge;
    wxStaticText* m_statusText;
    wxButton* m_updateButton;

    wxString m_packPath;
    DeviceRelatedUI* m_deviceUI;   // not owned

    // The pack's parts in memory and the transfer state. The worker reads
    // them while a transfer is open; the pack is not read again then,
    // because Back is off from the start of an update.
    FirmwarePack m_pack;
    FirmwareSender m_sender;

    // GUI thread only.
    bool m_transferOpen;
    bool m_destroyRequested;
    int m_progressDepth;   // OnProgress calls on the stack (boxes nest them)

    wxDECLARE_EVENT_TABLE();
};
