#pragma once

#include "FirmwarePage.h"

class wxStaticText;
class wxTextCtrl;

// The firmware wizard's choice of the firmware pack: the pack path field
// (6073), "Browse" (6074) and a label that says why a pack cannot be used.
// Their events go to the wizard.
class FWWizardPage4 : public FirmwarePage
{
    wxDECLARE_DYNAMIC_CLASS(FWWizardPage4);
    wxDECLARE_EVENT_TABLE();

public:
    FWWizardPage4() = default;
    explicit FWWizardPage4(wxWizard* parent) { Create(parent); }

    void CreateControls() override;

    // The controls the wizard works with (also handed to it while the page is built).
    wxTextCtrl* GetPackPathText() const { return m_packPathText; }
    wxStaticText* GetPackProblemText() const { return m_packProblemText; }

private:
    wxTextCtrl* m_packPathText = nullptr;
    wxStaticText* m_packProblemText = nullptr;
};
