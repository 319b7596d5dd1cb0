#include "FWWizardPage1.h"

#include "FirmwarePageLayout.h"

#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage1, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage1, wxWizardPageSimple)
wxEND_EVENT_TABLE()

FWWizardPage1::FWWizardPage1()
{
    Init();
}

FWWizardPage1::FWWizardPage1(wxWizard* parent)
{
    Init();
    Create(parent);
}

FWWizardPage1::~FWWizardPage1() = default;

void FWWizardPage1::Init()
{
}

bool FWWizardPage1::Create(wxWizard* parent)
{
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void FWWizardPage1::CreateControls()
{
    AddFirmwarePageHeading(
        this, "Quor V Firmware Updater",
        "The updater will guide you through the process of installing \n"
        "the latest firmware on your Quor V cell counter.\n\n"
        "Interrupting the updating process may leave the Quor V in \n"
        "an unusable state.\n\n"
        "Please make sure the Quor V is fully charged or plugged \n"
        "into its charger before proceeding. \n\n");
}
