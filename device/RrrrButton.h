#pragma once

// The device chooser's Refresh button: ends the chooser with wxID_REFRESH,
// which asks for a new scan.

#include <wx/button.h>

class wxDialog;

class RrrrButton : public wxButton
{
public:
    explicit RrrrButton(wxDialog* dialog);
    ~RrrrButton() override = default;

    void pushme(wxCommandEvent& event);

private:
    wxDialog* m_dialog;   // not owned

    wxDECLARE_EVENT_TABLE();
};
