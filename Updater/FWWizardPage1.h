#pragma once

#include <wx/wizard.h>

// The first page of the firmware wizard: what the update does and what to
// check before it starts.
class FWWizardPage1 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage1);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage1();
    explicit FWWizardPage1(wxWizard* parent);
    ~FWWizardPage1() override;

    bool Create(wxWizard* parent);
    void CreateControls();

private:
    void Init();
};
