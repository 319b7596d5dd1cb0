#include "UnsavedTestsDialog.h"

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace
{
// Lines the list shows at once before it scrolls.
constexpr int VISIBLE_LINES = 16;
// The list's width in pixels: at least this, and at most two thirds of the
// screen.
constexpr int MIN_LIST_WIDTH = 360;
// Room for the scroll bar and the text's own margins, across.
constexpr int LIST_MARGIN = 40;
// Room for the text's frame and margins, up and down.
constexpr int LIST_FRAME = 8;
constexpr int BORDER = 10;
}

UnsavedTestsDialog::UnsavedTestsDialog(wxWindow* parent, const std::vector<wxString>& lines)
    : wxDialog(parent, wxID_ANY, _("Quor V Data Upload"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      m_list(nullptr)
{
    const wxString heading = _("These tests were not saved:");
    m_message = heading + "\n";
    wxString listed;
    for (const wxString& line : lines)
    {
        m_message += "\n" + line;
        if (!listed.empty())
            listed += "\n";
        listed += line;
    }

    // The screen the dialog comes up on, less its panels.
    const wxRect area = wxDisplay(parent).GetClientArea();

    wxBoxSizer* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(new wxStaticText(this, wxID_STATIC, heading, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
               wxBOTTOM, BORDER / 2);
    m_list = new wxTextCtrl(this, wxID_ANY, listed, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP, wxDefaultValidator, "text");
    m_list->SetMinSize(ListSize(lines, area));
    m_list->SetInsertionPoint(0);
    m_list->ShowPosition(0);
    texts->Add(m_list, 1, wxEXPAND);

    wxBoxSizer* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX)), 0,
              wxALL, BORDER);
    body->Add(texts, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, BORDER);

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND);
    if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK))
        top->Add(buttons, 0, wxEXPAND | wxALL, BORDER);
    SetSizerAndFit(top);

    // Fitting a top-level window keeps it within the screen, and centring it
    // keeps all of it on the screen, also when its parent is partly off it:
    // OK can always be reached.
    CentreOnParent();

    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->SetFocus();
}

wxSize UnsavedTestsDialog::ListSize(const std::vector<wxString>& lines, const wxRect& area) const
{
    int longest = 0;
    for (const wxString& line : lines)
        longest = std::max(longest, m_list->GetTextExtent(line).x);
    const int width = std::max(MIN_LIST_WIDTH, std::min(longest + LIST_MARGIN, area.width * 2 / 3));

    // A line wider than the list wraps onto more rows.
    const int lineHeight = m_list->GetCharHeight();
    const int textWidth = std::max(1, width - LIST_MARGIN);
    int rows = 0;
    for (const wxString& line : lines)
    {
        const int extent = m_list->GetTextExtent(line).x;
        rows += std::max(1, (extent + textWidth - 1) / textWidth);
        if (rows > VISIBLE_LINES)
            break;
    }
    // When the list scrolls, half a row peeks out below its last full one,
    // so that it shows there is more.
    const int shown = rows > VISIBLE_LINES ? VISIBLE_LINES * lineHeight + lineHeight / 2
                                           : std::max(1, rows) * lineHeight;
    const int height = std::min(shown + LIST_FRAME, area.height / 2);
    return wxSize(width, height);
}
