/*
 * Exercises the version-check dialog against a local HTTP server whose reply each test scripts.
 * The first line of the reply is compared with the running version, the second becomes the
 * download link only when it is a plain web address, and the third is shown as markup. Most tests
 * build the dialog and run its initialisation, which performs the whole exchange, then inspect the
 * page's text and links. Deadline tests shorten the time-outs and measure how long a slow, endless
 * or oversized reply keeps the check busy. The hooks for the server address, time-outs, host
 * lookups and browser launcher are process-wide, so fixtures and helper objects put them back when
 * they end.
 */
#include "CheckVersion.h"
#include "HostCases.h"
#include "HostLookup.h"
#include "HtmlTestUtils.h"
#include "HtmlWindow.h"
#include "LocalHttpServer.h"
#include "ScratchFolder.h"
#include "WebAddresses.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const char* const NewerTitle = "New Version Available";
// The running version is 4.2.234: replies of 4.2.235 and above are newer, as the comparison test
// at the end shows for each part.
const char* const LatestText = "QuorChart version 4.2.234 is the latest version.";
const char* const ErrorText = "Sorry, unable to check status. Please try again later.";
const char* const UnusableText =
    "The download address that the update server sent could not be used, so no download link "
    "is shown.";
const char* const ClickText = "Please click the following link to download the new version.";

// Every link of the page is one http or https address with nothing in it
// that a browser's command line or the reader could be fooled by.
void ExpectOnlyWebLinks(wxHtmlWindow* window)
{
    for (const HtmlLink& link : CollectLinks(window))
    {
        SCOPED_TRACE(link.href.ToStdString(wxConvUTF8));
        const wxString lower = link.href.Lower();
        EXPECT_TRUE(lower.StartsWith("http://") || lower.StartsWith("https://"));
        // 2048 is the longest link allowed, matching the case of an address just over that length.
        EXPECT_LE(link.href.length(), 2048u);
        for (wxUniChar c : link.href)
            EXPECT_FALSE(c < 0x21 || (c >= 0x7F && c <= 0xA0)) << "U+" << std::hex << c.GetValue();
    }
}

// Destroys a dialog that never ran modally.
struct DialogCloser
{
    // Top-level windows are ended through Destroy rather than delete, so the unique_ptr calls it
    // when the test lets go of the dialog.
    void operator()(CheckVersion* dialog) const { dialog->Destroy(); }
};
using DialogPtr = std::unique_ptr<CheckVersion, DialogCloser>;

class CheckVersionTest : public ::testing::Test
{
protected:
    // Shortens the pause between connect attempts so that retried checks take milliseconds;
    // TearDown puts back 2000 ms and the default time-outs, since these settings outlive each
    // test.
    void SetUp() override { CheckVersion::SetRetryPauseMs(10); }
    void TearDown() override
    {
        WebAddresses::SetUpdateServerForTesting(wxEmptyString, 0);
        CheckVersion::SetRetryPauseMs(2000);
        CheckVersion::SetAttemptTimeoutMs(CheckVersion::AttemptTimeoutMs);
        CheckVersion::SetCheckTimeoutMs(CheckVersion::CheckTimeoutMs);
    }

