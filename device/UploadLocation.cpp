/*
 * Builds the folder dialog in two steps: the constructor calls Create, which makes the controls,
 * sizes the dialog to them and centres it. The text field starts at the stored workspace, and
 * Change Location fills it from a folder chooser without storing anything. OK and Enter both go
 * through AcceptLocation, which checks that the folder exists and only then stores it and lets the
 * dialog end; a missing folder resets the field and keeps the dialog open. Cancel is recorded, so
 * GetLocation returns an empty text from then on.
 */
#include "UploadLocation.h"

#include "AppSettings.h"
#include "ProcessGlobals.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(UploadLocation, wxDialog)
    EVT_BUTTON(wxID_OK, UploadLocation::OnOK)
    EVT_BUTTON(wxID_CANCEL, UploadLocation::OnCancel)
    EVT_BUTTON(ID_UPLOAD_LOCATION_CHANGE, UploadLocation::OnChangeLocationClick)
    EVT_TEXT_ENTER(ID_UPLOAD_LOCATION_TEXT, UploadLocation::OnTextEnter)
wxEND_EVENT_TABLE()

namespace
{
// When app_settings is null, both the field's starting text and the reset after a rejected folder
// are empty.
wxString stored_workspace()
{
    return app_settings ? app_settings->GetWorkspace() : wxString();
}
}

UploadLocation::UploadLocation(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
    : m_location(nullptr), m_cancelled(false)
{
    Create(parent, id, caption, pos, size, style);
}

bool UploadLocation::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                            const wxSize& size, long style)
{
    m_cancelled = false;
    // Keeps command events of the dialog's controls from rising to the parent window; it is set
    // before wxDialog::Create, so it holds from the start.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Sets the minimum size and fits the dialog to the controls that CreateControls put in the
    // sizer.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void UploadLocation::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                       "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, wxVERTICAL);
    top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    group->Add(new wxStaticText(box, wxID_STATIC, _("Upload files to the following location:"),
                                wxDefaultPosition, wxDefaultSize, 0, "staticText"),
               0, wxALL, 5);
    // wxTE_PROCESS_ENTER makes Enter raise the text-enter event, which OnTextEnter handles,
    // instead of pressing the default button.
    m_location = new wxTextCtrl(box, ID_UPLOAD_LOCATION_TEXT, stored_workspace(), wxDefaultPosition,
                                wxSize(300, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    group->Add(m_location, 1, wxEXPAND, 0);
    group->Add(new wxButton(box, ID_UPLOAD_LOCATION_CHANGE, _("Change Location"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "button"),
               0, wxALIGN_RIGHT | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

wxString UploadLocation::GetLocation() const
{
    // m_location is null only when the controls were never made.
    if (m_cancelled || !m_location)
        return wxString();
    return m_location->GetValue();
}

void UploadLocation::ApplyChosenLocation(const wxString& path)
{
    m_location->SetValue(path);
    wxLogDebug("File location: %s\n", m_location->GetValue());
}

bool UploadLocation::ValidateLocation()
{
    const wxString location = m_location->GetValue();
    // Only existence is tested; any text naming an existing folder passes.
    if (wxFileName::DirExists(location))
        return true;
    // The field goes back to the stored workspace before the message is shown, and the message
    // quotes the rejected text kept in location.
    m_location->SetValue(stored_workspace());
    wxMessageDialog box(this,
                        wxString::Format(_("Invalid Location.\n\nThe location '%s' does not exist.\n"
                                           "Please try a different location."),
                                         location),
                        _("QuorChart"), wxOK | wxICON_ERROR | wxCENTRE);
    box.ShowModal();
    return false;
}

bool UploadLocation::AcceptLocation()
{
    if (!ValidateLocation())
        return false;
    // The workspace is stored only once the folder is known to exist; without settings the text is
    // still accepted, but nothing is kept.
    if (app_settings)
        app_settings->SetWorkspace(m_location->GetValue());
    return true;
}

void UploadLocation::OnOK(wxCommandEvent& event)
{
    // The toolkit's own handling then accepts and closes with wxID_OK.
    if (AcceptLocation())
        event.Skip();
}

void UploadLocation::OnTextEnter(wxCommandEvent& /*event*/)
{
    // Enter has no button event to pass on, so the dialog is ended here with wxID_OK.
    if (AcceptLocation())
        EndDialog(wxID_OK);
}

void UploadLocation::OnCancel(wxCommandEvent& /*event*/)
{
    // Set before the dialog ends, so that GetLocation returns an empty text even though the field
    // keeps what was typed.
    m_cancelled = true;
    EndDialog(wxID_CANCEL);
}

void UploadLocation::OnChangeLocationClick(wxCommandEvent& /*event*/)
{
    // The chooser opens at the field's current text, and wxDD_DIR_MUST_EXIST lets it return only
    // an existing folder.
    wxDirDialog chooser(this, _("Data file directory selection"), m_location->GetValue(),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    // Any other answer leaves the field as it was; a chosen folder is checked and stored only on
    // OK or Enter.
    if (chooser.ShowModal() == wxID_OK)
        ApplyChosenLocation(chooser.GetPath());
}
