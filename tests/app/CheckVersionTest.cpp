#include "CheckVersion.h"
#include "HtmlTestUtils.h"
#include "HtmlWindow.h"
#include "LocalHttpServer.h"
#include "WebAddresses.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>

#include <climits>
#include <memory>

namespace
{
const char* const NewerTitle = "New Version Available";
const char* const LatestText = "QuorChart version 4.2.234 is the latest version.";
const char* const ErrorText = "Sorry, unable to check status. Please try again later.";

// Destroys a dialog that never ran modally.
struct DialogCloser
{
    void operator()(CheckVersion* dialog) const { dialog->Destroy(); }
};
using DialogPtr = std::unique_ptr<CheckVersion, DialogCloser>;

class CheckVersionTest : public ::testing::Test
{
protected:
    void SetUp() override { CheckVersion::SetRetryPauseMs(10); }
    void TearDown() override
    {
        WebAddresses::SetUpdateServerForTesting(wxEmptyString, 0);
        CheckVersion::SetRetryPauseMs(2000);
    }

    // Builds the dialog as the main frame does and runs its initialisation
    // (the exchange with the server) without showing it modally.
    static DialogPtr RunCheck()
    {
        DialogPtr dialog(new CheckVersion(nullptr));
        dialog->InitDialog();
        return dialog;
    }

    static DialogPtr RunCheckAgainst(LocalHttpServer& server)
    {
        WebAddresses::SetUpdateServerForTesting("127.0.0.1", server.Port());
        return RunCheck();
    }

    static wxString PageText(const DialogPtr& dialog) { return dialog->GetHtmlWindow()->ToText(); }
};

TEST_F(CheckVersionTest, DialogIsBuiltAsTheFrameAsksForIt)
{
    DialogPtr dialog(new CheckVersion(nullptr));
    EXPECT_EQ(dialog->GetId(), 10000);
    EXPECT_EQ(dialog->GetTitle(), "Version Check");
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"CheckVersion");
    ASSERT_NE(dialog->GetHtmlWindow(), nullptr);
    EXPECT_EQ(dialog->GetHtmlWindow()->GetId(), 10003);
    EXPECT_TRUE(PageText(dialog).Contains("Checking for updates..."));
    auto* close = wxDynamicCast(dialog->FindWindow(wxID_CLOSE), wxButton);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetLabel(), "&Close");

    // The factory of the class information builds an empty dialog.
    std::unique_ptr<wxObject> made(wxCreateDynamicObject("CheckVersion"));
    ASSERT_NE(dynamic_cast<CheckVersion*>(made.get()), nullptr);
    EXPECT_EQ(static_cast<CheckVersion*>(made.get())->GetHtmlWindow(), nullptr);
}

TEST_F(CheckVersionTest, NewerVersionShowsItsLinkAndExtraHtml)
{
    LocalHttpServer server(200, "4.2.235\r\nhttp://dl.korvu.example/QuorChart-4.2.235.exe\r\n"
                                "<p>Now with <b>faster</b> uploads.</p>\r\nignored line\r\n");
    DialogPtr dialog = RunCheckAgainst(server);

    const wxString text = PageText(dialog);
    EXPECT_TRUE(text.Contains(NewerTitle)) << text;
    EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
    EXPECT_TRUE(text.Contains("Now with faster uploads.")) << text;
    EXPECT_FALSE(text.Contains("<b>")) << text;
    EXPECT_FALSE(text.Contains("ignored line")) << text;

    const auto links = CollectLinks(dialog->GetHtmlWindow());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].href, "http://dl.korvu.example/QuorChart-4.2.235.exe");
    EXPECT_EQ(links[0].text, "http://dl.korvu.example/QuorChart-4.2.235.exe");

    // The request: the fixed path with the one fixed header, nothing else of ours.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /status/quorchart_win_status HTTP/1.", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-type: text/html; charset=utf-8\r\n"), std::string::npos)
        << requests[0];
    EXPECT_EQ(dialog->GetConnectAttempts(), 1);
}

