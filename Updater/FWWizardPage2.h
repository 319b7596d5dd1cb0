#pragma once

#include "FirmwarePage.h"

// The firmware wizard's reminder to note the instrument's Bluetooth ID.
class FWWizardPage2 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage2);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage2() = default;
    explicit FWWizardPage2(wxWizard* parent) { Create(parent); }

    void CreateControls() override;
};
