#include "HostName.h"

// The toolkit classifies characters only through the C library, whose
// wide-character classes follow the locale; wxGTK leaves the "C" locale,
// where no letter beyond ASCII is a letter. GLib's classification, which
// wxGTK runs on anyway, reads Unicode's general categories whatever the
// locale, and keeps up with Unicode as the system does.
#include <glib.h>

namespace
{
bool IsDot(wchar_t c)
{
    return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// Marks that draw a stroke, a slash, a bar or a ring across their letter,
// and the marks made for symbols (enclosing circles and squares, overlay
// arrows): on a letter they make it pass for "/", "\", "|" or a sign that
// is not there. No name needs them.
bool IsOverlayMark(char32_t c)
{
    return (c >= 0x0334 && c <= 0x0338) || (c >= 0x20D0 && c <= 0x20FF);
}

// What a character may be in a label: a letter, a digit or "-"; a mark,
// which must follow one of those; or nothing.
enum class Kind
{
    Base,
    Mark,
    Refused
};

Kind KindOf(wchar_t c)
{
    if (c == L'-')
        return Kind::Base;
    const char32_t code = static_cast<char32_t>(c);
    if (code > 0x10FFFF)
        return Kind::Refused;
    switch (g_unichar_type(static_cast<gunichar>(code)))
    {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
        return Kind::Base;
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
        return IsOverlayMark(code) ? Kind::Refused : Kind::Mark;
    default:
        return Kind::Refused;
    }
}
}

namespace HostName
{
bool IsName(const std::wstring& host)
{
    std::size_t labelLength = 0;
    for (const wchar_t c : host)
    {
        if (IsDot(c))
        {
            if (labelLength == 0)
                return false;
            labelLength = 0;
            continue;
        }
        const Kind kind = KindOf(c);
        // A mark at a label's start would sit on the dot, or on the "//"
        // before the host.
        if (kind == Kind::Refused || (kind == Kind::Mark && labelLength == 0))
            return false;
        ++labelLength;
    }
    // A dot at the end is the root's, and browsers take it.
    return !host.empty();
}
}
