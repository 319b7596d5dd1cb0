#include "FWWizardPage5.h"

#include "FirmwareIds.h"
#include "FirmwarePageHost.h"
#include "FirmwarePageLayout.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage5, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage5, wxWizardPageSimple)
wxEND_EVENT_TABLE()

FWWizardPage5::FWWizardPage5()
{
    Init();
}

FWWizardPage5::FWWizardPage5(wxWizard* parent)
{
    Init();
    Create(parent);
}

FWWizardPage5::~FWWizardPage5() = default;

void FWWizardPage5::Init()
{
    m_wizard = nullptr;
    m_deviceText = nullptr;
}

bool FWWizardPage5::Create(wxWizard* parent)
{
    m_wizard = dynamic_cast<FirmwarePageHost*>(parent);
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void FWWizardPage5::CreateControls()
{
    wxBoxSizer* sizer = AddFirmwarePageHeading(
        this, "Connecting to the Quor V",
        "Connect with Bluetooth to the Quor V device you \n"
        "want to update.\n\n"
        "Once the connection has been established the Next \n"
        "button will be enabled.  ");

    // Device group.
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxDefaultSize, 0, "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, wxHORIZONTAL);
    sizer->Add(group, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    group->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    column->Add(MakeFirmwarePageLabel(this, "Select device"), 0, wxALIGN_LEFT | wxALL, 5);
    m_deviceText = MakeFirmwarePageField(this, ID_DEVICE_TEXT);
    if (m_wizard)
        m_wizard->SetDeviceText(m_deviceText);
    column->Add(m_deviceText, 0, wxALIGN_LEFT | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    buttons->Add(MakeFirmwarePageButton(this, ID_CONNECT_BUTTON, "Connect"), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
}
