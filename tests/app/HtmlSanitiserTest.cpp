#include "HtmlSanitiser.h"

#include "HostCases.h"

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
        {"port, query, escape, tilde and fragment",
         "<a href=\"https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&amp;b=%20#notes\">l</a>",
         "<a href=\"https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&amp;b=%20#notes\">l</a>"},
        {"reads as one host, leads to another",
         "<a href=\"http://good.example@evil.example/dl\">l</a>", "l"},
        {"no host, a port", "<a href=\"http://:80/x\">l</a>", "l"},
        {"soft hyphen by a reference", "<a href=\"http://x.example/&#xAD;y\">l</a>", "l"},
        {"tag character by a reference", "<a href=\"http://x.example/&#917569;\">l</a>", "l"},
        {"slash look-alike in the host by a reference",
         "<a href=\"https://good.example&#x2044;evil.example/\">l</a>", "l"},
        {"fullwidth colon in the host by a reference",
         "<a href=\"https://good.example&#65306;8443.evil.example/\">l</a>", "l"},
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

TEST(HtmlSanitiser, WebAddressLeadsWhereItReads)
{
    const std::string full = "https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&b=%20#notes";
    const std::string idn = "http://b\xC3\xBC" "cher.example/K\xC3\xB6rvu.exe";
    const Case cases[] = {
        {"port, query, escape, tilde and fragment", full, full},
        {"international domain name", idn, idn},
        {"empty port", "http://example.org:/x", "http://example.org:/x"},
        {"highest port", "http://example.org:65535/x", "http://example.org:65535/x"},
        {"host alone", "http://example.org", "http://example.org"},
        {"IPv6 address", "http://[2001:db8::1]:8080/x", "http://[2001:db8::1]:8080/x"},
        {"IPv4 address", "http://192.0.2.1/x", "http://192.0.2.1/x"},
        {"\"@\" in the path, query and fragment", "http://x.example/@a?b=@c#@d",
         "http://x.example/@a?b=@c#@d"},
        {"no host, a port", "http://:80/x", ""},
        {"no host, an @", "http://@/x", ""},
        {"user information", "http://good.example@evil.example/dl", ""},
        {"user and password", "https://good.example:443@evil.example/dl", ""},
        {"user information, no path", "http://good.example@evil.example", ""},
        {"an @ before a query", "http://good.example@evil.example?x", ""},
        {"backslash in the host", "http://evil.example\\.good.example/dl", ""},
        {"backslash before an @", "http://evil.example\\@good.example/dl", ""},
        {"escape in the host", "http://good.example%2F.evil.example/", ""},
        {"port of letters", "http://good.example:evil.example/dl", ""},
        {"port too high", "http://example.org:65536/x", ""},
        {"port far too high", "http://example.org:99999999999999999999/x", ""},
        {"two ports", "http://example.org:80:80/x", ""},
        {"a colon ending the port", "http://example.org:8:/x", ""},
        {"empty IPv6 address", "http://[]/x", ""},
        {"IPv6 address not closed", "http://[::1/x", ""},
        {"IPv6 address with a name", "http://[evil.example]/x", ""},
        {"text after an IPv6 address", "http://[::1]evil.example/x", ""},
        {"bracket in a name", "http://x]y.example/", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::WebAddress(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out));
    }
}