    // Builds the dialog as the main frame does and runs its initialisation
    // (the exchange with the server) without showing it modally.
    static DialogPtr RunCheck()
    {
        DialogPtr dialog(new CheckVersion(nullptr));
        // InitDialog sends the init event at once, so by the time it returns the exchange has
        // ended and the page holds its result.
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
    // Lines end in CR LF here; the fourth line lies past the three that are read and must not
    // show.
    LocalHttpServer server(200, "4.2.235\r\nhttp://dl.korvu.example/QuorChart-4.2.235.exe\r\n"
                                "<p>Now with <b>faster</b> uploads.</p>\r\nignored line\r\n");
    DialogPtr dialog = RunCheckAgainst(server);

    const wxString text = PageText(dialog);
    EXPECT_TRUE(text.Contains(NewerTitle)) << text;
    EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
    EXPECT_TRUE(text.Contains("Now with faster uploads.")) << text;
    EXPECT_FALSE(text.Contains("<b>")) << text;
    EXPECT_FALSE(text.Contains("ignored line")) << text;

    EXPECT_TRUE(text.Contains(ClickText)) << text;
    EXPECT_FALSE(text.Contains(UnusableText)) << text;
    const auto links = CollectLinks(dialog->GetHtmlWindow());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].href, "http://dl.korvu.example/QuorChart-4.2.235.exe");
    EXPECT_EQ(links[0].text, "http://dl.korvu.example/QuorChart-4.2.235.exe");

    // The request: the fixed path with the one fixed header, nothing else of ours.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind at position 0 tests that the request starts with this text, so either HTTP/1.0 or
    // HTTP/1.1 passes.
    EXPECT_EQ(requests[0].rfind("GET /status/quorchart_win_status HTTP/1.", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-type: text/html; charset=utf-8\r\n"), std::string::npos)
        << requests[0];
    EXPECT_EQ(dialog->GetConnectAttempts(), 1);
}

TEST_F(CheckVersionTest, DownloadAddressIsEscapedIntoThePage)
{
    // An address that would close the attribute and add markup of its own,
    // one with references that must stay as written, one with a query
    // string, one with a port, a tilde, escapes and a fragment, and one
    // with an international domain name: each is the link and its text
    // exactly as sent.
    const std::string hostile =
        "http://dl.korvu.example/x\"><b>bold</b><img/src='http://evil.example/i.png'><a/href=\"";
    // Entity references in the address must come back as written, so the dialog has to escape &
    // itself rather than pass the text through.
    const std::string references = "http://dl.korvu.example/a&amp;b&lt;c&#62;d&quot;e'f";
    const std::string query = "http://dl.korvu.example/get?v=4.2.300&os=win";
    const std::string full = "https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&b=%20#notes";
    // Non-ASCII bytes in the host are sent as UTF-8 and compared after FromUTF8.
    const std::string idn = "http://dl.k\xC3\xB6rvu.example/QuorChart-5.0.0.exe";
    for (const std::string& address : {hostile, references, query, full, idn})
    {
        SCOPED_TRACE(address);
        LocalHttpServer server(200, "5.0.0\n" + address + "\n\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        const auto links = CollectLinks(dialog->GetHtmlWindow());
        ASSERT_EQ(links.size(), 1u) << text;
        EXPECT_EQ(links[0].href, wxString::FromUTF8(address));
        EXPECT_EQ(links[0].text, wxString::FromUTF8(address));
        EXPECT_TRUE(text.Contains(ClickText)) << text;
        // No image is laid out, so markup carried inside the address was not interpreted.
        EXPECT_TRUE(CollectImageSizes(dialog->GetHtmlWindow()).empty());
    }
}

TEST_F(CheckVersionTest, UnusableDownloadAddressesShowThePageWithoutALink)
{
    const std::string address = "http://dl.korvu.example/new.exe";
    std::string words = address;
    // 32,000 copies of " w" add 64,000 bytes after the address, about 64 KB in all.
    for (int i = 0; i < 32000; ++i)
        words += " w";
    struct Case
    {
        const char* name;
        std::string line2;
    };
    const Case cases[] = {
        // 64 KiB: once the link and its text, a copy of the target for each
        // of 32,000 words, gigabytes in all.
        {"address and 32,000 words", words},
        {"address over 2048 characters", address + "?" + std::string(2048, 'a')},
        {"javascript", "javascript:alert(document.cookie)"},
        {"javascript in capitals", "JAVASCRIPT:alert(1)"},
        {"file", "file:///etc/passwd"},
        {"data", "data:text/html,<script>alert(1)</script>"},
        {"relative path", "new.exe"},
        {"empty", ""},
        {"escape sequence", address + "\x1b]2;owned\x07"},
        {"carriage return inside", address + "\r--new-window file:///etc/passwd"},
        {"other control characters", address + "\x01\x7f"},
        {"tab", address + "\t--incognito"},
        {"markup that leaves the attribute after a blank",
         "http://dl.korvu.example/x\"><b>bold</b><a href=\"http://evil.example/"},
        {"direction turned around", "http://dl.korvu.example/\xE2\x80\xAE" "exe.txt"},
        {"no host, a port", "http://:80/x"},
        {"no host, an @", "http://@/x"},
        {"reads as one host, leads to another", "http://good.example@evil.example/dl"},
        {"port of letters", "http://good.example:evil.example/dl"},
        {"soft hyphen", "http://dl.korvu.example/new\xC2\xAD.exe"},
        {"Hangul filler in the host", "http://dl\xE3\x85\xA4.korvu.example/new.exe"},
        {"tag characters", "http://dl.korvu.example/new.exe\xF3\xA0\x81\x81\xF3\xA0\x81\xBF"},
        {"variation selector", "http://dl.korvu.example/new\xEF\xB8\x8F.exe"},
        {"musical formatting", "http://dl.korvu.example/new\xF0\x9D\x85\xB3.exe"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Line 3 follows as ever, its own link included.
        LocalHttpServer server(200, "4.2.235\n" + c.line2 +
                                        "\n<p>Now with <a href=\"https://korvu.example/notes\">"
                                        "faster</a> uploads.</p>\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains(NewerTitle)) << text;
        EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
        EXPECT_TRUE(text.Contains(UnusableText)) << text;
        EXPECT_FALSE(text.Contains(ClickText)) << text;
        EXPECT_TRUE(text.Contains("Now with faster uploads.")) << text;
        const auto links = CollectLinks(dialog->GetHtmlWindow());
        EXPECT_EQ(links.size(), 1u) << text;
        if (!links.empty())
        {
            EXPECT_EQ(links.back().href, "https://korvu.example/notes");
        }
        // The link that remains must also pass the web-address checks.
        ExpectOnlyWebLinks(dialog->GetHtmlWindow());
    }
}

TEST_F(CheckVersionTest, AnswersThatAreNotNewerShowTheRunningVersion)
{
    // Read as C reads numbers, "4.2.0300" is octal 300, build 192, which is below 234; "4.2.234"
    // is equal and so not newer either.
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
    // 100,000 digits make one line far longer than any status file.
    const std::string longDigits(100000, '7');
    struct Case
    {
        const char* name;
        int status;
        std::string body;
    };
    // Bodies whose first line fails to parse, and valid bodies sent with a status other than 200,
    // all end on the error page.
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
    // still announces the version, without a link.
    LocalHttpServer server(200, "\xEF\xBB\xBF" "4.2.0x100");
    // After the mark is removed, "4.2.0x100" parses as hex, build 256, above 234; with the mark
    // left on, the line would not start with a number and would fail as "v4.2.3" does.
    DialogPtr dialog = RunCheckAgainst(server);
    const wxString text = PageText(dialog);
    EXPECT_TRUE(text.Contains("New version 4.2.256 is available.")) << text;
    EXPECT_TRUE(text.Contains(UnusableText)) << text;
    EXPECT_TRUE(CollectLinks(dialog->GetHtmlWindow()).empty());
}

TEST_F(CheckVersionTest, RefusedConnectionShowsTheErrorPage)
{
    // Nothing listens on this port, so the connect is refused at once.
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", LocalHttpServer::ClosedPort());
    DialogPtr dialog = RunCheck();
    EXPECT_TRUE(PageText(dialog).Contains(ErrorText));
    // The client only looks the host up when it "connects"; the refusal comes
    // with the request, which is not retried.
    EXPECT_EQ(dialog->GetConnectAttempts(), 1);
}

TEST_F(CheckVersionTest, UnresolvableHostIsRetriedThenShowsTheErrorPage)
{
    // Names under .invalid never resolve, so each attempt fails at the lookup and is retried, 10
    // ms apart under SetUp, until the limit is reached.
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
    // Runs once the modal loop handles events, by which time ShowModal has run the initialisation
    // and so the check.
    dialog->CallAfter([&] {
        shownPage = dialog->GetHtmlWindow()->ToText();
        wxCommandEvent click(wxEVT_BUTTON, wxID_CLOSE);
        click.SetEventObject(dialog->FindWindow(wxID_CLOSE));
        dialog->FindWindow(wxID_CLOSE)->GetEventHandler()->ProcessEvent(click);
        // Checked straight after the click: the Close handler must end the run itself, not leave
        // it to the guard.
        closedByButton = !dialog->IsModal();
    });
    // Should "Close" fail to end the modal run, end it here rather than hang.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_ABORT);
    });
    // Five seconds; ending with wxID_ABORT turns a hang into a failed expectation below.
    guard.StartOnce(5000);
    const int result = dialog->ShowModal();
    guard.Stop();
    // Shown modally, the dialog is not held by a DialogPtr and is destroyed here.
    dialog->Destroy();

    EXPECT_NE(result, wxID_ABORT);
    EXPECT_TRUE(closedByButton);
    EXPECT_TRUE(shownPage.Contains(NewerTitle)) << shownPage;
    // A single request: showing the dialog ran the check once.
    EXPECT_EQ(server.Requests().size(), 1u);
}

using Piece = LocalHttpServer::Piece;
using std::chrono::milliseconds;

const std::string StatusFile = "4.2.235\nhttp://dl.korvu.example/new.exe\n\n";

// The bytes one at a time, each followed by the pause.
std::vector<Piece> Drip(const std::string& bytes, milliseconds pause)
{
    // Piece's second field repeats the text: 1 here, 60 for the endless header line and 3200 for
    // the 200 MB one.
    std::vector<Piece> pieces;
    for (char c : bytes)
        pieces.push_back(Piece{std::string(1, c), 1, pause});
    return pieces;
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    // Measured on the steady clock, which changes to the system time do not move.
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
        // Port 0 lets the system pick a free port, which getsockname reads back.
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A backlog of 0, and accept is never called, so the fillers' connections occupy the
        // queue.
        listen(m_listen, 0);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        for (int& filler : m_fillers)
        {
            // Non-blocking, so the constructor does not wait on connections that may never
            // complete.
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
        // Only the time-out of each attempt is shortened; the bound on the whole check keeps its
        // default.
        CheckVersion::SetAttemptTimeoutMs(Timeout.count());
    }
};

TEST_F(CheckVersionDeadlineTest, WellFormedAnswersShowTheirPage)
{
    // 384 bytes each: 32 such headers add 12 KiB of filler, plus their names and line ends.
    const std::string filler(12 * 1024 / 32, 'f');
    std::string bigHead = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 32; ++i)
        bigHead += "X-Filler: " + filler + "\r\n";
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    // Replies that must be accepted. In the first, the server waits 5 s after the body, longer
    // than the 1.5 s time-out, so the client has to stop at Content-Length rather than wait for
    // the close. The last reply adds 100,000 bytes after the status file.
    const Case cases[] = {
        {"kept open after its Content-Length",
         {Piece{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(StatusFile.size()) +
                "\r\n\r\n" + StatusFile, 1, milliseconds(5000)}}},
        {"head of 12 KiB", {Piece{bigHead + "\r\n" + StatusFile}}},
        {"the same length twice",
         {Piece{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(StatusFile.size()) +
                "\r\ncontent-length: " + std::to_string(StatusFile.size()) + "\r\n\r\n" +
                StatusFile}}},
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
        // Each reply was read from a single request; none of them made the client try again.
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
        // Waits up to 5 s for the server to record how the one connection ended; clientHungUp
        // means that the client closed it.
        const auto outcomes = server.Outcomes(1, milliseconds(5000));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].clientHungUp);
    }
}

