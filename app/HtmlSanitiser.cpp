#include "HtmlSanitiser.h"

#include "HostName.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace
{
// Elements that hold text, kept without attributes (a link keeps its
// target); "br" stands alone.
const wchar_t* const Containers[] = {L"p", L"b", L"i", L"u", L"em", L"strong", L"a"};

// A character reference's name or number is short; longer is not one.
constexpr std::size_t MaxReferenceLength = 32;

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsAsciiDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
}

wchar_t Lower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring LowerAscii(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(), Lower);
    return s;
}

// A character the page may show: no control character, no surrogate, no
// code point beyond Unicode.
bool IsShowable(unsigned long c)
{
    if (c == L'\t')
        return true;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return false;
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

bool IsContainer(const std::wstring& name)
{
    return std::any_of(std::begin(Containers), std::end(Containers),
                       [&](const wchar_t* known) { return name == known; });
}

// "&#NNN;" or "&#xHHH;" at pos (pointing at '#'): the code point, or 0 when
// there is none or it cannot be shown. end receives the index after ';'.
unsigned long ParseNumericReference(const std::wstring& s, std::size_t pos, std::size_t& end)
{
    std::size_t i = pos + 1;
    int base = 10;
    if (i < s.size() && (s[i] == L'x' || s[i] == L'X'))
    {
        base = 16;
        ++i;
    }
    unsigned long value = 0;
    const std::size_t first = i;
    for (; i < s.size() && i - first < MaxReferenceLength; ++i)
    {
        const wchar_t c = Lower(s[i]);
        int digit = -1;
        if (IsAsciiDigit(c))
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        if (digit < 0)
            break;
        value = std::min<unsigned long>(value * base + digit, 0x110000);
    }
    if (i == first || i >= s.size() || s[i] != L';' || !IsShowable(value))
        return 0;
    end = i + 1;
    return value;
}

// "&name;" at pos (pointing at the first letter of the name): the index
// after ';', or npos when there is no such reference.
std::size_t NamedReferenceEnd(const std::wstring& s, std::size_t pos)
{
    std::size_t i = pos;
    while (i < s.size() && i - pos <= MaxReferenceLength &&
           (IsAsciiLetter(s[i]) || IsAsciiDigit(s[i])))
        ++i;
    if (i == pos || i - pos > MaxReferenceLength || i >= s.size() || s[i] != L';')
        return std::wstring::npos;
    return i + 1;
}

// An attribute value with the references the toolkit itself decodes there
// turned into their characters, so the target checked is the target used.
std::wstring DecodeAttribute(const std::wstring& value)
{
    static const std::pair<const wchar_t*, wchar_t> named[] = {
        {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}};
    std::wstring out;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] != L'&' || i + 1 >= value.size())
        {
            out += value[i];
            continue;
        }
        std::size_t end = 0;
        if (value[i + 1] == L'#')
        {
            const unsigned long c = ParseNumericReference(value, i + 1, end);
            if (c != 0)
            {
                out += static_cast<wchar_t>(c);
                i = end - 1;
                continue;
            }
        }
        else if ((end = NamedReferenceEnd(value, i + 1)) != std::wstring::npos)
        {
            const std::wstring name = value.substr(i + 1, end - i - 2);
            const auto* found = std::find_if(std::begin(named), std::end(named),
                                             [&](const auto& n) { return name == n.first; });
            if (found != std::end(named))
            {
                out += found->second;
                i = end - 1;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// Characters that show nothing, look blank or turn the direction of the
// text around: in an address they would hide where the link really leads.
// Unicode's white space beyond ASCII (categories Zs, Zl and Zp), its
// Default_Ignorable_Code_Point set (DerivedCoreProperties.txt) and its format
// characters (category Cf), as of Unicode 15, and the Braille blank, which
// looks like a space. First and last code point of each run, in order.
struct CodePointRange
{
    char32_t first;
    char32_t last;
};

constexpr CodePointRange BlankOrInvisible[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
    {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

constexpr bool IsInOrder(const CodePointRange* ranges, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last >= ranges[i].first))
            return false;
    }
    return true;
}
static_assert(IsInOrder(BlankOrInvisible, std::size(BlankOrInvisible)),
              "the search below needs the runs in order, apart");

bool IsBlankOrInvisible(wchar_t c)
{
    const char32_t code = static_cast<char32_t>(c);
    const auto* after =
        std::upper_bound(std::begin(BlankOrInvisible), std::end(BlankOrInvisible), code,
                         [](char32_t value, const CodePointRange& r) { return value < r.first; });
    return after != std::begin(BlankOrInvisible) && code <= (after - 1)->last;
}

// Empty, as "http://host:/" may have it, or a number up to 65535.
bool IsPort(const std::wstring& port)
{
    unsigned long value = 0;
    for (wchar_t c : port)
    {
        if (!IsAsciiDigit(c))
            return false;
        value = std::min<unsigned long>(value * 10 + (c - L'0'), 65536);
    }
    return value <= 65535;
}

bool IsIpv6Character(wchar_t c)
{
    return IsAsciiDigit(c) || (Lower(c) >= L'a' && Lower(c) <= L'f') || c == L':' || c == L'.';
}

// What comes between "scheme://" and the path: "host", "host:port" or
// "[IPv6 address]:port", the port optional and possibly empty. Refused:
// user information before an "@", since "http://good.example@evil.example/"
// reads as the first host and leads to the second; a backslash, where
// browsers end the host although the address reads on; a percent escape,
// which hides the host's name; a host that is not a name (HostName::IsName),
// which could hold a character that looks like one of these; a port that is
// not a number a port can have.
bool IsPlainAuthority(const std::wstring& authority)
{
    if (authority.find_first_of(L"@\\%") != std::wstring::npos)
        return false;
    std::size_t hostEnd = 0;
    if (!authority.empty() && authority[0] == L'[')
    {
        hostEnd = authority.find(L']');
        if (hostEnd == std::wstring::npos || hostEnd == 1 ||
            !std::all_of(authority.begin() + 1, authority.begin() + hostEnd, IsIpv6Character))
            return false;
        ++hostEnd;
    }
    else
    {
        hostEnd = std::min(authority.find(L':'), authority.size());
        if (!HostName::IsName(authority.substr(0, hostEnd)))
            return false;
    }
    if (hostEnd == authority.size())
        return true;
    return authority[hostEnd] == L':' && IsPort(authority.substr(hostEnd + 1));
}

std::wstring EscapeAttribute(const std::wstring& value)
{
    std::wstring out;
    for (wchar_t c : value)
    {
        switch (c)
        {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The target of a tag's href attribute (the first one), raw; empty when
// there is none. body is the tag without its '<' and '>', name excluded.
std::wstring FindHref(const std::wstring& body)
{
    std::size_t i = 0;
    while (i < body.size())
    {
        while (i < body.size() && (IsBlank(body[i]) || body[i] == L'/'))
            ++i;
        const std::size_t nameStart = i;
        while (i < body.size() && !IsBlank(body[i]) && body[i] != L'=' && body[i] != L'/')
            ++i;
        const std::wstring name = LowerAscii(body.substr(nameStart, i - nameStart));
        while (i < body.size() && IsBlank(body[i]))
            ++i;
        std::wstring value;
        if (i < body.size() && body[i] == L'=')
        {
            ++i;
            while (i < body.size() && IsBlank(body[i]))
                ++i;
            if (i < body.size() && (body[i] == L'"' || body[i] == L'\''))
            {
                const std::size_t close = body.find(body[i], i + 1);
                const std::size_t valueEnd = close == std::wstring::npos ? body.size() : close;
                value = body.substr(i + 1, valueEnd - i - 1);
                i = valueEnd + 1;
            }
            else
            {
                const std::size_t valueStart = i;
                while (i < body.size() && !IsBlank(body[i]))
                    ++i;
                value = body.substr(valueStart, i - valueStart);
            }
        }
        if (name == L"href")
            return value;
        if (i == nameStart)
            ++i;
    }
    return std::wstring();
}
}

wxString HtmlSanitiser::Clean(const wxString& html)
{
    HtmlSanitiser sanitiser(html);
    sanitiser.Run();
    return sanitiser.Finish();
}

wxString HtmlSanitiser::Escape(const wxString& text)
{
    return wxString(EscapeAttribute(text.ToStdWstring()));
}

wxString HtmlSanitiser::WebAddress(const wxString& target)
{
    const std::wstring href = target.ToStdWstring();
    std::size_t begin = 0;
    std::size_t end = href.size();
    while (begin < end && IsBlank(href[begin]))
        ++begin;
    while (end > begin && IsBlank(href[end - 1]))
        --end;
    if (end - begin > MaxAddressLength)
        return wxString();
    const std::wstring address = href.substr(begin, end - begin);
    const std::wstring lower = LowerAscii(address);
    std::size_t host = 0;
    if (lower.compare(0, 7, L"http://") == 0)
        host = 7;
    else if (lower.compare(0, 8, L"https://") == 0)
        host = 8;
    if (host == 0)
        return wxString();
    const bool clean = std::all_of(address.begin(), address.end(), [](wchar_t c) {
        return IsShowable(static_cast<unsigned long>(c)) && !IsBlank(c) && !IsBlankOrInvisible(c);
    });
    const std::size_t authorityEnd = std::min(address.find_first_of(L"/?#", host), address.size());
    if (!clean || !IsPlainAuthority(address.substr(host, authorityEnd - host)))
        return wxString();
    return wxString(address);
}

HtmlSanitiser::HtmlSanitiser(const wxString& html) : m_in(html.ToStdWstring())
{
}

void HtmlSanitiser::Run()
{
    while (m_pos < m_in.size() && !m_full)
    {
        const wchar_t c = m_in[m_pos];
        if (c == L'<')
            ReadMarkup();
        else if (c == L'&')
            ReadCharacterReference();
        else
        {
            EmitCharacter(c);
            ++m_pos;
        }
    }
}

void HtmlSanitiser::ReadMarkup()
{
    const wchar_t next = m_pos + 1 < m_in.size() ? m_in[m_pos + 1] : L'\0';
    if (m_in.compare(m_pos, 4, L"<!--") == 0)
    {
        const std::size_t end = m_in.find(L"-->", m_pos + 4);
        if (end == std::wstring::npos)
            EmitRestAsText();
        else
            m_pos = end + 3;
        return;
    }
    if (!IsAsciiLetter(next) && next != L'/' && next != L'!' && next != L'?')
    {
        EmitCharacter(L'<');
        ++m_pos;
        return;
    }
    const std::size_t end = FindTagEnd();
    if (end == std::wstring::npos)
        EmitRestAsText();
    else
        ReadTag(end);
}

std::size_t HtmlSanitiser::FindTagEnd() const
{
    // A quote opens a quoted value only right after '=', as in HTML; the
    // tag ends at the first '>' outside such a value.
    for (std::size_t i = m_pos + 1; i < m_in.size(); ++i)
    {
        if (m_in[i] == L'>')
            return i;
        if (m_in[i] != L'=')
            continue;
        std::size_t j = i + 1;
        while (j < m_in.size() && IsBlank(m_in[j]))
            ++j;
        if (j < m_in.size() && (m_in[j] == L'"' || m_in[j] == L'\''))
        {
            j = m_in.find(m_in[j], j + 1);
            if (j == std::wstring::npos)
                return j;
        }
        i = j - 1;
    }
    return std::wstring::npos;
}

void HtmlSanitiser::ReadTag(std::size_t end)
{
    const std::wstring body = m_in.substr(m_pos + 1, end - m_pos - 1);
    m_pos = end + 1;
    const bool closing = body[0] == L'/';
    std::size_t i = closing ? 1 : 0;
    const std::size_t nameStart = i;
    while (i < body.size() && (IsAsciiLetter(body[i]) || IsAsciiDigit(body[i])))
        ++i;
    // Comments, declarations and processing instructions land here too,
    // nameless; like every tag not known, they are dropped.
    if (i == nameStart || !IsAsciiLetter(body[nameStart]))
        return;
    const std::wstring name = LowerAscii(body.substr(nameStart, i - nameStart));
    if (closing)
        CloseElement(name);
    else
        OpenElement(name, name == L"a" ? FindHref(body.substr(i)) : std::wstring());
}

void HtmlSanitiser::ReadCharacterReference()
{
    std::size_t end = 0;
    if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == L'#')
    {
        const unsigned long c = ParseNumericReference(m_in, m_pos + 1, end);
        if (c != 0)
        {
            Emit(L"&#" + std::to_wstring(c) + L";");
            m_pos = end;
            return;
        }
    }
    else if ((end = NamedReferenceEnd(m_in, m_pos + 1)) != std::wstring::npos)
    {
        Emit(m_in.substr(m_pos, end - m_pos));
        m_pos = end;
        return;
    }
    EmitCharacter(L'&');
    ++m_pos;
}

void HtmlSanitiser::OpenElement(const std::wstring& name, const std::wstring& href)
{
    if (name == L"br")
    {
        Emit(L"<br>");
        return;
    }
    if (!IsContainer(name))
        return;
    std::wstring tag = L"<" + name + L">";
    if (name == L"a")
    {
        const std::wstring target =
            WebAddress(wxString(DecodeAttribute(href))).ToStdWstring();
        const bool inLink = std::find(m_open.begin(), m_open.end(), L"a") != m_open.end();
        if (target.empty() || inLink)
            return;
        tag = L"<a href=\"" + EscapeAttribute(target) + L"\">";
    }
    // A paragraph ends the one still open, as in HTML.
    if (name == L"p")
        CloseElement(name);
    if (m_open.size() >= MaxDepth)
        return;
    // Room for the tag and for closing it.
    if (m_out.size() + tag.size() + name.size() + 3 + ClosingLength() > MaxLength)
    {
        m_full = true;
        return;
    }
    m_out += tag;
    m_open.push_back(name);
}

void HtmlSanitiser::CloseElement(const std::wstring& name)
{
    const auto found = std::find(m_open.rbegin(), m_open.rend(), name);
    if (found == m_open.rend())
        return;
    const std::size_t keep = static_cast<std::size_t>(m_open.rend() - found) - 1;
    while (m_open.size() > keep)
    {
        m_out += L"</" + m_open.back() + L">";
        m_open.pop_back();
    }
}

void HtmlSanitiser::Emit(const std::wstring& text)
{
    if (m_out.size() + text.size() + ClosingLength() > MaxLength)
    {
        m_full = true;
        return;
    }
    m_out += text;
}

void HtmlSanitiser::EmitCharacter(wchar_t c)
{
    switch (c)
    {
    case L'<': Emit(L"&lt;"); break;
    case L'>': Emit(L"&gt;"); break;
    case L'&': Emit(L"&amp;"); break;
    case L'"': Emit(L"&quot;"); break;
    default:
        if (IsShowable(static_cast<unsigned long>(c)))
            Emit(std::wstring(1, c));
        break;
    }
}

void HtmlSanitiser::EmitRestAsText()
{
    while (m_pos < m_in.size() && !m_full)
        EmitCharacter(m_in[m_pos++]);
}

std::size_t HtmlSanitiser::ClosingLength() const
{
    std::size_t length = 0;
    for (const std::wstring& name : m_open)
        length += name.size() + 3;
    return length;
}

wxString HtmlSanitiser::Finish()
{
    while (!m_open.empty())
        CloseElement(m_open.back());
    return wxString(m_out);
}
