#pragma once

#include "FirmwarePage.h"

class wxButton;
class wxGauge;
class wxStaticText;

// The firmware wizard's update page: the status label, the progress gauge
// (6077) and "Update" (6078). Their events go to the wizard.
class FWWizardPage6 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage6);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage6() = default;
    explicit FWWizardPage6(wxWizard* parent) { Create(parent); }

    void CreateControls() override;

    // The controls the wizard works with (also handed to it while the page is built).
    wxStaticText* GetStatusText() const { return m_statusText; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxButton* GetUpdateButton() const { return m_updateButton; }

private:
    wxStaticText* m_statusText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_updateButton = nullptr;
};