TEST_F(CheckVersionDeadlineTest, ConnectionNeverMadeEndsInTheErrorPageWithinTheTimeOut)
{
    // A connection to the full queue neither succeeds nor fails, so only the client's own time-out
    // can end the wait.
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
    // Each line is 23 bytes: 1000 lines make 23,000 bytes, and sending them 500 times makes 11.5
    // MB.
    for (int i = 0; i < 1000; ++i)
        smallHeaders += "X-Small: 0123456789ab\r\n";
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    // 64 KiB sent 3200 times is about 210 MB.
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
        // Less than 4 MiB went out before the client hung up.
        EXPECT_LT(outcomes[0].sent, 4u * 1024 * 1024);
    }
}

TEST_F(CheckVersionDeadlineTest, CutOrAmbiguousAnswersShowTheErrorPage)
{
    // "4.2.235" cut to "4.2.23" would read as the running version.
    const std::string whole = "4.2.235\nhttp://dl.korvu.example/new.exe\n\n";
    // The whole body is 41 bytes, so this Content-Length never matches the 6 bytes of "4.2.23".
    const std::string length = "Content-Length: " + std::to_string(whole.size()) + "\r\n";
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    const milliseconds settle(300);
    struct Case
    {
        const char* name;
        std::vector<Piece> reply;
    };
    // The fourth field is true only in the reset cases, which wait 300 ms after sending. The two
    // disagreeing lengths read as 41 or 6 bytes, and the check must refuse both readings, since 6
    // bytes would cut the version short.
    const Case cases[] = {
        {"closed before its Content-Length", {Piece{ok + length + "\r\n4.2.23"}}},
        {"reset without a length", {Piece{ok + "\r\n4.2.23", 1, settle, true}}},
        {"reset before its Content-Length", {Piece{ok + length + "\r\n4.2.23", 1, settle, true}}},
        {"two lengths that disagree",
         {Piece{ok + length + "Content-Length: 6\r\n\r\n" + whole}}},
        {"length that is no number", {Piece{ok + "Content-Length: 6x\r\n\r\n" + whole}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.reply);
        DialogPtr dialog = RunCheckAgainst(server);
        EXPECT_TRUE(PageText(dialog).Contains(ErrorText)) << PageText(dialog);
    }
}

// Lookups that a test holds back: each one waits until it is released or
// its time is up, then fails. The state outlives the test, since a lookup
// given up on may still be running after the check.
class HeldResolver
{
public:
    // The resolver captures the shared state by value, so a lookup still waiting after the
    // HeldResolver is gone keeps that state alive.
    explicit HeldResolver(milliseconds hold) : m_state(std::make_shared<State>())
    {
        auto state = m_state;
        HostLookup::SetResolverForTesting([state, hold](const std::string&, in_addr&) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->running;
            // Waits until released or until hold has passed, then reports failure either way.
            state->changed.wait_for(lock, hold, [&] { return state->released; });
            --state->running;
            state->changed.notify_all();
            return false;
        });
    }
    ~HeldResolver()
    {
        // Unhooked first, so that no new lookup starts on the held resolver while the running ones
        // are released.
        HostLookup::SetResolverForTesting(nullptr);
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
        // Waits up to 5 s for every running lookup to leave, so that the next case starts with
        // none held.
        m_state->changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_state->running == 0; });
    }
    HeldResolver(const HeldResolver&) = delete;
    HeldResolver& operator=(const HeldResolver&) = delete;

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int running = 0;
    };
    std::shared_ptr<State> m_state;
};