TEST_F(CheckVersionTest, DownloadAddressIsEscapedIntoThePage)
{
    // An address that would close the attribute and add markup of its own,
    // and one with a query string.
    const std::string hostile = "http://dl.korvu.example/x\"><b>bold</b><a href=\"http://evil.example/";
    const std::string query = "http://dl.korvu.example/get?v=4.2.300&os=win";
    for (const std::string& address : {hostile, query})
    {
        SCOPED_TRACE(address);
        LocalHttpServer server(200, "5.0.0\n" + address + "\n\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const auto links = CollectLinks(dialog->GetHtmlWindow());
        ASSERT_EQ(links.size(), 1u) << PageText(dialog);
        EXPECT_EQ(links[0].href, wxString::FromUTF8(address));
        EXPECT_TRUE(PageText(dialog).Contains(wxString::FromUTF8(address))) << PageText(dialog);
    }
}

TEST_F(CheckVersionTest, AnswersThatAreNotNewerShowTheRunningVersion)
{
    for (const char* line : {"4.2.234", "4.1.999", "3.9.999", "4.2.0300"})
    {
        SCOPED_TRACE(line);
        LocalHttpServer server(200, std::string(line) + "\nhttp://dl.korvu.example/old.exe\n\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains("Running Latest Version")) << text;
        EXPECT_TRUE(text.Contains(LatestText)) << text;
        EXPECT_TRUE(CollectLinks(dialog->GetHtmlWindow()).empty());
    }
}

TEST_F(CheckVersionTest, RepliesThatAreNotAStatusFileShowTheErrorPage)
{
    const std::string longDigits(100000, '7');
    struct Case
    {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"two numbers", 200, "4.2\nhttp://x/\n\n"},
        {"word first", 200, "version 4.2.235\nhttp://x/\n\n"},
        {"empty body", 200, ""},
        {"number too large", 200, "4.2.99999999999\nhttp://x/\n\n"},
        {"over-long line", 200, "4.2." + longDigits + "\nhttp://x/\n\n"},
        {"not found", 404, "4.2.235\nhttp://x/\n\n"},
        {"server error", 500, "4.2.235\nhttp://x/\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.status, c.body);
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains("Update Status")) << text;
        EXPECT_TRUE(text.Contains(ErrorText)) << text;
    }
}

TEST_F(CheckVersionTest, ByteOrderMarkAndOptionalLines)
{
    // A UTF-8 byte-order mark is taken off; a reply without lines 2 and 3
    // still announces the version, with an empty link.
    LocalHttpServer server(200, "\xEF\xBB\xBF" "4.2.0x100");
    DialogPtr dialog = RunCheckAgainst(server);
    const wxString text = PageText(dialog);
    EXPECT_TRUE(text.Contains("New version 4.2.256 is available.")) << text;
}

TEST_F(CheckVersionTest, RefusedConnectionShowsTheErrorPage)
{
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", LocalHttpServer::ClosedPort());
    DialogPtr dialog = RunCheck();
    EXPECT_TRUE(PageText(dialog).Contains(ErrorText));
    // The client only looks the host up when it "connects"; the refusal comes
    // with the request, which is not retried.
    EXPECT_EQ(dialog->GetConnectAttempts(), 1);
}

TEST_F(CheckVersionTest, UnresolvableHostIsRetriedThenShowsTheErrorPage)
{
    WebAddresses::SetUpdateServerForTesting("update.quorchart-test.invalid", 80);
    DialogPtr dialog = RunCheck();
    EXPECT_TRUE(PageText(dialog).Contains(ErrorText));
    EXPECT_EQ(dialog->GetConnectAttempts(), CheckVersion::MaxConnectAttempts);
}

TEST_F(CheckVersionTest, ShownModallyTheCheckRunsBeforeCloseEndsIt)
{
    LocalHttpServer server(200, "4.2.235\nhttp://dl.korvu.example/new.exe\n\n");
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", server.Port());
    auto* dialog = new CheckVersion(nullptr);

    wxString shownPage;
    bool closedByButton = false;
    dialog->CallAfter([&] {
        shownPage = dialog->GetHtmlWindow()->ToText();
        wxCommandEvent click(wxEVT_BUTTON, wxID_CLOSE);
        click.SetEventObject(dialog->FindWindow(wxID_CLOSE));
        dialog->FindWindow(wxID_CLOSE)->GetEventHandler()->ProcessEvent(click);
        closedByButton = !dialog->IsModal();
    });
    // Should "Close" fail to end the modal run, end it here rather than hang.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_ABORT);
    });
    guard.StartOnce(5000);
    const int result = dialog->ShowModal();
    guard.Stop();
    dialog->Destroy();

    EXPECT_NE(result, wxID_ABORT);
    EXPECT_TRUE(closedByButton);
    EXPECT_TRUE(shownPage.Contains(NewerTitle)) << shownPage;
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CheckVersionParse, ReadsNumbersAsCDoesWithoutOverflow)
{
    struct Case
    {
        const char* line;
        bool ok;
        int major, minor, build;
    };
    const Case cases[] = {
        {"4.2.235", true, 4, 2, 235},
        {" 4. 2.\t3", true, 4, 2, 3},
        {"4.2.0x100", true, 4, 2, 256},
        {"4.2.0X1f", true, 4, 2, 31},
        {"4.2.0300", true, 4, 2, 192},
        {"4.2.09", true, 4, 2, 0},
        {"4.2.0x", true, 4, 2, 0},
        {"+4.-2.3 trailing text", true, 4, -2, 3},
        {"2147483647.0.-2147483648", true, INT_MAX, 0, INT_MIN},
        {"2147483648.0.0", false, 0, 0, 0},
        {"0.0.-2147483649", false, 0, 0, 0},
        {"4.2.0x100000000", false, 0, 0, 0},
        {"4 .2.3", false, 0, 0, 0},
        {"4..3", false, 0, 0, 0},
        {"4.2", false, 0, 0, 0},
        {"4.2.", false, 0, 0, 0},
        {"v4.2.3", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"-.1.2", false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        int major = -7, minor = -7, build = -7;
        EXPECT_EQ(CheckVersion::ParseVersion(c.line, major, minor, build), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
            EXPECT_EQ(build, c.build);
        }
    }
}

TEST(CheckVersionParse, ComparesPartByPart)
{
    EXPECT_TRUE(CheckVersion::IsNewerVersion(5, 0, 0));
    EXPECT_TRUE(CheckVersion::IsNewerVersion(4, 3, 0));
    EXPECT_TRUE(CheckVersion::IsNewerVersion(4, 2, 235));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(4, 2, 234));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(4, 1, 999));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(3, 9, 999));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(INT_MIN, INT_MAX, INT_MAX));
}
}
