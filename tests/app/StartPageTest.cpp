/*
 * Tests the start page: reading Start.html from a folder up to StartPage::MaxBytes, filling in the
 * version without printf-style formatting, decoding, a missing file, where clicked links go,
 * relative images and the program's own shipped page. The fixture gives each test its own folder
 * under the test home, a frame to hold the page, and a browser launcher that records URLs and
 * flags instead of opening anything. TearDown puts the launcher back, destroys the frame and
 * removes the folder. ShowStartPage writes Start.html, creates the page and sends a size event so
 * the page is laid out before its text or images are read.
 */
#include "HtmlTestUtils.h"
#include "HtmlWindow.h"
#include "StartPage.h"
#include "TestEnv.h"
#include "WxLogRecorder.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The version text the page must show in place of its placeholder.
const char* const Version = "4.2.234 (2014-03-21)";

// The page's text as the window shows it, without the blank lines that
// paragraphs add around it.
wxString Shown(wxHtmlWindow* page)
{
    // Trimming both ends drops the blank lines that paragraph layout adds.
    return page->ToText().Trim(false).Trim(true);
}

class StartPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A counter that runs across the whole program gives each test a new folder (startpage1/,
        // startpage2/, ...), so one test's files never reach another.
        static int counter = 0;
        m_folder = wxString::FromUTF8(TestEnv::Home()) + wxString::Format("/startpage%d/", ++counter);
        wxFileName::Mkdir(m_folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        m_frame = new wxFrame(nullptr, wxID_ANY, "start page", wxDefaultPosition, wxSize(640, 480));
        m_frame->Show();
        // The launcher records each URL and its flags and reports success, so no real browser is
        // started.
        HtmlWindow::SetBrowserLauncher([this](const wxString& url, int flags) {
            m_launched.push_back(url);
            m_flags = flags;
            return true;
        });
    }

    void TearDown() override
    {
        // Cleared first, because the launcher's lambda captures this fixture, which is gone after
        // the test.
        HtmlWindow::SetBrowserLauncher(nullptr);
        m_frame->Destroy();
        PumpEvents();
        wxFileName::Rmdir(m_folder, wxPATH_RMDIR_RECURSIVE);
    }

    void WriteFile(const wxString& name, const std::string& bytes) const
    {
        // Binary mode, so the bytes reach the file exactly as given, odd encodings included.
        wxFFile file(m_folder + name, "wb");
        ASSERT_TRUE(file.IsOpened());
        file.Write(bytes.data(), bytes.size());
    }

    // A start page in the frame, laid out at the frame's size.
    HtmlWindow* ShowStartPage(const std::string& content)
    {
        WriteFile("Start.html", content);
        HtmlWindow* page = StartPage::Create(m_frame, m_folder);
        m_frame->SendSizeEvent();
        PumpEvents();
        return page;
    }

    wxString m_folder;
    wxFrame* m_frame = nullptr;
    std::vector<wxString> m_launched;
    int m_flags = -1;
};

// Only the first %s takes the version, %% becomes %, and any other % sequence stays literal. For
// example, "%%%s" gives "%" followed by the version: the %% pair becomes one %, then %s is filled.
TEST(StartPageText, VersionIsFilledInWithoutPrintf)
{
    const wxString v = Version;
    const std::pair<const char*, wxString> cases[] = {
        {"<p>Version %s</p>", "<p>Version " + v + "</p>"},
        {"100%% sure", "100% sure"},
        {"no placeholder at all", "no placeholder at all"},
        {"%s then %s", v + " then %s"},
        {"%d %x %n %p %", "%d %x %n %p %"},
        {"%%s", "%s"},
        {"%%%s", "%" + v},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StartPage::FillVersion(text), expected) << text;
}

TEST_F(StartPageTest, PageShowsTheVersionAndPercentSigns)
{
    HtmlWindow* page = ShowStartPage("<html><body><p>Version %s, 100%% sure.</p></body></html>");
    EXPECT_EQ(page->GetName(), "htmlWindow");
    EXPECT_EQ(Shown(page), wxString("Version ") + Version + ", 100% sure.");
}

TEST_F(StartPageTest, FileCutInsideACharacterStillShows)
{
    // A character that straddles the size limit is dropped whole; one that
    // ends exactly at the limit stays.
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
    {
        for (std::size_t before = 1; before <= character.size(); ++before)
        {
            // head is exactly start bytes long ("<p>" plus start-3 letters), so the multi-byte
            // sequence begins before bytes before the limit. Only when before equals its length
            // does it end at the limit; with a 3-byte sequence and before 2 its last byte would
            // lie past MaxBytes, so the text stops after head.
            const std::size_t start = StartPage::MaxBytes - before;
            const std::string head = "<p>" + std::string(start - 3, 'a');
            WriteFile("Start.html", head + character + "tail that is never read</p>");
            const wxString text = StartPage::ReadFile(m_folder + "Start.html");
            const bool fits = before == character.size();
            SCOPED_TRACE(::testing::Message() << character.size() << "-byte character, " << before
                                              << " bytes before the limit");
            EXPECT_EQ(text, wxString::FromUTF8(fits ? head + character : head));
        }
    }
    // "<p>" plus MaxBytes-4 letters is MaxBytes-1 bytes, so the 3-byte sequence that follows
    // straddles the limit and is dropped from the shown page.
    HtmlWindow* page = ShowStartPage("<p>" + std::string(StartPage::MaxBytes - 4, 'b') + "\xE2\x82\xAC");
    EXPECT_EQ(Shown(page), wxString(StartPage::MaxBytes - 4, 'b'));
}