TEST_F(CheckVersionTest, LookupsCountAgainstTheBoundOfTheWholeCheck)
{
    // Shortened: 2 s for an attempt, 3 s for the whole check.
    CheckVersion::SetAttemptTimeoutMs(2000);
    CheckVersion::SetCheckTimeoutMs(3000);
    LocalHttpServer server(200, StatusFile);
    WebAddresses::SetUpdateServerForTesting("update.quorchart-test.example", server.Port());
    struct Case
    {
        const char* name;
        milliseconds hold;
    };
    // A resolver that never answers (here: not for a minute), and one that
    // fails just before each attempt's time-out: three of those would take
    // 5.4 s.
    const Case cases[] = {{"never answers", milliseconds(60000)},
                          {"fails late", milliseconds(1800)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new resolver for each case; its destructor releases the lookups that the check gave up
        // on.
        HeldResolver resolver(c.hold);
        const auto start = std::chrono::steady_clock::now();
        DialogPtr dialog = RunCheck();
        const long long took = MsSince(start);
        EXPECT_TRUE(PageText(dialog).Contains(ErrorText)) << PageText(dialog);
        // The 3 s bound of the check plus 1.2 s of slack: the lookup that never answers must be
        // abandoned, and three late failures at 1.8 s each (5.4 s) must not all run.
        EXPECT_LT(took, 3000 + 1200);
        EXPECT_GE(dialog->GetConnectAttempts(), 1);
    }
    // No lookup succeeded, so the server was never contacted.
    EXPECT_TRUE(server.Requests().empty());
}

// Holds every descriptor up to one above FD_SETSIZE, the soft limit raised
// for it; all closed and the limit put back when it goes.
class HighDescriptors
{
public:
    HighDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit raised = m_saved;
        // Raised to 1200, or to the hard limit when that is lower, unless the limit is already
        // unlimited or at least 1200.
        if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < 1200)
            raised.rlim_cur = std::min<rlim_t>(1200, raised.rlim_max);
        setrlimit(RLIMIT_NOFILE, &raised);
        // open returns the lowest free descriptor, so once one above FD_SETSIZE is handed out,
        // every lower one is held and any socket the check opens gets a higher number.
        while (m_fds.empty() || m_fds.back() <= FD_SETSIZE)
        {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            // Reaching the limit stops the loop; AllLowInUse then reports false and the test stops
            // at its ASSERT.
            if (fd < 0)
                break;
            m_fds.push_back(fd);
        }
    }
    ~HighDescriptors()
    {
        for (int fd : m_fds)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    HighDescriptors(const HighDescriptors&) = delete;
    HighDescriptors& operator=(const HighDescriptors&) = delete;

    // The lowest descriptor still free is above FD_SETSIZE.
    bool AllLowInUse() const { return !m_fds.empty() && m_fds.back() > FD_SETSIZE; }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

TEST_F(CheckVersionTest, CheckWorksWithDescriptorsAboveFdSetSize)
{
    LocalHttpServer server(200, StatusFile);
    HighDescriptors descriptors;
    ASSERT_TRUE(descriptors.AllLowInUse());
    // With every low descriptor taken, the check's socket is numbered beyond what an fd_set can
    // hold.
    DialogPtr dialog = RunCheckAgainst(server);
    EXPECT_TRUE(PageText(dialog).Contains("New version 4.2.235 is available."))
        << PageText(dialog);
}

TEST_F(CheckVersionTest, HostileMarkupOnLine3ShowsItsPage)
{
    // Markup that crashed the toolkit's HTML engine, froze it for minutes or
    // grew it to gigabytes, and some that is merely not ours to show.
    std::string deepLists;
    for (int i = 0; i < 30; ++i)
        deepLists += "<ul><li>";
    std::string deepBold;
    for (int i = 0; i < 10000; ++i)
        deepBold += "<b>";
    std::string fullOfTables;
    // Repeats the cell until the text reaches 60 KiB.
    while (fullOfTables.size() < 60 * 1024)
        fullOfTables += "<table><tr><td colspan=100000 rowspan=100000><ol><li><i>t";
    struct Case
    {
        const char* name;
        std::string line3;
        const char* shown;
    };
    // shown is text that must appear; for the cut-off tag and the script, the markup itself comes
    // out as plain text.
    const Case cases[] = {
        {"huge colspan", "<table><tr><td colspan=2000000000>wide</td></tr></table>", "wide"},
        {"lists 30 deep", deepLists + "deep", "deep"},
        {"huge colspan and rowspan",
         "<table><tr><td colspan=100000 rowspan=100000>big</td></tr></table>", "big"},
        {"60 KiB of tables and lists", fullOfTables, "ttt"},
        {"bold 10000 deep", deepBold + "x", "x"},
        {"cut-off tag", "<b>note</b> <a href=\"http://x.example/",
         "note <a href=\"http://x.example/"},
        {"script", "<script>document.write('x')</script>", "document.write('x')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(200, "4.2.235\nhttp://dl.korvu.example/new.exe\n" + c.line3 + "\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
        EXPECT_TRUE(text.Contains(c.shown)) << text;
        // Only the download link counts; the cut-off tag does not become a link.
        EXPECT_EQ(CollectLinks(dialog->GetHtmlWindow()).size(), 1u);
    }
}

// How many times the test picture, 37 by 23, is shown.
long ShownPictures(wxHtmlWindow* window)
{
    // The test picture's size, 37 by 23, tells it apart from the placeholder shown for an image
    // that was not opened.
    const auto sizes = CollectImageSizes(window);
    return std::count(sizes.begin(), sizes.end(), wxSize(37, 23));
}

TEST_F(CheckVersionTest, PageFetchesAndReadsNothingByItself)
{
    ScratchFolder folder("check-version-images");
    const std::string picture = folder.path + "/picture.png";
    wxImage image(37, 23);
    ASSERT_TRUE(image.SaveFile(picture, wxBITMAP_TYPE_PNG));
    // It answers with 1000 bytes that are no image; only whether a request arrived is checked.
    LocalHttpServer imageServer(200, std::string(1000, 'i'));
    const std::string remote =
        "http://127.0.0.1:" + std::to_string(imageServer.Port()) + "/picture.png";
    // An image, an iframe and a stylesheet link all reach the remote address, and a file URL and a
    // bare path both reach the local picture.
    const std::string markup = "<img src=\"" + remote + "\"><img src=\"file://" + picture +
                               "\"><img src=\"" + picture + "\">" + "<iframe src=\"" + remote +
                               "\"></iframe><link rel=stylesheet href=\"" + remote + "\">end";

    // Through the whole check, line 3 as the server sends it.
    {
        LocalHttpServer server(200, "4.2.235\nhttp://dl.korvu.example/new.exe\n" + markup + "\n");
        DialogPtr dialog = RunCheckAgainst(server);
        EXPECT_TRUE(PageText(dialog).Contains("end")) << PageText(dialog);
        EXPECT_EQ(ShownPictures(dialog->GetHtmlWindow()), 0);
    }
    // The window itself, given the same markup unfiltered; beside it one
    // whose pages are not from the network, which shows the local images.
    wxFrame frame(nullptr, wxID_ANY, "images");
    auto* fromNetwork = new HtmlWindow(&frame);
    // Marked as coming from the network, this window itself must load no image, local or remote.
    fromNetwork->SetFromNetwork(true);
    fromNetwork->SetPage(markup);
    auto* local = new HtmlWindow(&frame);
    local->SetPage("<img src=\"file://" + picture + "\">");
    EXPECT_TRUE(fromNetwork->ToText().Contains("end"));
    // (An image not opened shows as the toolkit's placeholder.)
    EXPECT_EQ(ShownPictures(fromNetwork), 0);
    // The local window loads the same file once, so the zero above comes from the network marking
    // and not from a bad path.
    EXPECT_EQ(ShownPictures(local), 1);
    EXPECT_TRUE(imageServer.Requests().empty());
}

TEST_F(CheckVersionTest, OnlyClickedWebLinksAreFollowedAndInTheBrowser)
{
    ScratchFolder folder("check-version-links");
    const std::string secret = folder.path + "/secret.html";
    std::ofstream(secret) << "<p>local secret</p>";
    std::vector<wxString> launched;
    // Replaces the browser with a recorder, so clicks are counted and nothing is opened.
    HtmlWindow::SetBrowserLauncher([&](const wxString& url, int) {
        launched.push_back(url);
        return true;
    });
    // A link the window would follow itself raises the toolkit's link event
    // first; caught there, it is counted and goes no further.
    std::vector<wxString> followedInside;
    const auto countFollowed = [&](wxHtmlLinkEvent& event) {
        followedInside.push_back(event.GetLinkInfo().GetHref());
    };
    struct Case
    {
        std::string address;
        bool toBrowser;
        // How the target is written in markup, when not as it is.
        std::string inMarkup;
    };
    // toBrowser holds only for http and https, in any letter case. inMarkup writes & as &amp; and
    // writes the control characters as numeric references.
    const Case cases[] = {
        {"http://dl.korvu.example/new.exe", true, ""},
        {"HTTP://dl.korvu.example/caps.exe", true, ""},
        {"Https://dl.korvu.example/secure.exe", true, ""},
        {"file://" + secret, false, ""},
        {secret, false, ""},
        {"mailto:help@korvu.example", false, ""},
        {"http://dl.korvu.example/\x1b]2;x\x07", false, "http://dl.korvu.example/&#27;]2;x&#7;"},
        {"http://dl.korvu.example/a b", false, ""},
        {"https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&b=%20#notes", true,
         "https://example.org:8443/dl/~quor/v4.2.235.zip?a=1&amp;b=%20#notes"},
        {"http://good.example@evil.example/dl", false, ""},
        {"http://:80/x", false, ""},
        {"http://dl.korvu.example/new\xC2\xAD.exe", false, ""},
        {"http://dl.korvu.example/new.exe\xF3\xA0\x81\x81", false, ""},
    };

    // Through the whole check, the target as the server's line 2: only web
    // addresses become links at all.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        launched.clear();
        followedInside.clear();
        LocalHttpServer server(200, "4.2.235\n" + c.address + "\n\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString before = PageText(dialog);
        // Laid out, nothing was followed yet.
        EXPECT_TRUE(launched.empty());
        dialog->GetHtmlWindow()->Bind(wxEVT_HTML_LINK_CLICKED, countFollowed);
        // ClickLink reports whether the link was found; through the check only web addresses
        // become links, so it is false for the rest.
        EXPECT_EQ(ClickLink(dialog->GetHtmlWindow(), wxString::FromUTF8(c.address)), c.toBrowser);
        EXPECT_EQ(launched, c.toBrowser ? std::vector<wxString>{wxString::FromUTF8(c.address)}
                                        : std::vector<wxString>{});
        EXPECT_TRUE(followedInside.empty());
        // The page text is unchanged, so the window did not navigate.
        EXPECT_EQ(PageText(dialog), before);
    }

    // The window itself, given the links unchecked, sends only the web
    // addresses to the browser and follows none.
    wxFrame frame(nullptr, wxID_ANY, "links");
    auto* window = new HtmlWindow(&frame);
    window->SetFromNetwork(true);
    wxString markup;
    for (const Case& c : cases)
        markup += "<p><a href=\"" +
                  wxString::FromUTF8(c.inMarkup.empty() ? c.address : c.inMarkup) + "\">" +
                  wxString::FromUTF8(c.address) + "</a></p>";
    window->SetPage(markup);
    window->Bind(wxEVT_HTML_LINK_CLICKED, countFollowed);
    const wxString before = window->ToText();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        launched.clear();
        followedInside.clear();
        // In the unchecked markup every link exists, so each must be found; the window decides at
        // the click.
        ASSERT_TRUE(ClickLink(window, wxString::FromUTF8(c.address)));
        EXPECT_EQ(launched, c.toBrowser ? std::vector<wxString>{wxString::FromUTF8(c.address)}
                                        : std::vector<wxString>{});
        EXPECT_TRUE(followedInside.empty());
        EXPECT_EQ(window->ToText(), before);
    }
    HtmlWindow::SetBrowserLauncher(nullptr);
}

TEST_F(CheckVersionTest, LinksLeadToTheHostThatTheyName)
{
    std::vector<wxString> launched;
    HtmlWindow::SetBrowserLauncher([&](const wxString& url, int) {
        launched.push_back(url);
        return true;
    });
    // The toolkit's launcher comes back however the test ends.
    struct LauncherReset
    {
        ~LauncherReset() { HtmlWindow::SetBrowserLauncher(nullptr); }
    } launcherReset;
    struct Case
    {
        std::string name;
        wxString address;
        bool link;
    };
    std::vector<Case> cases;
    for (const NamedCharacter& c : HostLookAlikes)
        cases.push_back({c.name, wxString::FromUTF8(LookAlikeHost(c.code)), false});
    for (const NamedAddress& a : AddressesThatStayLinks())
        cases.push_back({a.name, wxString::FromUTF8(a.address), true});
    // A link of markup, as the server would write it.
    const auto linkTo = [](const wxString& address, const wxString& text) {
        wxString target = address;
        // & is escaped so that the query strings come through intact when the markup is parsed.
        target.Replace("&", "&amp;");
        return "<a href=\"" + target + "\">" + text + "</a>";
    };

    // Through the whole check: the address as line 2, and as a link of
    // line 3 too; a link that stays is opened as sent.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        launched.clear();
        const wxString line3 = "<p>Notes are " + linkTo(c.address, "here") + ".</p>";
        LocalHttpServer server(200, "4.2.235\n" + c.address.utf8_string() + "\n" +
                                        line3.utf8_string() + "\n");
        DialogPtr dialog = RunCheckAgainst(server);
        const wxString text = PageText(dialog);
        EXPECT_TRUE(text.Contains("New version 4.2.235 is available.")) << text;
        EXPECT_TRUE(text.Contains("Notes are here.")) << text;
        EXPECT_EQ(text.Contains(ClickText), c.link) << text;
        EXPECT_EQ(text.Contains(UnusableText), !c.link) << text;
        const auto links = CollectLinks(dialog->GetHtmlWindow());
        if (!c.link)
        {
            EXPECT_TRUE(links.empty()) << text;
            continue;
        }
        EXPECT_EQ(links.size(), 2u) << text;
        if (links.size() != 2)
            continue;
        EXPECT_EQ(links[0].href, c.address);
        EXPECT_EQ(links[0].text, c.address);
        EXPECT_EQ(links[1].href, c.address);
        EXPECT_TRUE(ClickLink(dialog->GetHtmlWindow(), c.address));
        // One click, one launch, with the address exactly as sent.
        EXPECT_EQ(launched, std::vector<wxString>{c.address});
    }

    // At the click: the window, given the links unchecked, opens only those
    // whose host is a name, and as they were sent.
    wxFrame frame(nullptr, wxID_ANY, "hosts");
    auto* window = new HtmlWindow(&frame);
    window->SetFromNetwork(true);
    wxString markup;
    for (const Case& c : cases)
        markup += "<p>" + linkTo(c.address, "link") + "</p>";
    window->SetPage(markup);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        launched.clear();
        // Every link exists in the unchecked markup; whether a click launches the browser depends
        // only on the host.
        EXPECT_TRUE(ClickLink(window, c.address));
        EXPECT_EQ(launched, c.link ? std::vector<wxString>{c.address} : std::vector<wxString>{});
    }
}

