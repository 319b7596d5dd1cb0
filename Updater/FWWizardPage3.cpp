#include "FWWizardPage3.h"

#include "FirmwarePageLayout.h"

#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage3, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage3, wxWizardPageSimple)
wxEND_EVENT_TABLE()

FWWizardPage3::FWWizardPage3()
{
    Init();
}

FWWizardPage3::FWWizardPage3(wxWizard* parent)
{
    Init();
    Create(parent);
}

FWWizardPage3::~FWWizardPage3() = default;

void FWWizardPage3::Init()
{
}

bool FWWizardPage3::Create(wxWizard* parent)
{
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void FWWizardPage3::CreateControls()
{
    AddFirmwarePageHeading(
        this, "Quor V Update Mode",
        "Put the Quor V into a firmware update mode.\n\n"
        "With the unit powered off, quickly press the power/reset button \n"
        "four times. \n\n"
        "When successful, the white Quor V screen will display with text \n"
        "under the Quor V logo that indicates the system is in firmware \n"
        "update mode. \n\n"
        "If unsuccessful, turn the power off and retry.\n\n"
        "Proceed to the next step when the Quor V is in the update\n"
        "mode.");
}
