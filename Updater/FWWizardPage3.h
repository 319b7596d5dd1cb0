#pragma once

#include "FirmwarePage.h"

// The firmware wizard's instructions for putting the instrument into
// firmware-update mode.
class FWWizardPage3 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage3);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage3() = default;
    explicit FWWizardPage3(wxWizard* parent) { Create(parent); }

    void CreateControls() override;
};
