#include "HtmlSanitiser.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Case
{
    const char* name;
    std::string in;
    std::string out;
};

TEST(HtmlSanitiser, KeepsSimpleFormattingAndDropsTheRest)
{
    const Case cases[] = {
        {"plain formatting", "<p>Now with <b>faster</b> uploads.</p><br>",
         "<p>Now with <b>faster</b> uploads.</p><br>"},
        {"every kept tag", "<i>i</i><u>u</u><em>em</em><strong>s</strong><br/>",
         "<i>i</i><u>u</u><em>em</em><strong>s</strong><br>"},
        {"names in any case, attributes dropped", "<P CLASS=x style='color:red'>Hi</P>",
         "<p>Hi</p>"},
        {"table", "<table><tr><td colspan=2000000000 rowspan=9>x</td></tr></table>", "x"},
        {"lists", "<ul><li><ol><li>deep</li></ol></li></ul>", "deep"},
        {"image", "<img src=\"http://x.example/i.png\">after", "after"},
        {"frame and style sheet", "<frameset><frame src=\"file:///etc/passwd\"></frameset>"
                                  "<link rel=stylesheet href=\"http://x/\">t", "t"},
        {"script text is kept as text", "<script>alert(1)</script>", "alert(1)"},
        {"comment", "a<!-- <b>hidden</b> -->b", "ab"},
        {"declaration and instruction", "<!DOCTYPE html><?xml x?>t", "t"},
        {"stray closing tags", "</b>stray</p>", "stray"},
        {"unclosed elements are closed", "<b>bold <i>both", "<b>bold <i>both</i></b>"},
        {"closing an outer element closes the inner", "<b><i>x</b>y", "<b><i>x</i></b>y"},
        {"a paragraph ends the open one", "<p>one<p>two", "<p>one</p><p>two</p>"},
        {"nesting stops at four",
         "<b><i><u><em><strong>x</strong></em></u></i></b>", "<b><i><u><em>x</em></u></i></b>"},
        {"a quoted '>' does not end the tag", "<b title=\"a>b\">x</b>", "<b>x</b>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::Clean(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out));
    }
}

TEST(HtmlSanitiser, LinksOnlyToWebAddresses)
{
    const Case cases[] = {
        {"http", "<a href=\"http://dl.korvu.example/x\">get</a>",
         "<a href=\"http://dl.korvu.example/x\">get</a>"},
        {"https in capitals, other attributes dropped",
         "<A HREF='HTTPS://Dl.Korvu.Example/a?b=1&amp;c=2' target=_top>get</A>",
         "<a href=\"HTTPS://Dl.Korvu.Example/a?b=1&amp;c=2\">get</a>"},
        {"blanks around the target", "<a href= \" http://x.example/ \">l</a>",
         "<a href=\"http://x.example/\">l</a>"},
        {"file", "<a href=\"file:///etc/passwd\">l</a>", "l"},
        {"relative path", "<a href=\"second.html\">l</a>", "l"},
        {"script", "<a href=\"javascript:alert(1)\">l</a>", "l"},
        {"scheme hidden by a reference", "<a href=\"&#106;avascript:x\">l</a>", "l"},
        {"scheme alone", "<a href=\"http://\">l</a>", "l"},
        {"no target", "<a name=top>l</a>", "l"},
        {"control character in the target", "<a href=\"http://x/&#9;y\">l</a>", "l"},
        {"white space inside the target", "<a href=\"http://x/ y\">l</a>", "l"},
        {"direction turned by a reference", "<a href=\"http://x/&#x202E;exe.y\">l</a>", "l"},
        {"target over the length bound",
         "<a href=\"http://x.example/" + std::string(2040, 'a') + "\">l</a>", "l"},
        {"a link inside a link", "<a href=\"http://a/\"><a href=\"http://b/\">x</a></a>",
         "<a href=\"http://a/\">x</a>"},
        {"quotes and brackets stay inside the attribute",
         "<a href='http://x/\"><b>'>l</a>", "<a href=\"http://x/&quot;&gt;&lt;b&gt;\">l</a>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::Clean(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out));
    }
}

TEST(HtmlSanitiser, WebAddressIsOnePlainHttpOrHttpsAddress)
{
    // in: the target as it will be used; out: what may be linked, or empty.
    const std::string bound = "http://dl.korvu.example/";
    const std::string longest = bound + std::string(HtmlSanitiser::MaxAddressLength - bound.size(), 'a');
    const Case cases[] = {
        {"http", "http://dl.korvu.example/QuorChart-5.0.0.exe",
         "http://dl.korvu.example/QuorChart-5.0.0.exe"},
        {"https, scheme in any case", "hTTpS://Dl.Korvu.Example/x", "hTTpS://Dl.Korvu.Example/x"},
        {"query, fragment, port, quotes and brackets",
         "http://x.example:8080/get?v=5&os=\"win\"<'>#top",
         "http://x.example:8080/get?v=5&os=\"win\"<'>#top"},
        {"non-ASCII path", "http://dl.korvu.example/K\xC3\xB6rvu.exe",
         "http://dl.korvu.example/K\xC3\xB6rvu.exe"},
        {"blanks around are taken off", " \t http://x.example/ \r\n", "http://x.example/"},
        {"as long as allowed", longest, longest},
        {"one character too long", longest + "a", ""},
        {"64 KiB", bound + std::string(64 * 1024, 'a'), ""},
        {"empty", "", ""},
        {"scheme alone", "https://", ""},
        {"no host", "http:///etc/passwd", ""},
        {"no host, a query", "http://?x", ""},
        {"one slash", "http:/x.example/", ""},
        {"javascript", "javascript:alert(1)", ""},
        {"javascript in capitals", "JavaScript://x.example/%0Aalert(1)", ""},
        {"file", "file:///etc/passwd", ""},
        {"data", "data:text/html,<b>x</b>", ""},
        {"mailto", "mailto:help@korvu.example", ""},
        {"relative", "second.html", ""},
        {"scheme after a blank inside", "x http://x.example/", ""},
        {"an address and words", "http://x.example/new.exe and more", ""},
        {"tab inside", "http://x.example/\tnew.exe", ""},
        {"line feed inside", "http://x.example/\nnew.exe", ""},
        {"escape sequence", "http://x.example/\x1b[2Jnew.exe", ""},
        {"bell", "http://x.example/\x07", ""},
        {"delete", "http://x.example/\x7f", ""},
        {"C1 control", "http://x.example/\xC2\x85", ""},
        {"no-break space", "http://x.example/\xC2\xA0x", ""},
        {"ideographic space", "http://x.example/\xE3\x80\x80x", ""},
        {"right-to-left override", "http://x.example/\xE2\x80\xAE" "exe.txt", ""},
        {"zero-width space", "http://x.example/\xE2\x80\x8Bx", ""},
        {"byte-order mark", "\xEF\xBB\xBFhttp://x.example/", ""},
        // Markup is not decoded here: the target is taken as it will be used.
        {"reference not decoded", "&#104;ttp://x.example/", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::WebAddress(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out));
    }
}

TEST(HtmlSanitiser, TextAndReferencesStaySafe)
{
    const Case cases[] = {
        {"brackets in text", "a < b > c", "a &lt; b &gt; c"},
        {"cut-off tag shows as text", "text <a href=\"http://x/",
         "text &lt;a href=&quot;http://x/"},
        {"cut-off comment shows as text", "x<!-- y", "x&lt;!-- y"},
        {"kept references", "&amp; &lt; &nbsp; &eacute;", "&amp; &lt; &nbsp; &eacute;"},
        {"numbers written out in decimal", "&#65;&#x42;&#X43;", "&#65;&#66;&#67;"},
        {"references that are none",
         "&#0; &#1114112; &#xD800; &#99999999999999999999; &bogus &; &#;",
         "&amp;#0; &amp;#1114112; &amp;#xD800; &amp;#99999999999999999999; &amp;bogus &amp;; "
         "&amp;#;"},
        {"control characters dropped", "a\x01" "b\x7f" "c", "abc"},
        {"non-ASCII text kept", "K\xC3\xB6rvu \xE2\x82\xAC", "K\xC3\xB6rvu \xE2\x82\xAC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::Clean(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out));
    }
}

TEST(HtmlSanitiser, LongInputIsCutToTheLimitWithItsElementsClosed)
{
    std::string repeated;
    while (repeated.size() < 64 * 1024)
        repeated += "<b><i>ab</i>";
    const Case cases[] = {
        {"text", std::string(64 * 1024, 'x'), ""},
        {"open elements", repeated, ""},
        {"references", std::string(64 * 1024 / 5, 'x') + std::string(16000, '&'), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString out = HtmlSanitiser::Clean(wxString::FromUTF8(c.in));
        EXPECT_LE(out.length(), HtmlSanitiser::MaxLength);
        EXPECT_GT(out.length(), HtmlSanitiser::MaxLength - 16);
    }
    // The elements still open at the cut are closed.
    const wxString out = HtmlSanitiser::Clean("<p><b>" + wxString(std::string(20000, 'y')));
    EXPECT_TRUE(out.StartsWith("<p><b>yyy"));
    EXPECT_TRUE(out.EndsWith("yyy</b></p>"));
    EXPECT_EQ(out.length(), HtmlSanitiser::MaxLength);
}
}
