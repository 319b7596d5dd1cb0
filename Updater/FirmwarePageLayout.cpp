/*
 * Free functions that build the same heading, label, button and text field as FirmwarePage's
 * members, for any wxWizardPageSimple or parent window. Unlike those members, they pass title,
 * body, label and button texts through wxGetTranslation, so callers pass them untranslated.
 */
#include "FirmwarePageLayout.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

wxBoxSizer* AddFirmwarePageHeading(wxWizardPageSimple* page, const wxString& title,
                                   const wxString& body)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(sizer);

    // Only the title is translated here; the body is translated inside MakeFirmwarePageLabel, so
    // neither text is looked up twice.
    wxStaticText* heading = new wxStaticText(page, wxID_STATIC, wxGetTranslation(title),
                                             wxDefaultPosition, wxDefaultSize, 0, "staticText");
    heading->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                            false, "Lucida Grande"));
    sizer->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    sizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    sizer->Add(MakeFirmwarePageLabel(page, body), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    return sizer;
}

wxStaticText* MakeFirmwarePageLabel(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition,
                            wxDefaultSize, 0, "staticText");
}

wxButton* MakeFirmwarePageButton(wxWindow* parent, int id, const wxString& label)
{
    return new wxButton(parent, id, wxGetTranslation(label), wxDefaultPosition, wxDefaultSize,
                        0, wxDefaultValidator, "button");
}

wxTextCtrl* MakeFirmwarePageField(wxWindow* parent, int id)
{
    // The width of 350 with a height of -1 lets the control take its default height.
    return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(350, -1), 0,
                          wxDefaultValidator, "text");
}
