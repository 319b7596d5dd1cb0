#pragma once

#include <wx/wizard.h>

class FirmwarePageHost;
class wxStaticText;
class wxTextCtrl;

// The firmware wizard's choice of the firmware pack: the pack path field
// (6073), "Browse" (6074) and a label that says why a pack cannot be used.
// Their events go to the wizard.
class FWWizardPage4 : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage4);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage4();
    explicit FWWizardPage4(wxWizard* parent);
    ~FWWizardPage4() override;

    bool Create(wxWizard* parent);
    void CreateControls();

    // The controls the wizard works with (also handed to it while the page is built).
    wxTextCtrl* GetPackPathText() const { return m_packPathText; }
    wxStaticText* GetPackProblemText() const { return m_packProblemText; }

private:
    void Init();

    // The wizard this page was made for, when it takes the page's controls.
    FirmwarePageHost* m_wizard;
    wxTextCtrl* m_packPathText;
    wxStaticText* m_packProblemText;
};
