#pragma once

#include <wx/string.h>

class wxBoxSizer;
class wxButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;
class wxWizardPageSimple;

// The building blocks every firmware wizard page is made of, so the six
// pages look alike. All sizer items use proportion 0 and border 5.

// Gives the page a vertical sizer holding the bold title, a 5 by 5 spacer
// and the body text; returns the sizer for what follows.
wxBoxSizer* AddFirmwarePageHeading(wxWizardPageSimple* page, const wxString& title,
                                   const wxString& body);

// A text label in the default font (id wxID_STATIC).
wxStaticText* MakeFirmwarePageLabel(wxWindow* parent, const wxString& text);

// A push button with the given id.
wxButton* MakeFirmwarePageButton(wxWindow* parent, int id, const wxString& label);

// An editable, empty text field 350 pixels wide.
wxTextCtrl* MakeFirmwarePageField(wxWindow* parent, int id);