TEST_F(CheckVersionTest, EscapeClosesTheShownDialog)
{
    LocalHttpServer server(200, StatusFile);
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", server.Port());
    auto* dialog = new CheckVersion(nullptr);
    bool keyReachedTheDialog = false;
    dialog->CallAfter([&] {
        wxWindow* focus = wxWindow::FindFocus();
        wxWindow* target = focus ? focus : dialog->GetHtmlWindow();
        // The key goes to the focused window when there is one, and that window must belong to
        // this dialog for the test to mean anything.
        keyReachedTheDialog = wxGetTopLevelParent(target) == dialog;
        // A char hook event travels from the target up to its top-level window, where the dialog
        // acts on Escape.
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(target);
        target->ProcessWindowEvent(key);
    });
    // Should Escape fail to end the modal run, end it here rather than hang.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_ABORT);
    });
    guard.StartOnce(3000);
    const int result = dialog->ShowModal();
    guard.Stop();
    dialog->Destroy();
    EXPECT_TRUE(keyReachedTheDialog);
    EXPECT_NE(result, wxID_ABORT);
}

TEST(CheckVersionParse, ReadsNumbersAsCDoesWithoutOverflow)
{
    struct Case
    {
        const char* line;
        bool ok;
        int major, minor, build;
    };
    // Each number follows C's rules: 0x means hex, and a leading 0 means octal, which stops at 8
    // or 9. Blanks and a sign may come before a number but not before a dot, text may follow the
    // third number, and values outside int fail.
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
        // Set to -7 so that a passing parse must overwrite each part.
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
    // Against the running 4.2.234, the major part decides first, then the minor part, then the
    // build.
    EXPECT_TRUE(CheckVersion::IsNewerVersion(5, 0, 0));
    EXPECT_TRUE(CheckVersion::IsNewerVersion(4, 3, 0));
    EXPECT_TRUE(CheckVersion::IsNewerVersion(4, 2, 235));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(4, 2, 234));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(4, 1, 999));
    EXPECT_FALSE(CheckVersion::IsNewerVersion(3, 9, 999));
    // The smallest major part is older, whatever follows it.
    EXPECT_FALSE(CheckVersion::IsNewerVersion(INT_MIN, INT_MAX, INT_MAX));
}
}
