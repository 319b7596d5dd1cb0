#pragma once

// Before an upload the user confirms or changes the folder that receives the
// data files. On OK (or Enter in the field) the folder must exist; it then
// becomes the "Workspace" setting, which the upload writes into.

#include <wx/dialog.h>

class wxTextCtrl;

enum
{
    ID_UPLOAD_LOCATION_DIALOG = 10003,
    ID_UPLOAD_LOCATION_TEXT = 0,
    ID_UPLOAD_LOCATION_CHANGE = 1
};

class UploadLocation : public wxDialog
{
public:
    UploadLocation(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                   long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // The field's text, or an empty text after Cancel.
    wxString GetLocation() const;

    // The folder chooser's answer: puts path into the field. Nothing is stored.
    void ApplyChosenLocation(const wxString& path);

    wxTextCtrl* GetLocationField() const { return m_location; }

private:
    void CreateControls();
    // True when the field names an existing folder; otherwise puts the stored
    // "Workspace" back into the field and tells the user.
    bool ValidateLocation();
    // OK and Enter: store the folder and end with wxID_OK, or stay open.
    bool AcceptLocation();

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnChangeLocationClick(wxCommandEvent& event);
    void OnTextEnter(wxCommandEvent& event);

    wxTextCtrl* m_location;
    bool m_cancelled;

    wxDECLARE_EVENT_TABLE();
};
