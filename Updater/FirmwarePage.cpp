/*
 * Builds a firmware wizard page and provides the layout pieces its subclasses make their controls
 * from. Create first records the parent as a FirmwarePageHost when it is one, then makes the
 * window, runs the subclass's CreateControls and fits the page to the sizer that step left.
 * AddHeading installs the page's sizer, and AddGroup, AddGroupColumn and AddButtonRow append to
 * the sizers handed to them, so AddHeading comes first.
 */
#include "FirmwarePage.h"

#include "FirmwarePageHost.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

bool FirmwarePage::Create(wxWizard* parent)
{
    // Set before CreateControls runs, so a page can already pass its controls to the host while
    // building them.
    m_wizard = dynamic_cast<FirmwarePageHost*>(parent);
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    // A page whose CreateControls set no sizer keeps its default size.
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

wxBoxSizer* FirmwarePage::AddHeading(const wxString& title, const wxString& body)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // The page owns this sizer from here on; the returned pointer stays valid for later blocks to
    // append to.
    SetSizer(sizer);

    wxStaticText* heading = MakeLabel(title);
    heading->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                            false, "Lucida Grande"));
    sizer->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    sizer->Add(MakeLabel(body), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    return sizer;
}

wxStaticBoxSizer* FirmwarePage::AddGroup(wxBoxSizer* sizer, int spaceAbove, const wxString& label,
                                         int orient)
{
    // The spacer's height spaceAbove sets the gap between the previous item and the group.
    sizer->Add(5, spaceAbove, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                       "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, orient);
    sizer->Add(group, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    return group;
}

wxBoxSizer* FirmwarePage::AddGroupColumn(wxBoxSizer* sizer, int spaceAbove)
{
    wxStaticBoxSizer* group = AddGroup(sizer, spaceAbove, wxEmptyString, wxHORIZONTAL);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    // The group runs horizontally, so the column is centred vertically within the box.
    group->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return column;
}

wxButton* FirmwarePage::AddButtonRow(wxBoxSizer* column, int id, const wxString& label)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // In a vertical column, wxALIGN_RIGHT pushes the row, and so its button, to the right edge.
    column->Add(row, 0, wxALIGN_RIGHT | wxALL, 5);
    wxButton* button = MakeButton(id, label);
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return button;
}

wxStaticText* FirmwarePage::MakeLabel(const wxString& text)
{
    return new wxStaticText(this, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, 0,
                            "staticText");
}

wxButton* FirmwarePage::MakeButton(int id, const wxString& label)
{
    return new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        "button");
}

wxTextCtrl* FirmwarePage::MakeField(int id)
{
    return new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(350, -1), 0,
                          wxDefaultValidator, "text");
}
