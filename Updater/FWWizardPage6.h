#pragma once

#include <wx/wizard.h>

class FirmwarePageHost;
class wxButton;
class wxGauge;
class wxStaticText;

// The firmware wizard's update page: the status label, the progress gauge
// (6077) and "Update" (6078). Their events go to the wizard.
class FWWizardPage6 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage6);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage6();
    explicit FWWizardPage6(wxWizard* parent);
    ~FWWizardPage6() override;

    bool Create(wxWizard* parent);
    void CreateControls();

    // The controls the wizard works with (also handed to it while the page is built).
    wxStaticText* GetStatusText() const { return m_statusText; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxButton* GetUpdateButton() const { return m_updateButton; }

private:
    void Init();

    // The wizard this page was made for, when it takes the page's controls.
    FirmwarePageHost* m_wizard;
    wxStaticText* m_statusText;
    wxGauge* m_gauge;
    wxButton* m_updateButton;
};
