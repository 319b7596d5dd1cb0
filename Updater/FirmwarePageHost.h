#pragma once

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

// What the firmware wizard's pages hand to the wizard that owns them: the
// controls it works with, stored while each page is built. The firmware
// wizard implements it; a page whose parent does not keeps its controls to
// itself. The controls are the pages' children and live as long as the
// wizard.
class FirmwarePageHost
{
public:
    // Page 4's pack path field. Stored before the page puts a remembered pack
    // path into the field, so the field's change event finds it set.
    virtual void SetPackPathText(wxTextCtrl* field) = 0;
    // Page 4's label that says why the pack in the field cannot be used.
    // Stored, like the field, before a remembered pack path is put in.
    virtual void SetPackProblemText(wxStaticText* label) = 0;
    // Page 5's device field.
    virtual void SetDeviceText(wxTextCtrl* field) = 0;
    // Page 6's status label, gauge and "Update" button.
    virtual void SetProgressControls(wxStaticText* status, wxGauge* gauge,
                                     wxButton* updateButton) = 0;

protected:
    ~FirmwarePageHost() = default;
};
