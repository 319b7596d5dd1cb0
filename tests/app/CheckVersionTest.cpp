#include "CheckVersion.h"
#include "HtmlTestUtils.h"
#include "HtmlWindow.h"
#include "LocalHttpServer.h"
#include "WebAddresses.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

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
        CheckVersion::SetAttemptTimeoutMs(10000);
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

using Piece = LocalHttpServer::Piece;
using std::chrono::milliseconds;

const std::string StatusFile = "4.2.235\nhttp://dl.korvu.example/new.exe\n\n";

// The bytes one at a time, each followed by the pause.
std::vector<Piece> Drip(const std::string& bytes, milliseconds pause)
{
    std::vector<Piece> pieces;
    for (char c : bytes)
        pieces.push_back(Piece{std::string(1, c), 1, pause});
    return pieces;
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

std::vector<Piece> Join(std::vector<Piece> first, const std::vector<Piece>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A listener on 127.0.0.1 that never accepts, its queue full: a connection
// to it is never made, nor refused.
class FullListener
{
public:
    FullListener()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 0);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        for (int& filler : m_fillers)
        {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ~FullListener()
    {
        for (int filler : m_fillers)
            close(filler);
        close(m_listen);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    unsigned short Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_fillers[4] = {};
    unsigned short m_port = 0;
};

// Servers that answer slowly, endlessly or hugely, met with a time-out for
// the whole exchange shortened from 10 seconds.
class CheckVersionDeadlineTest : public CheckVersionTest
{
protected:
    static constexpr milliseconds Timeout{1500};
    // A check is over within the time-out, with some slack for building the
    // dialog.
    static constexpr long long WithinTimeoutMs = Timeout.count() + 3000;

    void SetUp() override
    {
        CheckVersionTest::SetUp();
        CheckVersion::SetAttemptTimeoutMs(Timeout.count());
    }
};

TEST_F(CheckVersionDeadlineTest, WellFormedAnswersShowTheirPage)
{
    const std::string filler(12 * 1024 / 32, 'f');
    std::string bigHead = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 32; ++i)
        bigHead += "X-Filler: " + filler + "\r\n";
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    const Case cases[] = {
        {"kept open after its Content-Length",
         {Piece{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(StatusFile.size()) +
                "\r\n\r\n" + StatusFile, 1, milliseconds(5000)}}},
        {"head of 12 KiB", {Piece{bigHead + "\r\n" + StatusFile}}},
        // A redirect is not followed: its body is read as the status file.
        {"redirect", {Piece{"HTTP/1.0 302 Found\r\nLocation: http://elsewhere.example/\r\n\r\n" +
                            StatusFile}}},
        // The blank line that ends the head straddles two pieces.
        {"in pieces within the time-out",
         {Piece{"HTTP/1.0 200 OK\r", 1, milliseconds(200)},
          Piece{"\n\r\n4.2.2", 1, milliseconds(200)},
          Piece{StatusFile.substr(5), 1, milliseconds(200)}}},
        {"body beyond the cap",
         {Piece{"HTTP/1.0 200 OK\r\n\r\n" + StatusFile + std::string(100000, 'x')}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.reply);
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(CheckVersionDeadlineTest, SlowAnswersEndInTheErrorPageWithinTheTimeOut)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    // A byte a second: each read gets something well within the time-out,
    // only the exchange as a whole runs out of it.
    const Case cases[] = {
        {"nothing at all", {Piece{"", 1, milliseconds(10000)}}},
        {"body dripped", Join({Piece{head}}, Drip(StatusFile, milliseconds(1000)))},
        {"header line that never ends",
         {Piece{"HTTP/1.0 200 OK\r\nX-Slow: "}, Piece{"a", 60, milliseconds(1000)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.reply);
        const auto start = std::chrono::steady_clock::now();
        DialogPtr dialog = RunCheckAgainst(server);
        const long long took = MsSince(start);
        EXPECT_TRUE(PageText(dialog).Contains(ErrorText)) << PageText(dialog);
        EXPECT_LT(took, WithinTimeoutMs);
        const auto outcomes = server.Outcomes(1, milliseconds(5000));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].clientHungUp);
    }
}

TEST_F(CheckVersionDeadlineTest, ConnectionNeverMadeEndsInTheErrorPageWithinTheTimeOut)
{
    FullListener listener;
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", listener.Port());
    const auto start = std::chrono::steady_clock::now();
    DialogPtr dialog = RunCheck();
    const long long took = MsSince(start);
    EXPECT_TRUE(PageText(dialog).Contains(ErrorText)) << PageText(dialog);
    EXPECT_LT(took, WithinTimeoutMs);
}

TEST_F(CheckVersionDeadlineTest, OversizedHeadsAreNotReadToTheirEnd)
{
    // Streamed a thousand at a time: 11.5 MB in all.
    std::string smallHeaders;
    for (int i = 0; i < 1000; ++i)
        smallHeaders += "X-Small: 0123456789ab\r\n";
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    const Case cases[] = {
        {"200 MB header line",
         {Piece{"HTTP/1.0 200 OK\r\nX-Big: "}, Piece{std::string(64 * 1024, 'a'), 3200}}},
        {"500,000 small headers",
         {Piece{"HTTP/1.0 200 OK\r\n"}, Piece{smallHeaders, 500}, Piece{"\r\n" + StatusFile}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.reply);
        DialogPtr dialog = RunCheckAgainst(server);
        EXPECT_TRUE(PageText(dialog).Contains(ErrorText)) << PageText(dialog);
        // The client stopped reading and hung up long before the end.
        const auto outcomes = server.Outcomes(1, milliseconds(5000));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].clientHungUp);
        EXPECT_LT(outcomes[0].sent, 4u * 1024 * 1024);
    }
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