TEST_F(StartPageTest, EncodingsOtherThanPlainUtf8)
{
    // A byte-order mark is not shown; a file that is not UTF-8 is shown as
    // Latin-1 instead of as an empty page.
    HtmlWindow* page = ShowStartPage("\xEF\xBB\xBF<p>K\xC3\xB6rvu %s</p>");
    EXPECT_EQ(Shown(page), wxString::FromUTF8("K\xC3\xB6rvu ") + Version);
    // A byte that is not valid UTF-8; the expected text is built from UTF-8 only to compare
    // against the Latin-1 reading.
    page = ShowStartPage("<p>Caf\xE9 %s</p>");
    EXPECT_EQ(Shown(page), wxString::FromUTF8("Caf\xC3\xA9 ") + Version);
}

TEST_F(StartPageTest, MissingFileGivesAnEmptyPageAndAnError)
{
    // The recorder captures the error so it can be checked.
    WxLogRecorder log;
    HtmlWindow* page = StartPage::Create(m_frame, m_folder);
    EXPECT_TRUE(Shown(page).empty());
    EXPECT_FALSE(log.Errors().empty());
}

TEST_F(StartPageTest, WebLinksGoToTheBrowserOthersStayInTheWindow)
{
    WriteFile("second.html", "<p>Second page</p>");
    HtmlWindow* page = ShowStartPage(
        "<p>Start %s</p><p><a href=\"http://www.korvu.example/\">home</a></p>"
        "<p><a href=\"HTTP://www.korvu.example/caps\">caps</a></p>"
        "<p><a href=\"mailto:help@korvu.example\">mail</a></p>"
        "<p><a href=\"second.html\">second</a></p>");
    const wxString startText = Shown(page);

    // A lowercase http link goes to the launcher with flags 0, and the page stays as it was.
    ASSERT_TRUE(ClickLink(page, "http://www.korvu.example/"));
    ASSERT_EQ(m_launched.size(), 1u);
    EXPECT_EQ(m_launched[0], "http://www.korvu.example/");
    EXPECT_EQ(m_flags, 0);
    EXPECT_EQ(Shown(page), startText);

    // Links the window follows itself raise the toolkit's link event first;
    // catching it here keeps the window from trying to load them.
    std::vector<wxString> followed;
    auto catchLink = [&](wxHtmlLinkEvent& event) {
        const wxString href = event.GetLinkInfo().GetHref();
        followed.push_back(href);
        // Only the relative link is skipped on to the window's own handling, which loads it; the
        // others are consumed here. The launcher count staying at 1 shows the uppercase scheme and
        // mailto links are not sent to the browser.
        if (href == "second.html")
            event.Skip();
    };
    page->Bind(wxEVT_HTML_LINK_CLICKED, catchLink);
    ASSERT_TRUE(ClickLink(page, "HTTP://www.korvu.example/caps"));
    ASSERT_TRUE(ClickLink(page, "mailto:help@korvu.example"));
    ASSERT_TRUE(ClickLink(page, "second.html"));
    EXPECT_EQ(m_launched.size(), 1u);
    EXPECT_EQ(followed, (std::vector<wxString>{"HTTP://www.korvu.example/caps",
                                               "mailto:help@korvu.example", "second.html"}));
    // The relative link is resolved against the folder of Start.html.
    EXPECT_EQ(Shown(page), "Second page");
    // Unbound because the handler refers to the local vector.
    page->Unbind(wxEVT_HTML_LINK_CLICKED, catchLink);
}

TEST_F(StartPageTest, RelativeImageComesFromTheResourcesFolder)
{
    // An unusual 37x23 size, so finding it among the page's image sizes shows this file was loaded
    // at its own size.
    wxImage picture(37, 23);
    picture.SetRGB(wxRect(0, 0, 37, 23), 200, 30, 30);
    ASSERT_TRUE(picture.SaveFile(m_folder + "picture.png", wxBITMAP_TYPE_PNG));
    HtmlWindow* page = ShowStartPage("<p><img src=\"picture.png\"> %s</p>");
    const auto sizes = CollectImageSizes(page);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wxSize(37, 23)), sizes.end());
}

TEST_F(StartPageTest, TheProgramsOwnStartPage)
{
    const wxString resources = wxString(QUOR_BIN_DIR) + "/Resources/";
    ASSERT_TRUE(wxFileName::FileExists(resources + "Start.html"));
    // The shipped page must fit within MaxBytes, so none of it is cut when it is read.
    EXPECT_LE(wxFileName::GetSize(resources + "Start.html"), wxULongLong(StartPage::MaxBytes));

    HtmlWindow* page = StartPage::Create(m_frame, resources);
    m_frame->SendSizeEvent();
    PumpEvents();
    const wxString text = Shown(page);
    EXPECT_TRUE(text.Contains("Welcome to QuorChart")) << text;
    EXPECT_TRUE(text.Contains(Version)) << text;
    // No % left means each placeholder and %% pair was replaced.
    EXPECT_FALSE(text.Contains("%")) << text;
    std::vector<wxString> hrefs;
    for (const HtmlLink& link : CollectLinks(page))
        hrefs.push_back(link.href);
    EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), "http://www.korvu.example/"), hrefs.end());
    EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), "http://www.korvu.example/help/quorchart/"),
              hrefs.end());
    // The logo beside it in the resources folder shows at its own size.
    const wxImage logo(resources + "Korvu_Logo.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(logo.IsOk());
    const auto sizes = CollectImageSizes(page);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), logo.GetSize()), sizes.end());
}
}
