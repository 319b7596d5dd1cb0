/*
 * Bridges the GUI and the device worker. Public calls are forwarded to the owned DeviceProtocol,
 * while the host callbacks prepare and run the progress dialog modally and show the device
 * chooser. Worker reports arrive through the event table as thread events. All but the not-saved
 * handler first ask the protocol whether the report belongs to the current request, then update
 * the gauge, show a failure box or end the dialog. Every dialog is parented to m_dialogParent,
 * which SetDialogParent moves between windows.
 */
#include "DeviceRelatedUI.h"

#include "DebugLog.h"
#include "DeviceProtocol.h"
#include "ProcessGlobals.h"
#include "RrrrButton.h"
#include "UnsavedTestsDialog.h"
#include "UploadDialog.h"
#include "UploadLocation.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

// One entry per report id; the handlers run on the GUI thread when the queued events are
// processed.
wxBEGIN_EVENT_TABLE(DeviceRelatedUI, wxEvtHandler)
    EVT_THREAD(THREAD_EVENT_PROGRESS, DeviceRelatedUI::OnProgress)
    EVT_THREAD(THREAD_EVENT_NO_DEVICES, DeviceRelatedUI::OnNoDevices)
    EVT_THREAD(THREAD_EVENT_CANNOT_CONNECT, DeviceRelatedUI::OnCannotConnect)
    EVT_THREAD(THREAD_EVENT_STOPPED_RESPONDING, DeviceRelatedUI::OnStoppedResponding)
    EVT_THREAD(THREAD_EVENT_DONE, DeviceRelatedUI::OnDone)
    EVT_THREAD(THREAD_EVENT_NOT_SAVED, DeviceRelatedUI::OnNotSaved)
wxEND_EVENT_TABLE()

namespace
{
// A function-local static, so one hook is shared by every instance and is set through the static
// SetUploadEndedHook; it stays empty until set, which FetchAllFiles checks before calling it.
std::function<void()>& UploadEndedHook()
{
    static std::function<void()> hook;
    return hook;
}

// A progress text is "title\nstatus"; without a line feed it is all title.
void SplitProgressText(const wxString& text, wxString& title, wxString& status)
{
    // BeforeFirst returns the whole text and leaves status empty when there is no line feed:
    // "Reading\nTest 3" gives "Reading" and "Test 3", while "Reading" gives "Reading" and "".
    title = text.BeforeFirst('\n', &status);
}
}

DeviceRelatedUI::DeviceRelatedUI(wxWindow* parent) : m_parent(parent), m_dialogParent(parent)
{
    wxLogDebug("DeviceRelatedUI ctor for %p - start", static_cast<void*>(this));
    // The dialog is made before the protocol, which is given this object as its host and may
    // report to it.
    m_progressDialog = new UploadDialog(parent);
    m_protocol = std::make_unique<DeviceProtocol>(this);
    wxLogDebug("DeviceRelatedUI ctor for %p - done", static_cast<void*>(this));
}

DeviceRelatedUI::~DeviceRelatedUI()
{
    wxLogDebug("DeviceRelatedUI dtor for %p - start", static_cast<void*>(this));
    m_protocol.reset();   // ends the worker before the dialog it reports to goes
    m_progressDialog->Destroy();
    wxLogDebug("DeviceRelatedUI dtor for %p - done", static_cast<void*>(this));
}

bool DeviceRelatedUI::SelectDevice(bool forceChoice, bool firmwareMode)
{
    return m_protocol->SelectDevice(forceChoice, firmwareMode);
}

bool DeviceRelatedUI::ConnectToSelectedDevice(bool firmwareMode)
{
    return m_protocol->ConnectToSelectedDevice(firmwareMode);
}

void DeviceRelatedUI::ResetSelection()
{
    m_protocol->ResetSelection();
}

bool DeviceRelatedUI::UpdateFirmware(FirmwareTransfer* transfer)
{
    return m_protocol->UpdateFirmware(transfer);
}

void DeviceRelatedUI::SetDialogParent(wxWindow* parent)
{
    // A null parent means the main frame. Nothing changes when the owner is already the current
    // one or while the dialog runs, since the running dialog would otherwise be destroyed; for
    // example, nullptr while m_dialogParent is already m_parent does nothing.
    wxWindow* owner = parent ? parent : m_parent;
    if (owner == m_dialogParent || m_progressDialog->IsRunning())
        return;
    // A dialog's owner is fixed when it is made: a new one for the new owner.
    m_dialogParent = owner;
    m_progressDialog->Destroy();
    m_progressDialog = new UploadDialog(owner);
    m_progressDialog->CentreOnParent();
}

bool DeviceRelatedUI::IsSelectedDeviceInFirmwareMode() const
{
    return m_protocol->IsSelectedDeviceInFirmwareMode();
}

