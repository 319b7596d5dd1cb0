#pragma once

#include <wx/string.h>
#include <wx/wizard.h>

class FirmwarePageHost;
class wxBoxSizer;
class wxButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

// What the six firmware wizard pages share: their create step and the
// pieces every page is made of, so that the pages look alike.
//
// A page's default constructor makes no window (it serves the toolkit's
// dynamic creation); its full constructor calls Create, which makes the page,
// has it build its controls and fits the page to its sizer. The pages block
// no events and do not place themselves: their controls' events travel up to
// the wizard, whose page area lays them out.
//
// It has no run-time class information of its own: each page's names
// wxWizardPageSimple as its base, and each page's (empty) event table chains
// to wxWizardPageSimple's.
//
// Every text handed to the building blocks is shown as given: callers pass
// it through the translation lookup. Sizer items use proportion 0 and
// border 5.
class FirmwarePage : public wxWizardPageSimple
{
public:
    // Always true.
    bool Create(wxWizard* parent);
    // Builds the page's controls; called by Create.
    virtual void CreateControls() = 0;

protected:
    FirmwarePage() = default;

    // The wizard the page was made for, when it takes the pages' controls
    // (FirmwareWizard does); null on any other wizard.
    FirmwarePageHost* GetHost() const { return m_wizard; }

    // Gives the page a vertical sizer holding the bold title, a 5 by 5
    // spacer and the body text; returns the sizer for what follows.
    wxBoxSizer* AddHeading(const wxString& title, const wxString& body);
    // A spacer of 5 by spaceAbove, then a group box with label (may be
    // empty) whose sizer runs in orient; returns the group's sizer.
    wxStaticBoxSizer* AddGroup(wxBoxSizer* sizer, int spaceAbove, const wxString& label, int orient);
    // An unlabelled group holding one vertical column of controls; returns
    // the column.
    wxBoxSizer* AddGroupColumn(wxBoxSizer* sizer, int spaceAbove);
    // A row at the right of column holding one button.
    wxButton* AddButtonRow(wxBoxSizer* column, int id, const wxString& label);

    // A text label in the default font (id wxID_STATIC).
    wxStaticText* MakeLabel(const wxString& text);
    // A push button with the given id.
    wxButton* MakeButton(int id, const wxString& label);
    // An editable, empty text field 350 pixels wide.
    wxTextCtrl* MakeField(int id);

private:
    FirmwarePageHost* m_wizard = nullptr;   // not owned
};