TEST(HtmlSanitiser, WebAddressHostIsLettersMarksAndDigitsBetweenDots)
{
    for (const NamedCharacter& c : HostLookAlikes)
    {
        SCOPED_TRACE(c.name);
        const std::string address = LookAlikeHost(c.code);
        EXPECT_EQ(HtmlSanitiser::WebAddress(wxString::FromUTF8(address)), wxString());
        // At the host's end, before the path or the port.
        for (const char* after : {"/dl", ":8443/dl", ""})
        {
            const std::string atEnd = "https://good.example" + Utf8(c.code) + after;
            EXPECT_EQ(HtmlSanitiser::WebAddress(wxString::FromUTF8(atEnd)), wxString()) << atEnd;
        }
    }
    // Every ASCII character but letters, digits, "-" and the dot.
    for (char c : std::string("!\"$&'()*+,;<=>[]^_`{|}~"))
    {
        const std::string address = std::string("https://dl") + c + "korvu.example/new.exe";
        EXPECT_EQ(HtmlSanitiser::WebAddress(address), wxString()) << address;
    }
    const Case refused[] = {
        {"empty label", "https://dl..korvu.example/", ""},
        {"dot first", "https://.korvu.example/", ""},
        {"two dots at the end", "https://korvu.example../", ""},
        {"a dot alone", "https://./x", ""},
        {"an ideographic full stop alone", "https://\xE3\x80\x82/x", ""},
        {"a label beginning with a mark", "https://dl.\xCC\x81korvu.example/", ""},
        {"a host beginning with a mark", "https://\xCC\x81korvu.example/", ""},
        {"long solidus overlay", "https://good.example\xCC\xB8" "evil.example/", ""},
        {"reverse solidus overlay", "https://good.example\xE2\x83\xA5" "evil.example/", ""},
        {"enclosing circle backslash", "https://good.example\xE2\x83\xA0" "evil.example/", ""},
        {"other symbol", "https://dl\xE2\x98\x85korvu.example/", ""},
        {"other punctuation", "https://dl\xC2\xB7korvu.example/", ""},
        {"dash punctuation", "https://dl\xE2\x80\x90korvu.example/", ""},
        {"letter number", "https://dl\xE2\x85\xAB.korvu.example/", ""},
        {"other number", "https://dl\xC2\xB2.korvu.example/", ""},
        {"private use", "https://dl\xEE\x80\x80.korvu.example/", ""},
        {"not assigned", "https://dl\xCD\xB8.korvu.example/", ""},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlSanitiser::WebAddress(wxString::FromUTF8(c.in)), wxString());
    }
    for (const NamedAddress& a : AddressesThatStayLinks())
    {
        SCOPED_TRACE(a.name);
        const wxString address = wxString::FromUTF8(a.address);
        EXPECT_EQ(HtmlSanitiser::WebAddress(address), address);
        // And as a link of markup, with "&" written as a reference.
        wxString markup = address;
        markup.Replace("&", "&amp;");
        EXPECT_EQ(HtmlSanitiser::Clean("<a href=\"" + markup + "\">l</a>"),
                  "<a href=\"" + markup + "\">l</a>");
    }
}

TEST(HtmlSanitiser, WebAddressHoldsNoCharacterThatShowsNothingOrLooksBlank)
{
    // In the host and in the path; beside them, characters that show, at
    // the edges of those runs.
    const wxUniChar invisible[] = {
        0x00AD, 0x034F, 0x0600, 0x061C, 0x06DD, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x180B,
        0x180E, 0x2066, 0x2800, 0x3164, 0xFE00, 0xFE0F, 0xFFA0, 0xFFF0, 0xFFF9, 0xFFFB,
        0x110BD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0000, 0xE0001,
        0xE0041, 0xE007F, 0xE0100, 0xE0FFF};
    // Letters and marks, which a host may hold too, and symbols, which only
    // the path may.
    const wxUniChar visibleLetters[] = {0x3165, 0xFFA1, 0x1D17B};
    const wxUniChar visibleSymbols[] = {0x00AC, 0x00AE, 0x2801, 0xFFFC};
    const auto expect = [](wxUniChar c, bool inHostShows, bool inPathShows) {
        SCOPED_TRACE(wxString::Format("U+%04X", c.GetValue()).ToStdString());
        const wxString inHost = wxString("http://dl") + c + ".korvu.example/new.exe";
        const wxString inPath = wxString("http://dl.korvu.example/new") + c + ".exe";
        EXPECT_EQ(HtmlSanitiser::WebAddress(inHost), inHostShows ? inHost : wxString());
        EXPECT_EQ(HtmlSanitiser::WebAddress(inPath), inPathShows ? inPath : wxString());
    };
    for (wxUniChar c : invisible)
        expect(c, false, false);
    for (wxUniChar c : visibleLetters)
        expect(c, true, true);
    for (wxUniChar c : visibleSymbols)
        expect(c, false, true);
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
