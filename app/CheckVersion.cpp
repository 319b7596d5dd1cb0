#include "CheckVersion.h"

#include "BoundedHttpGet.h"
#include "HostLookup.h"
#include "HtmlSanitiser.h"
#include "HtmlWindow.h"
#include "ProgramVersion.h"
#include "WebAddresses.h"

#include <wx/button.h>
#include <wx/convauto.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace
{
// The status file is three short lines; anything much longer is not one.
constexpr std::size_t MaxReplyBytes = 64 * 1024;

unsigned long g_retryPauseMs = 2000;
unsigned long g_attemptTimeoutMs = CheckVersion::AttemptTimeoutMs;
unsigned long g_checkTimeoutMs = CheckVersion::CheckTimeoutMs;

bool IsCSpace(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(wxUniChar c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c.GetValue() - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c.GetValue() - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c.GetValue() - 'A' + 10);
    return 99;
}

// One "%i" conversion at pos: blanks, a sign, then a decimal, "0x" hex or
// leading-zero octal number. False when there is no number or it does not
// fit an int.
bool ReadCInt(const wxString& s, std::size_t& pos, int& value)
{
    const std::size_t n = s.length();
    while (pos < n && IsCSpace(s[pos]))
        ++pos;
    bool negative = false;
    if (pos < n && (s[pos] == '+' || s[pos] == '-'))
        negative = s[pos++] == '-';

    int base = 10;
    if (pos < n && s[pos] == '0')
    {
        base = 8;
        if (pos + 2 < n && (s[pos + 1] == 'x' || s[pos + 1] == 'X') &&
            DigitValue(s[pos + 2]) < 16)
        {
            base = 16;
            pos += 2;
        }
    }

    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    std::size_t digits = 0;
    while (pos < n && DigitValue(s[pos]) < base)
    {
        magnitude = magnitude * base + DigitValue(s[pos]);
        if (magnitude > limit)
            return false;
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// Splits the decoded body into its first three lines (LF or CR LF); missing
// lines are empty.
void SplitLines(const wxString& text, wxString lines[3])
{
    std::size_t start = 0;
    for (int i = 0; i < 3 && start <= text.length(); ++i)
    {
        std::size_t end = text.find('\n', start);
        if (end == wxString::npos)
            end = text.length();
        wxString line = text.substr(start, end - start);
        if (line.EndsWith("\r"))
            line.RemoveLast();
        lines[i] = line;
        start = end + 1;
    }
}
}

wxIMPLEMENT_DYNAMIC_CLASS(CheckVersion, wxDialog);

wxBEGIN_EVENT_TABLE(CheckVersion, wxDialog)
    EVT_INIT_DIALOG(CheckVersion::OnInitDialog)
    EVT_BUTTON(wxID_CLOSE, CheckVersion::OnClose)
    EVT_CHAR_HOOK(CheckVersion::OnCharHook)
wxEND_EVENT_TABLE()

CheckVersion::CheckVersion()
{
    Init();
}

CheckVersion::CheckVersion(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

bool CheckVersion::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& pos, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH | wxCENTRE_ON_SCREEN);
    return true;
}

void CheckVersion::Init()
{
    m_htmlWindow = nullptr;
    m_connectAttempts = 0;
}

void CheckVersion::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    m_htmlWindow = new HtmlWindow(this, HtmlWindowId, wxDefaultPosition, wxSize(450, 150),
                                  wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL,
                                  "htmlWindow");
    // Its pages come from the network: it opens nothing by itself and
    // follows no link inside itself.
    m_htmlWindow->SetFromNetwork(true);
    m_htmlWindow->SetPage(wxGetTranslation("<p>Checking for updates...</p>"));
    top->Add(m_htmlWindow, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT, 0);
    auto* close = new wxButton(this, wxID_CLOSE, wxGetTranslation("&Close"), wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(close, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

bool CheckVersion::IsNewerVersion(int major, int minor, int build)
{
    if (major != ProgramVersion::Major)
        return major > ProgramVersion::Major;
    if (minor != ProgramVersion::Minor)
        return minor > ProgramVersion::Minor;
    return build > ProgramVersion::Build;
}

bool CheckVersion::ParseVersion(const wxString& line, int& major, int& minor, int& build)
{
    int parts[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            if (pos >= line.length() || line[pos] != '.')
                return false;
            ++pos;
        }
        if (!ReadCInt(line, pos, parts[i]))
            return false;
    }
    major = parts[0];
    minor = parts[1];
    build = parts[2];
    return true;
}

wxString CheckVersion::NewVersionPage(int major, int minor, int build, const wxString& address,
                                      const wxString& extraHtml)
{
    // Both come from the network. The address becomes the link only when it
    // is one plain web address: anything else could start something other
    // than the browser, hand control characters to its command line or, as
    // a link of thousands of words, make the HTML engine eat the machine's
    // memory. Escaped, it can neither leave the attribute nor add markup.
    // The extra HTML keeps only the simple formatting that the HTML window
    // lays out safely and quickly.
    const wxString webAddress = HtmlSanitiser::WebAddress(address);
    const wxString extra = HtmlSanitiser::Clean(extraHtml);
    if (webAddress.empty())
        return wxString::Format(_("<h3>New Version Available</h3><p>New version %d.%d.%d is "
                                  "available.</p><p>The download address that the update server "
                                  "sent could not be used, so no download link is shown.</p>%s"),
                                major, minor, build, extra);
    const wxString safeAddress = HtmlSanitiser::Escape(webAddress);
    return wxString::Format(_("<h3>New Version Available</h3><p>New version %d.%d.%d is available."
                              "</p><p>Please click the following link to download the new version."
                              "</p><p><a href=\"%s\">%s</a></p>%s"),
                            major, minor, build, safeAddress, safeAddress, extra);
}

wxString CheckVersion::LatestVersionPage()
{
    return wxString::Format(_("<h3>Running Latest Version</h3><p>QuorChart version %d.%d.%d is the "
                              "latest version.</p><p>Please check again in the future.</p>"),
                            ProgramVersion::Major, ProgramVersion::Minor, ProgramVersion::Build);
}

wxString CheckVersion::ErrorPage()
{
    return _("<h3>Update Status</h3><p>Sorry, unable to check status. Please try again later.</p>");
}

void CheckVersion::SetRetryPauseMs(unsigned long ms)
{
    g_retryPauseMs = ms;
}

void CheckVersion::SetAttemptTimeoutMs(unsigned long ms)
{
    g_attemptTimeoutMs = ms;
}

void CheckVersion::SetCheckTimeoutMs(unsigned long ms)
{
    g_checkTimeoutMs = ms;
}

void CheckVersion::OnInitDialog(wxInitDialogEvent&)
{
    m_htmlWindow->SetPage(AskServer());
}

wxString CheckVersion::AskServer()
{
    // Only finding the host is retried; once it is found, one exchange runs
    // to its attempt's deadline, so a slow or endless answer cannot hold the
    // window longer than that. Every attempt, the lookup included, and every
    // pause fit in one bound for the whole check, whatever the resolver does.
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const Clock::time_point checkEnd = Clock::now() + milliseconds(g_checkTimeoutMs);
    const wxString host = WebAddresses::UpdateServerHost();
    in_addr address{};
    bool found = false;
    Clock::time_point attemptEnd;
    m_connectAttempts = 0;
    while (!found && m_connectAttempts < MaxConnectAttempts && Clock::now() < checkEnd)
    {
        if (m_connectAttempts > 0)
            std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(g_retryPauseMs),
                                                                  checkEnd - Clock::now()));
        ++m_connectAttempts;
        attemptEnd = std::min(Clock::now() + milliseconds(g_attemptTimeoutMs), checkEnd);
        found = HostLookup::Find(host, attemptEnd, address);
    }
    if (!found)
        return ErrorPage();
    const unsigned short port = WebAddresses::UpdateServerPort();

    BoundedHttpGet request(MaxReplyBytes);
    request.AddHeader("Content-type", "text/html; charset=utf-8");
    if (!request.Get(address, port != 0 ? port : 80, host, WebAddresses::StatusPath, attemptEnd))
        return ErrorPage();

    const std::vector<char>& body = request.GetBody();
    wxConvAuto conv;
    const wxString text = body.empty() ? wxString() : wxString(body.data(), conv, body.size());
    wxString lines[3];
    SplitLines(text, lines);
    int major = 0, minor = 0, build = 0;
    if (!ParseVersion(lines[0], major, minor, build))
        return ErrorPage();
    if (!IsNewerVersion(major, minor, build))
        return LatestVersionPage();
    return NewVersionPage(major, minor, build, lines[1], lines[2]);
}

void CheckVersion::OnCharHook(wxKeyEvent& event)
{
    // Escape presses the only button, as it would a Cancel button. (Making
    // Close the escape button would turn Close() into a click on itself.)
    if (IsEscapeKey(event) && EmulateButtonClickIfPresent(wxID_CLOSE))
        return;
    event.Skip();
}

void CheckVersion::OnClose(wxCommandEvent&)
{
    Close();
}
