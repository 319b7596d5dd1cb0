/*
 * Builds the start page: the resources folder's Start.html is read up to MaxBytes, stripped of a
 * byte-order mark and of a UTF-8 character cut at the limit, and decoded. Its first %s then gets
 * the version text, and an HtmlWindow shows it with that folder as its base path.
 */
#include "StartPage.h"

#include "HtmlWindow.h"
#include "ProgramVersion.h"
#include "Resources.h"

#include <wx/file.h>
#include <wx/strconv.h>

#include <vector>

namespace
{
// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte that
// cannot start one.
std::size_t Utf8SequenceLength(unsigned char lead)
{
    // The lead byte's high bits give the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
    // three and 11110xxx four; a continuation byte 10xxxxxx or any other lead gives 0.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Drops a multi-byte character whose tail lies beyond the end, as happens
// when the size limit cuts the file inside one; otherwise the whole text
// would fail to decode.
std::size_t WithoutCutCharacter(const std::vector<char>& bytes)
{
    const std::size_t n = bytes.size();
    std::size_t start = n;
    // Walks back over at most four trailing bytes to the last byte that is not a continuation.
    // Example: a file ending in E2 82 finds the lead at n-2 with length 3, so n-2 is returned; one
    // ending in E2 82 AC gives n.
    while (start > 0 && n - start < 4)
    {
        --start;
        const unsigned char c = static_cast<unsigned char>(bytes[start]);
        if ((c & 0xC0) != 0x80)
        {
            const std::size_t len = Utf8SequenceLength(c);
            return (len > 1 && n - start < len) ? start : n;
        }
    }
    return n;
}
}

namespace StartPage
{
wxString ReadFile(const wxString& path)
{
    wxFile file;
    if (!file.Open(path, wxFile::read))
        return wxString();

    std::vector<char> bytes(MaxBytes);
    const ssize_t got = file.Read(bytes.data(), MaxBytes);
    // A failed read returns a negative count, which is taken as no bytes.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);

    std::size_t begin = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        begin = 3;
    const std::size_t end = WithoutCutCharacter(bytes);
    // An empty file, or one holding only the mark, gives an empty text.
    if (end <= begin)
        return wxString();

    const char* data = bytes.data() + begin;
    const std::size_t len = end - begin;
    wxString text = wxString::FromUTF8(data, len);
    // FromUTF8 gives an empty string for invalid UTF-8; Latin-1 maps every byte to a character, so
    // the fallback always decodes.
    if (text.empty())
        text = wxString(data, wxConvISO8859_1, len);
    return text;
}

wxString VersionText()
{
    return wxString::Format("%s (%s)", ProgramVersion::Text, ProgramVersion::Date);
}

wxString FillVersion(const wxString& text)
{
    const wxString version = VersionText();
    wxString out;
    out.reserve(text.length() + version.length());
    bool versionUsed = false;
    for (auto it = text.begin(); it != text.end(); ++it)
    {
        if (*it != '%')
        {
            out += *it;
            continue;
        }
        // Example: "v%s %s 50%%" becomes "v", the version, then " %s 50%"; a lone "%" at the end
        // is kept.
        auto next = it + 1;
        if (next != text.end() && *next == '%')
        {
            out += '%';
            it = next;
        }
        else if (next != text.end() && *next == 's' && !versionUsed)
        {
            out += version;
            versionUsed = true;
            it = next;
        }
        else
        {
            out += '%';
        }
    }
    return out;
}

HtmlWindow* Create(wxWindow* parent, const wxString& resourcesFolder)
{
    auto* page = new HtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(400, 300),
                                wxHW_SCROLLBAR_AUTO, "htmlWindow");
    const wxString text = FillVersion(ReadFile(resourcesFolder + "Start.html"));
    page->SetBasePath(resourcesFolder);
    page->SetPage(text);
    return page;
}

HtmlWindow* Create(wxWindow* parent)
{
    return Create(parent, GetResourcesPath());
}
}
