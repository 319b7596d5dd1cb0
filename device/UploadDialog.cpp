/*
 * Runs a modal progress window whose title, two labels and gauge the owner may update before or
 * during a run. ShowModal marks the dialog as running, and Done or Abort end that run with a code;
 * when no run is active they only leave a trace. A click on Cancel is traced by OnButton and then
 * left to the toolkit, which ends the run. A ShowModal that starts while another run is active
 * ends the older run first, and flags it so that it still reports Cancel when it finally returns.
 */
#include "UploadDialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(UploadDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, UploadDialog::OnButton)
wxEND_EVENT_TABLE()

UploadDialog::UploadDialog(wxWindow* parent)
    : wxDialog(parent, ID_UPLOAD_DIALOG, _("Data Upload"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_titleLabel(nullptr), m_statusLabel(nullptr), m_gauge(nullptr), m_running(false), m_cutShort(false)
{
    wxLogDebug("UploadDialog::Init");
    const int border = 5;

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    // A 5 by 5 spacer keeps a gap above the group box.
    top->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                       "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, wxVERTICAL);
    top->Add(group, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

    m_titleLabel = new wxStaticText(box, wxID_ANY, _("Uploading data files..."), wxDefaultPosition,
                                    wxDefaultSize, 0, "staticText");
    group->Add(m_titleLabel, 0, wxALIGN_CENTER | wxALL, border);
    // Sets the dialog's smallest width.
    group->Add(400, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    m_statusLabel = new wxStaticText(box, wxID_STATIC, _("Fetching list of files..."),
                                     wxDefaultPosition, wxDefaultSize, 0, "staticText");
    group->Add(m_statusLabel, 0, wxALIGN_CENTER | wxALL, border);
    group->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    m_gauge = new wxGauge(box, ID_UPLOAD_GAUGE, 100, wxDefaultPosition, wxSize(200, -1), wxGA_HORIZONTAL,
                          wxDefaultValidator, "gauge");
    // The gauge starts at 1 of a range of 100 until the owner calls SetGaugeRange and
    // SetGaugeValue.
    m_gauge->SetValue(1);
    group->Add(m_gauge, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    group->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);

    if (wxSizer* buttons = CreateButtonSizer(wxCANCEL))
        top->Add(buttons, 0, wxALIGN_LEFT, 0);   // at the bottom, as the last item

    SetSizerAndFit(top);
    // Escape and the close box act like the Cancel button.
    SetEscapeId(wxID_ANY);
}

void UploadDialog::SetTitleText(const wxString& text)
{
    SetTitle(text);
    m_titleLabel->SetLabel(text);
    // Lays out again because the new label can change width; without it the centred label keeps
    // its old place and size.
    Layout();
}

void UploadDialog::SetStatusText(const wxString& text)
{
    m_statusLabel->SetLabel(text);
    Layout();
}

void UploadDialog::SetGaugeRange(int range)
{
    m_gauge->SetRange(range);
}

void UploadDialog::SetGaugeValue(int value)
{
    m_gauge->SetValue(value);
}

int UploadDialog::ShowModal()
{
    // A nested run: the caller of the outer ShowModal is still inside it, since that call cannot
    // return before this one does.
    const bool overlapped = m_running;
    if (overlapped)
    {
        wxLogError("%s", _("oops, overlapped ShowModal() for UploadDialog!"));
        Abort();
    }
    m_running = true;
    wxLogDebug("UploadDialog::ShowModal() for %s, %s", m_titleLabel->GetLabel(), m_statusLabel->GetLabel());
    int code = wxDialog::ShowModal();
    m_running = false;
    // The run this one cut short returns only after this one, and the
    // toolkit keeps a single end code per dialog: without this it would
    // report this run's code instead of its own Cancel.
    if (m_cutShort)
    {
        m_cutShort = false;
        code = wxID_CANCEL;
    }
    // Marks the outer run, already ended, so that when its wxDialog::ShowModal returns after this
    // one it reports wxID_CANCEL.
    if (overlapped)
        m_cutShort = true;
    return code;
}

void UploadDialog::Done(int code)
{
    if (m_running)
    {
        // Cleared before EndModal so that a second Done for the same run is only traced.
        m_running = false;
        wxLogDebug("UploadDialog::Done(%d) - was running", code);
        EndModal(code);
    }
    else
    {
        wxLogDebug("UploadDialog::Done(%d) - wasn't running", code);
    }
}

void UploadDialog::Abort()
{
    wxLogDebug("UploadDialog::Abort (calling Done(wxID_CANCEL))");
    Done(wxID_CANCEL);
}

void UploadDialog::OnButton(wxCommandEvent& event)
{
    wxLogDebug("UploadDialog::OnButton(): id = %d", event.GetId());
    // Skip hands the click on to wxDialog, which ends the run with the Cancel button's id;
    // m_running is then cleared when ShowModal returns.
    event.Skip();
}
