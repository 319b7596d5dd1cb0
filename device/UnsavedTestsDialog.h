#pragma once

// After an upload that could not save every test: names each test that was
// not saved, and why, one line each. However many there are, the dialog fits
// the screen: the lines stand in a read-only text that scrolls, where they can
// also be selected and copied. OK, Escape and the close box end it.

#include <wx/dialog.h>

#include <vector>

class wxTextCtrl;

class UnsavedTestsDialog : public wxDialog
{
public:
    // lines: one per test not saved, as the upload tells them.
    UnsavedTestsDialog(wxWindow* parent, const std::vector<wxString>& lines);

    // The whole text as one message: the heading "These tests were not
    // saved:", an empty line, then the lines.
    const wxString& GetMessage() const { return m_message; }

    // The scrolling text that holds the lines.
    wxTextCtrl* GetList() const { return m_list; }

private:
    // The list's size: wide enough for the longest line, high enough for
    // every line up to a limit, and never more than part of `area`.
    wxSize ListSize(const std::vector<wxString>& lines, const wxRect& area) const;

    wxString m_message;
    wxTextCtrl* m_list;
};
