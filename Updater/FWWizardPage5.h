#pragma once

#include "FirmwarePage.h"

class wxTextCtrl;

// The firmware wizard's connection to the instrument: the device field
// (6075) and "Connect" (6076). Their events go to the wizard.
class FWWizardPage5 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage5);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage5() = default;
    explicit FWWizardPage5(wxWizard* parent) { Create(parent); }

    void CreateControls() override;

    // The controls the wizard works with (also handed to it while the page is built).
    wxTextCtrl* GetDeviceText() const { return m_deviceText; }

private:
    wxTextCtrl* m_deviceText = nullptr;
};
