#pragma once

#include <wx/wizard.h>

// The firmware wizard's instructions for putting the instrument into
// firmware-update mode.
class FWWizardPage3 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage3);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage3();
    explicit FWWizardPage3(wxWizard* parent);
    ~FWWizardPage3() override;

    bool Create(wxWizard* parent);
    void CreateControls();

private:
    void Init();
};
