/*
 * Builds the update page: a heading, then a group holding a status label, a progress gauge and the
 * "Update" button. All three controls are handed to the wizard host together once built. The host
 * then drives them while the transfer runs.
 */
#include "FWWizardPage6.h"

#include "FirmwareIds.h"
#include "FirmwarePageHost.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage6, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage6, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage6::CreateControls()
{
    wxBoxSizer* sizer = AddHeading(
        _("Updating Device"),
        _("The device is ready to be updated. Click the update button to start \n"
          "the update process. Do not interrupt the process. \n\n"
          "If the update is interrupted it may leave the device in an unusable \n"
          "state. If that happens, restart the update process to fix it. \n\n"
          "When finished the device will power itself off. The device \n"
          "will be ready to use the next time you turn it on.  "));

    // Progress group.
    wxStaticBoxSizer* group = AddGroup(sizer, 5, _("Update Progress"), wxVERTICAL);

    m_statusText = MakeLabel(wxEmptyString);
    group->Add(m_statusText, 0, wxALIGN_LEFT | wxALL, 5);

    // A range of 100 lets the host set the gauge as a percentage from 0 to 100. The gauge is 350
    // pixels wide, and -1 keeps its default height.
    m_gauge = new wxGauge(this, ID_UPDATE_GAUGE, 100, wxDefaultPosition, wxSize(350, -1),
                          wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    m_gauge->SetValue(0);
    group->Add(m_gauge, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The page does not handle the button's clicks itself; they reach the wizard by
    // ID_UPDATE_BUTTON.
    m_updateButton = MakeButton(ID_UPDATE_BUTTON, _("Update"));
    group->Add(m_updateButton, 0, wxALIGN_RIGHT | wxALL, 5);

    // This call comes last, so the host never receives a null control. Without a host, the
    // controls are shown but nothing updates them.
    if (FirmwarePageHost* host = GetHost())
        host->SetProgressControls(m_statusText, m_gauge, m_updateButton);
}
