#pragma once

#include <wx/string.h>

#include <cstddef>

class HtmlWindow;
class wxWindow;

// The start page: "Start.html" of the resources folder with the program's
// version filled in, shown in an HtmlWindow.
namespace StartPage
{
// Only this much of the file is used; the rest is ignored.
constexpr std::size_t MaxBytes = 2047;

// Reads at most MaxBytes of the file and decodes them as UTF-8 (a byte-order
// mark is dropped, a character cut by the size limit is dropped whole, and a
// file that is not UTF-8 at all is taken as Latin-1 rather than shown blank).
// A file that cannot be opened gives an empty text; the toolkit logs the
// failure at error level.
wxString ReadFile(const wxString& path);

// Replaces the first "%s" with the version text "4.2.234 (2014-03-21)" and
// every "%%" with "%". The text is never used as a printf format: any other
// "%" sequence, a second "%s" included, is shown as written.
wxString FillVersion(const wxString& text);

// The version text as the start page shows it.
wxString VersionText();

// A new start page window (400 by 300, auto scroll bars, name "htmlWindow")
// showing the filled-in "Start.html" of the given folder, whose path must end
// with a separator; relative links and images resolve against that folder.
HtmlWindow* Create(wxWindow* parent, const wxString& resourcesFolder);

// The same from the program's resources folder.
HtmlWindow* Create(wxWindow* parent);
}