bool DeviceRelatedUI::IsUpdatePending() const
{
    return m_protocol->IsUpdatePending();
}

BootLoaderWrite& DeviceRelatedUI::GetBootLoader()
{
    return m_protocol->GetBootLoader();
}

bool DeviceRelatedUI::PrepareToClose()
{
    return m_protocol->PrepareToClose();
}

std::string DeviceRelatedUI::GetSelectedDeviceName() const
{
    return m_protocol->GetSelectedDeviceName();
}

void DeviceRelatedUI::Disconnect()
{
    m_protocol->Disconnect(false);
}

bool DeviceRelatedUI::FetchAllFiles()
{
    UploadLocation location(m_parent, ID_UPLOAD_LOCATION_DIALOG, _("Upload Data Files"),
                            wxDefaultPosition, wxDefaultSize,
                            wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                                wxTAB_TRAVERSAL);
    // Any code but wxID_OK ends here, before the protocol is asked for anything.
    int code = location.ShowModal();
    if (code != wxID_OK)
    {
        wxLogDebug("DRui::FetchAllFiles(): RunProgressDialog() returned %d (CLOSE = %d, CANCEL = %d)",
                   code, wxID_CLOSE, wxID_CANCEL);
        return false;
    }
    // An OK with no folder chosen also returns false without an upload.
    if (location.GetLocation().empty())
        return false;
    bool fetched = m_protocol->FetchAllFiles();
    // The hook runs after every upload attempt, successful or not, and before any unsaved-tests
    // box is shown.
    if (UploadEndedHook())
        UploadEndedHook()();
    if (fetched)
        return true;
    ShowUnsaved(m_protocol->GetUnsavedTests());
    return false;
}

void DeviceRelatedUI::ShowUnsaved(const std::vector<std::string>& unsaved)
{
    // One dialog names each test not saved and why, and fits the screen
    // however many there are.
    if (unsaved.empty())
        return;
    std::vector<wxString> lines;
    for (const std::string& line : unsaved)
        lines.push_back(wxString::FromUTF8(line));
    UnsavedTestsDialog box(m_dialogParent, lines);
    box.ShowModal();
}

void DeviceRelatedUI::SetUploadEndedHook(std::function<void()> hook)
{
    UploadEndedHook() = std::move(hook);
}

void DeviceRelatedUI::StartProgress(const wxString& title, const wxString& status)
{
    m_progressDialog->SetTitleText(title);
    m_progressDialog->SetStatusText(status);
    m_progressDialog->SetGaugeValue(0);
    m_progressDialog->SetGaugeRange(100);
}

int DeviceRelatedUI::RunProgressDialog()
{
    // Blocks in the dialog's modal loop while worker reports are still handled as events; OnDone,
    // an Abort or the user's Cancel ends it.
    int code = m_progressDialog->ShowModal();
    wxLogDebug("RunProgressDialog(): ShowModal() returned %d", code);
    return code;
}

int DeviceRelatedUI::DoUserDeviceSelection(DeviceList& devices)
{
    // A double click on an entry counts as OK; by then the entry is the
    // list box's selection.
    class DoubleClickHandler
    {
    public:
        explicit DoubleClickHandler(wxDialog* dialog) : m_dialog(dialog) {}
        // Ends the chooser with wxID_OK; the double-clicked entry is already the selection that
        // the code after ShowModal reads.
        void handle_it(wxCommandEvent& /*event*/)
        {
            wxLogDebug("double click on list item");
            m_dialog->EndModal(wxID_OK);
        }

    private:
        wxDialog* m_dialog;   // not owned
    };

    if (devices.IsEmpty())
        return DEVICE_CHOICE_CANCELLED;

    wxArrayString choices;
    // Entry i of the list box is device i, so the selection index is the device index returned.
    for (unsigned i = 0; i < devices.Count(); ++i)
        choices.Add(wxString::FromUTF8(devices.Item(i).m_description));

    wxDialog dialog(m_dialogParent, wxID_ANY, _("Select Quor V Device"), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCENTRE, "dialog");
    const int border = 5;

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(dialog.CreateTextSizer(_("Found one or more Quor V devices; please select one:")), 0, wxEXPAND | wxALL,
             3 * border);

    wxListBox* listBox = new wxListBox(&dialog, ID_DEVICE_CHOOSER_LIST, wxDefaultPosition, wxDefaultSize, choices,
                                       wxLB_NEEDED_SB, wxDefaultValidator, "listBox");
    // Preselects the first device, so OK without a click returns 0.
    listBox->SetSelection(0);
    top->Add(listBox, 1, wxEXPAND | wxLEFT | wxRIGHT, 3 * border);

    if (wxSizer* buttons = dialog.CreateButtonSizer(wxOK | wxCANCEL))
    {
        // The Refresh button goes in front of OK and Cancel; it ends the chooser with
        // wxID_REFRESH.
        buttons->Insert(0, new RrrrButton(&dialog), 0, 0, 0);
        top->Add(dialog.CreateSeparatedSizer(buttons), 0, wxEXPAND | wxALL, 2 * border);
    }

    dialog.SetSizer(top);
    top->SetSizeHints(&dialog);
    top->Fit(&dialog);
    listBox->SetFocus();

    // The handler lives on the stack until the function returns, which covers the whole of
    // ShowModal, so the bound pointer stays valid while events can arrive.
    DoubleClickHandler handler(&dialog);
    listBox->Bind(wxEVT_COMMAND_LISTBOX_DOUBLECLICKED, &DoubleClickHandler::handle_it, &handler,
                  ID_DEVICE_CHOOSER_LIST);

    int code = dialog.ShowModal();
    wxLogDebug("choice_dialog returned %d", code);
    if (code == wxID_REFRESH)
        return DEVICE_CHOICE_SCAN_AGAIN;
    if (code == wxID_CANCEL)
        return DEVICE_CHOICE_CANCELLED;
    // Reached on OK or a double click: the selection, for example 2 for the third device listed.
    int selection = listBox->GetSelection();
    wxLogDebug("choice_dialog selection is %d", selection);
    return selection;
}

