#pragma once

#include <wx/wizard.h>

// The firmware wizard's reminder to note the instrument's Bluetooth ID.
class FWWizardPage2 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage2);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage2();
    explicit FWWizardPage2(wxWizard* parent);
    ~FWWizardPage2() override;

    bool Create(wxWizard* parent);
    void CreateControls();

private:
    void Init();
};
