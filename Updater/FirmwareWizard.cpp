#include "FirmwareWizard.h"

#include "AppSettings.h"
#include "DebugLog.h"
#include "DeviceRelatedUI.h"
#include "FWWizardPage1.h"
#include "FWWizardPage2.h"
#include "FWWizardPage3.h"
#include "FWWizardPage4.h"
#include "FWWizardPage5.h"
#include "FWWizardPage6.h"
#include "FirmwareIds.h"
#include "ProcessGlobals.h"
#include "Resources.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <iterator>

namespace
{
const char* const CONNECT_ADVICE =
    wxTRANSLATE("  Please restart the device into firmware update mode, by turning it off and then "
                "pushing the power button four times quickly.");

// While the wizard connects, the device operations' progress dialog and
// failure boxes belong to it, so they stand in front of it, centred on it.
class DialogParentScope
{
public:
    DialogParentScope(DeviceRelatedUI* deviceUI, wxWindow* parent) : m_deviceUI(deviceUI)
    {
        m_deviceUI->SetDialogParent(parent);
    }
    ~DialogParentScope() { m_deviceUI->SetDialogParent(nullptr); }
    DialogParentScope(const DialogParentScope&) = delete;
    DialogParentScope& operator=(const DialogParentScope&) = delete;

private:
    DeviceRelatedUI* m_deviceUI;
};
}

wxBEGIN_EVENT_TABLE(FirmwareWizard, wxWizard)
    EVT_BUTTON(ID_BROWSE_BUTTON, FirmwareWizard::OnSelectPack)
    EVT_BUTTON(ID_CONNECT_BUTTON, FirmwareWizard::OnConnect)
    EVT_BUTTON(ID_UPDATE_BUTTON, FirmwareWizard::OnUpdate)
    EVT_BUTTON(wxID_CANCEL, FirmwareWizard::OnCancel)
    EVT_TEXT(ID_PACK_PATH_TEXT, FirmwareWizard::OnPackPathChange)
    EVT_THREAD(THREAD_EVENT_FW_PROGRESS, FirmwareWizard::OnProgress)
    EVT_CLOSE(FirmwareWizard::OnClose)
    EVT_WIZARD_PAGE_CHANGED(wxID_ANY, FirmwareWizard::OnPageChanged)
wxEND_EVENT_TABLE()

