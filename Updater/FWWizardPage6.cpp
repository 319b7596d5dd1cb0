#include "FWWizardPage6.h"

#include "FirmwareIds.h"
#include "FirmwarePageHost.h"
#include "FirmwarePageLayout.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage6, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage6, wxWizardPageSimple)
wxEND_EVENT_TABLE()

FWWizardPage6::FWWizardPage6()
{
    Init();
}

FWWizardPage6::FWWizardPage6(wxWizard* parent)
{
    Init();
    Create(parent);
}

FWWizardPage6::~FWWizardPage6() = default;

void FWWizardPage6::Init()
{
    m_wizard = nullptr;
    m_statusText = nullptr;
    m_gauge = nullptr;
    m_updateButton = nullptr;
}

bool FWWizardPage6::Create(wxWizard* parent)
{
    m_wizard = dynamic_cast<FirmwarePageHost*>(parent);
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void FWWizardPage6::CreateControls()
{
    wxBoxSizer* sizer = AddFirmwarePageHeading(
        this, "Updating Device",
        "The device is ready to be updated. Click the update button to start \n"
        "the update process. Do not interrupt the process. \n\n"
        "If the update is interrupted it may leave the device in an unusable \n"
        "state. If that happens, restart the update process to fix it. \n\n"
        "When finished the device will power itself off. The device \n"
        "will be ready to use the next time you turn it on.  ");

    // Progress group.
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Update Progress"),
                                       wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, wxVERTICAL);
    sizer->Add(group, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_statusText = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, "staticText");
    group->Add(m_statusText, 0, wxALIGN_LEFT | wxALL, 5);

    m_gauge = new wxGauge(this, ID_UPDATE_GAUGE, 100, wxDefaultPosition, wxSize(350, -1),
                          wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    m_gauge->SetValue(0);
    group->Add(m_gauge, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_updateButton = MakeFirmwarePageButton(this, ID_UPDATE_BUTTON, "Update");
    group->Add(m_updateButton, 0, wxALIGN_RIGHT | wxALL, 5);

    if (m_wizard)
        m_wizard->SetProgressControls(m_statusText, m_gauge, m_updateButton);
}
