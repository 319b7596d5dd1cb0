#include "RrrrButton.h"

#include <wx/dialog.h>
#include <wx/log.h>

wxBEGIN_EVENT_TABLE(RrrrButton, wxButton)
    EVT_BUTTON(wxID_REFRESH, RrrrButton::pushme)
wxEND_EVENT_TABLE()

// An empty label shows the toolkit's stock label for wxID_REFRESH.
RrrrButton::RrrrButton(wxDialog* dialog)
    : wxButton(dialog, wxID_REFRESH, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
               "button"),
      m_dialog(dialog)
{
}

void RrrrButton::pushme(wxCommandEvent& /*event*/)
{
    wxLogDebug("User requested refresh");
    m_dialog->EndModal(wxID_REFRESH);
}
