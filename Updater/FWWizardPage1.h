#pragma once

#include "FirmwarePage.h"

// The first page of the firmware wizard: what the update does and what to
// check before it starts.
class FWWizardPage1 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage1);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage1() = default;
    explicit FWWizardPage1(wxWizard* parent) { Create(parent); }

    void CreateControls() override;
};