FirmwareWizard::FirmwareWizard(DeviceRelatedUI* deviceUI, wxWindow* parent, int id, const wxPoint& pos)
    : m_packPathText(nullptr),
      m_packProblemText(nullptr),
      m_deviceText(nullptr),
      m_gauge(nullptr),
      m_statusText(nullptr),
      m_updateButton(nullptr),
      m_deviceUI(deviceUI),
      m_transferOpen(false),
      m_destroyRequested(false),
      m_progressDepth(0)
{
    m_sender.SetTarget(this);
    m_sender.SetPack(&m_pack);

    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    const wxBitmap bitmap = GetBitmapResource("wizard.png");
    Create(parent, id, _("Quor V Firmware Updater"), bitmap, pos,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreatePages();
}

FirmwareWizard::~FirmwareWizard()
{
    if (m_transferOpen)
        log_it("FirmwareWizard deleted before its transfer's final notice!");
}

void FirmwareWizard::CreatePages()
{
    // Each page joins the page area as soon as it is made (the list is built
    // in order); the wizard owns the pages as their parent.
    const auto add = [this](FirmwarePage* page) {
        GetPageAreaSizer()->Add(page, 0, 0, 0);
        return page;
    };
    FirmwarePage* const pages[] = {
        add(new FWWizardPage1(this)), add(new FWWizardPage2(this)), add(new FWWizardPage3(this)),
        add(new FWWizardPage4(this)), add(new FWWizardPage5(this)), add(new FWWizardPage6(this)),
    };
    const int count = static_cast<int>(std::size(pages));
    for (int i = 0; i + 1 < count; ++i)
        wxWizardPageSimple::Chain(pages[i], pages[i + 1]);
    for (int i = 0; i < count; ++i)
        pages[i]->SetId(ID_FWWIZARDPAGE1 + i);
}

void FirmwareWizard::SetProgressControls(wxStaticText* status, wxGauge* gauge, wxButton* updateButton)
{
    m_statusText = status;
    m_gauge = gauge;
    m_updateButton = updateButton;
}

bool FirmwareWizard::Run()
{
    for (wxWindow* child : GetChildren())
    {
        if (auto* page = dynamic_cast<wxWizardPage*>(child))
            return RunWizard(page);
    }
    return false;
}

bool FirmwareWizard::Destroy()
{
    if (m_transferOpen || m_progressDepth > 0)
    {
        // The worker still uses the pack and the sender and queues events to
        // this wizard: go out of sight now, go away after the final notice.
        m_destroyRequested = true;
        Hide();
        return true;
    }
    return wxWizard::Destroy();
}

void FirmwareWizard::DestroyIfReleased()
{
    if (m_destroyRequested && !m_transferOpen && m_progressDepth == 0)
    {
        m_destroyRequested = false;
        wxWizard::Destroy();
    }
}

wxWindow* FirmwareWizard::BoxParent()
{
    // Once the run is over and the wizard, hidden, only waits for its final
    // notice, its boxes are not its own. The toolkit then stands them on the
    // active window or the main frame, which must outlive them: the main
    // frame closes neither while a box is up.
    return m_destroyRequested ? nullptr : this;
}

void FirmwareWizard::EnableButton(int id, bool enable)
{
    if (wxWindow* button = wxWindow::FindWindowById(id, this))
        button->Enable(enable);
}

bool FirmwareWizard::InitZipRead(const wxString& path)
{
    return m_pack.InitZipRead(path);
}

wxString FirmwareWizard::ChoosePackFile()
{
    wxString path;
    wxFileDialog dialog(this, _("Open Quor Firmware file"), wxEmptyString, wxEmptyString,
                        _("Quor Firmware Files (*.qfw)|*.qfw|All Files (*.*)|*.*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_OK)
        path = dialog.GetPath();
    log_it("Open File: %s\n", path.utf8_str().data());
    return path;
}

void FirmwareWizard::OnSelectPack(wxCommandEvent&)
{
    TakeChosenPack(ChoosePackFile());
}

void FirmwareWizard::TakeChosenPack(const wxString& path)
{
    m_packPath = path;
    // Sends the field's change event, whose handler reads the pack, sets
    // Next and shows why a pack cannot be used.
    if (m_packPathText)
        m_packPathText->SetValue(m_packPath);
    if (m_pack.IsUsable() && app_settings)
        app_settings->SetCodePack(m_packPath);
}

void FirmwareWizard::ShowPackProblem()
{
    if (!m_packProblemText)
        return;
    m_packProblemText->SetLabel(m_pack.Problem());
    m_packProblemText->Wrap(350);
    if (wxWindow* page = m_packProblemText->GetParent())
        page->Layout();
}

void FirmwareWizard::OnPackPathChange(wxCommandEvent&)
{
    if (!m_packPathText)
        return;
    m_packPath = m_packPathText->GetValue();
    if (InitZipRead(m_packPath))
    {
        wxLogDebug("Good: %s", m_packPath);
        EnableButton(wxID_FORWARD, true);
    }
    else
    {
        wxLogDebug("Not found: %s", m_packPath);
        EnableButton(wxID_FORWARD, false);
    }
    ShowPackProblem();
}

void FirmwareWizard::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    const wxWizardPage* page = event.GetPage();
    if (!page)
        return;
    switch (page->GetId())
    {
    // The first three pages need nothing from the user. Next is switched on
    // there, since an unusable remembered pack (or Back from page 4 with an
    // unusable path) would otherwise leave the user stuck on them.
    case ID_FWWIZARDPAGE1:
        wxLogDebug("Intro");
        EnableButton(wxID_FORWARD, true);
        break;
    case ID_FWWIZARDPAGE2:
        wxLogDebug("Bluetooth ID");
        EnableButton(wxID_FORWARD, true);
        break;
    case ID_FWWIZARDPAGE3:
        wxLogDebug("Update mode");
        EnableButton(wxID_FORWARD, true);
        break;
    case ID_FWWIZARDPAGE4:
    {
        wxLogDebug("Select Codepack");
        const wxString path = m_packPathText ? m_packPathText->GetValue() : wxString();
        EnableButton(wxID_FORWARD, !path.empty() && InitZipRead(path));
        if (path.empty() && m_packProblemText)
            m_packProblemText->SetLabel(wxEmptyString);
        else
            ShowPackProblem();
        break;
    }
    case ID_FWWIZARDPAGE5:
        wxLogDebug("Connect device");
        EnableButton(wxID_FORWARD, m_deviceText && !m_deviceText->GetValue().empty());
        break;
    case ID_FWWIZARDPAGE6:
        wxLogDebug("Update progress");
        EnableButton(wxID_FORWARD, false);
        break;
    default:
        break;
    }
}

void FirmwareWizard::OnConnect(wxCommandEvent&)
{
    if (!m_deviceUI)
        return;
    wxString error;
    {
        DialogParentScope dialogs(m_deviceUI, this);
        m_deviceUI->ResetSelection();
        if (!m_deviceUI->SelectDevice(false, true))
            return;
        if (!m_deviceUI->ConnectToSelectedDevice(true))
            error = _("Failed to connect to device.");
        else if (!m_deviceUI->IsSelectedDeviceInFirmwareMode())
            error = _("Device is in the wrong mode.");
    }

    if (error.empty())
    {
        if (m_deviceText)
            m_deviceText->SetValue(wxString::FromUTF8(m_deviceUI->GetSelectedDeviceName()));
        Refresh();
        EnableButton(wxID_FORWARD, true);
        return;
    }

    m_deviceUI->Disconnect();
    ShowUpdateError(error + wxGetTranslation(CONNECT_ADVICE));
    EnableButton(wxID_FORWARD, false);
    Refresh();
}

void FirmwareWizard::OnUpdate(wxCommandEvent&)
{
    wxASSERT(m_pack.IsUsable());
    BeginUpdate();
    // Once the action is queued the worker runs SendFiles and answers with
    // a final notice in every case.
    if (m_deviceUI && m_deviceUI->UpdateFirmware(this))
        OpenTransfer();
    else
        UpdateNotQueued();
}

void FirmwareWizard::BeginUpdate()
{
    if (m_updateButton)
        m_updateButton->Disable();
    EnableButton(wxID_BACKWARD, false);
    // The disabled Update button had the keyboard focus: without a new one
    // no key reaches the wizard, and Escape would no longer ask to cancel.
    if (wxWindow* cancel = wxWindow::FindWindowById(wxID_CANCEL, this))
        cancel->SetFocus();
    m_sender.SetUpdating(true);
    m_sender.SetCancelled(false);
}

void FirmwareWizard::UpdateNotQueued()
{
    // Say so, and leave the page as it was, so that the user can go back
    // and connect.
    m_sender.SetUpdating(false);
    if (m_deviceUI && m_deviceUI->IsUpdatePending())
        ShowUpdateError(_("The instrument is still being written by an earlier update.  Please wait until it "
                          "has finished, then go back to the previous page and connect to the device again."));
    else
        ShowUpdateError(_("No device is connected.  Please go back to the previous page and connect to the "
                          "device in firmware update mode."));
    if (m_updateButton)
        m_updateButton->Enable();
    EnableButton(wxID_BACKWARD, true);
}

void FirmwareWizard::ShowUpdateError(const wxString& message)
{
    wxMessageDialog box(this, message, _("Update Error"), wxOK | wxCENTRE | wxICON_INFORMATION);
    box.ShowModal();
    if (m_deviceText)
        m_deviceText->SetValue(wxEmptyString);
}

void FirmwareWizard::OpenTransfer()
{
    m_transferOpen = true;
}

void FirmwareWizard::OnCancel(wxCommandEvent& event)
{
    // Between Update and the sender's first report the status label is
    // still empty, yet the transfer runs: ask then too.
    const bool busy = (m_statusText && !m_statusText->GetLabel().empty()) || (m_transferOpen && IsUpdating());
    if (!busy)
    {
        event.Skip();
        return;
    }
    wxMessageDialog box(this,
                        _("Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n"),
                        _("Cancel Update"), wxYES_NO | wxCENTRE | wxICON_EXCLAMATION);
    if (box.ShowModal() == wxID_YES)
    {
        m_sender.SetCancelled(true);
        event.Skip();
    }
}

void FirmwareWizard::OnClose(wxCloseEvent& event)
{
    if (m_destroyRequested)
    {
        // The run is over and the wizard only waits, hidden, for its final
        // notice: closing it (as the application does on exit) stops the
        // transfer at its next chance and leaves the rest to the notice.
        m_sender.SetCancelled(true);
        return;
    }
    if (m_deviceUI)
        m_deviceUI->Disconnect();
    event.Skip();
}

void FirmwareWizard::OnProgress(wxThreadEvent& event)
{
    const wxString text = event.GetString();
    const int value = event.GetInt();
    const long range = event.GetExtraLong();

    // Boxes run nested event loops, in which further notices (the final one
    // too) arrive; the wizard must not go while one of these calls is open.
    ++m_progressDepth;

    if (value == -2)
    {
        m_transferOpen = false;
    }
    else if (value == -1)
    {
        wxString message;
        const wxString title = text.BeforeFirst('\n', &message);
        wxMessageBox(message, title, wxOK, BoxParent());
    }
    else
    {
        if (m_gauge)
        {
            if (range >= 0)
                m_gauge->SetRange(static_cast<int>(range));
            m_gauge->SetValue(value);
            m_gauge->Refresh();
        }
        if (text == "DONE")
        {
            ResetTransferControls();
            if (m_statusText)
                m_statusText->SetLabel(wxEmptyString);
            if (m_gauge)
                m_gauge->Disable();
            EnableButton(wxID_FORWARD, true);
            EnableButton(wxID_BACKWARD, false);
            EnableButton(wxID_CANCEL, false);
            wxMessageBox(IsCancelled() ? _("Firmware update cancelled. Powering off device.")
                                       : _("Firmware update complete. Powering off device."),
                         _("Updater"), wxOK, BoxParent());
        }
        else if (text != "...")
        {
            if (m_statusText)
                m_statusText->SetLabel(text);
        }
        if (debug_level >= 2)
            log_it("FirmwareWizard::OnProgress(): %s %d of %d", text.utf8_str().data(), value,
                   m_gauge ? m_gauge->GetRange() : 0);
    }

    --m_progressDepth;
    DestroyIfReleased();
}

void FirmwareWizard::ResetTransferControls()
{
    if (m_gauge)
        m_gauge->SetValue(0);
    if (m_deviceText)
        m_deviceText->SetValue(wxEmptyString);
    m_sender.SetUpdating(false);
    Refresh();
}

bool FirmwareWizard::SendFiles(DeviceComm* link, BootLoaderWrite& bootLoader)
{
    if (!link)
    {
        // Nothing can be sent, but the wizard still waits for the end.
        log_it("FirmwareWizard::SendFiles(): no device link");
        m_sender.ReportFwProgress(wxEmptyString, -2, -1);
        return false;
    }
    return m_sender.SendFiles(*link, &bootLoader);
}
