#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

// Turns markup from an untrusted source into the little that the toolkit's
// HTML engine lays out quickly and safely: paragraphs, line breaks, bold,
// italic, underline, emphasis and links to web addresses. Every other tag
// and every attribute but a link's target is dropped and its text kept;
// tables, lists, images, frames and the like never reach the engine, since
// some of them can crash it, freeze it or make it eat the machine's memory.
class HtmlSanitiser
{
public:
    // Elements open inside one another, at most.
    static constexpr std::size_t MaxDepth = 4;
    // Characters of the result, at most, closing tags included.
    static constexpr std::size_t MaxLength = 8192;
    // Characters of a web address, at most; far beyond any real download
    // address, and short enough that the HTML engine, which gives every word
    // of a link its own copy of the target, stays small.
    static constexpr std::size_t MaxAddressLength = 2048;

    static wxString Clean(const wxString& html);

    // Text made safe to stand inside an HTML attribute or element.
    static wxString Escape(const wxString& text);

    // The target when it is one http or https address (scheme in any case)
    // that leads where it reads: a host that is a name of letters, marks,
    // digits and "-" between dots (HostName::IsName) or an IPv6 address in
    // brackets, no user information before an "@", a port only of digits;
    // at most MaxAddressLength characters, without white space, control
    // characters, or characters that show nothing, look blank or change the
    // direction of text. Blanks around it are taken off; the rest is kept as
    // it stands. Empty for anything else. The target is taken as it will be
    // used: character references in markup must be decoded before.
    static wxString WebAddress(const wxString& target);

private:
    explicit HtmlSanitiser(const wxString& html);

    void Run();
    void ReadMarkup();
    void ReadTag(std::size_t end);
    void ReadCharacterReference();
    void OpenElement(const std::wstring& name, const std::wstring& href);
    void CloseElement(const std::wstring& name);
    void Emit(const std::wstring& text);
    void EmitCharacter(wchar_t c);
    void EmitRestAsText();
    wxString Finish();

    std::size_t ClosingLength() const;
    std::size_t FindTagEnd() const;

    const std::wstring m_in;
    std::size_t m_pos = 0;
    std::wstring m_out;
    std::vector<std::wstring> m_open;
    bool m_full = false;
};
