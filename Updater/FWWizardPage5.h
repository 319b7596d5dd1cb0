#pragma once

#include <wx/wizard.h>

class FirmwarePageHost;
class wxTextCtrl;

// The firmware wizard's connection to the instrument: the device field
// (6075) and "Connect" (6076). Their events go to the wizard.
class FWWizardPage5 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage5);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage5();
    explicit FWWizardPage5(wxWizard* parent);
    ~FWWizardPage5() override;

    bool Create(wxWizard* parent);
    void CreateControls();

    // The controls the wizard works with (also handed to it while the page is built).
    wxTextCtrl* GetDeviceText() const { return m_deviceText; }

private:
    void Init();

    // The wizard this page was made for, when it takes the page's controls.
    FirmwarePageHost* m_wizard;
    wxTextCtrl* m_deviceText;
};