void DeviceRelatedUI::OnProgress(wxThreadEvent& event)
{
    if (!m_protocol->IsCurrentReport(event))
        return;  // a late report of an operation that has already ended
    wxString title, status;
    SplitProgressText(event.GetString(), title, status);
    // An empty title keeps the one shown; the status is always replaced, so a report with no line
    // feed clears it.
    if (!title.empty())
        m_progressDialog->SetTitleText(title);
    m_progressDialog->SetStatusText(status);
    // Range before value, so the new value is set against the range it belongs to.
    m_progressDialog->SetGaugeRange(static_cast<int>(event.GetExtraLong()));
    m_progressDialog->SetGaugeValue(event.GetInt());
    if (debug_level >= 2)
        wxLogDebug("DeviceRelatedUI::OnProgress(): \"%s\"; \"%s\" %d of %d", title, status,
                   event.GetInt(), static_cast<int>(event.GetExtraLong()));
}

void DeviceRelatedUI::ShowFailure(const wxString& text)
{
    wxMessageDialog box(m_dialogParent, text, _("Quor V Data Upload"), wxOK | wxICON_HAND | wxCENTRE);
    box.ShowModal();
}

void DeviceRelatedUI::OnNoDevices(wxThreadEvent& event)
{
    if (!m_protocol->IsCurrentReport(event))
        return;  // a late report of an operation that has already ended
    // The progress dialog is ended first, then the modal failure box is shown.
    m_progressDialog->Abort();
    ShowFailure(NoDevicesText());
}

wxString DeviceRelatedUI::NoDevicesText()
{
#ifdef __WINDOWS__
    const wxString pairing = _("your Windows Bluetooth utility");
#else
    const wxString pairing = _("your system's Bluetooth settings");
#endif
    return wxString::Format(_("No Quor V devices found.\nPlease check if the device is powered on.\nIf so, it "
                              "may be necessary to use %s to pair (pairing code: 9191) with the Quor V and "
                              "enable serial port communication (see Quor V User Manual).\nFollowing device "
                              "pairing, please try connecting with QuorChart again."),
                            pairing);
}

void DeviceRelatedUI::OnCannotConnect(wxThreadEvent& event)
{
    if (!m_protocol->IsCurrentReport(event))
        return;  // a late report of an operation that has already ended
    m_progressDialog->Abort();
    ShowFailure(wxString::Format(_("Communication failure\n\nCannot connect to %s.  Please reset the device."),
                                 event.GetString()));
}

void DeviceRelatedUI::OnStoppedResponding(wxThreadEvent& event)
{
    if (!m_protocol->IsCurrentReport(event))
        return;  // a late report of an operation that has already ended
    ShowFailure(wxString::Format(_("Communication failure\n\n%s has stopped responding.  Please reset the device."),
                                 event.GetString()));
    m_progressDialog->Abort();
}

void DeviceRelatedUI::OnNotSaved(wxThreadEvent& event)
{
    // Of a request the user cancelled, so never the current one: the tests
    // it had read are the user's all the same. Taken once, so that the
    // upload's own end does not list them again.
    ShowUnsaved(m_protocol->TakeUnsavedTests(event.GetPayload<unsigned>()));
}

void DeviceRelatedUI::OnDone(wxThreadEvent& event)
{
    if (!m_protocol->IsCurrentReport(event))
        return;  // a late report of an operation that has already ended
    wxLogDebug("DeviceRelatedUI::Done()!");
    // Ends the progress dialog so that RunProgressDialog returns wxID_OK.
    m_progressDialog->Done(wxID_OK);
}
