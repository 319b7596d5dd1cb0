#include "CheckVersion.h"

#include "BoundedHttpGet.h"
#include "HtmlWindow.h"
#include "ProgramVersion.h"
#include "WebAddresses.h"

#include <wx/button.h>
#include <wx/convauto.h>
#include <wx/sckaddr.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <chrono>
#include <climits>
#include <vector>

namespace
{
// The status file is three short lines; anything much longer is not one.
constexpr std::size_t MaxReplyBytes = 64 * 1024;

unsigned long g_retryPauseMs = 2000;
unsigned long g_attemptTimeoutMs = 10000;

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

wxString CheckVersion::EscapeHtml(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text)
    {
        switch (c.GetValue())
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

wxString CheckVersion::NewVersionPage(int major, int minor, int build, const wxString& address,
                                      const wxString& extraHtml)
{
    // The address comes from the network: escaped, it can neither leave the
    // attribute nor add markup. The extra HTML is meant to be markup.
    const wxString safeAddress = EscapeHtml(address);
    return wxString::Format(_("<h3>New Version Available</h3><p>New version %d.%d.%d is available."
                              "</p><p>Please click the following link to download the new version."
                              "</p><p><a href=\"%s\">%s</a></p>%s"),
                            major, minor, build, safeAddress, safeAddress, extraHtml);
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

void CheckVersion::OnInitDialog(wxInitDialogEvent&)
{
    m_htmlWindow->SetPage(AskServer());
}

wxString CheckVersion::AskServer()
{
    // Only finding the host is retried; once it is found, one exchange runs
    // under one time-out as a whole, so a slow or endless answer cannot hold
    // the window longer than that.
    wxIPV4address server;
    bool found = false;
    m_connectAttempts = 0;
    for (int attempt = 1; attempt <= MaxConnectAttempts && !found; ++attempt)
    {
        ++m_connectAttempts;
        found = server.Hostname(WebAddresses::UpdateServerHost());
        if (!found && attempt < MaxConnectAttempts)
            wxMilliSleep(g_retryPauseMs);
    }
    if (!found)
        return ErrorPage();
    const unsigned short port = WebAddresses::UpdateServerPort();
    server.Service(port != 0 ? port : 80);

    BoundedHttpGet request(std::chrono::milliseconds(g_attemptTimeoutMs), MaxReplyBytes);
    request.AddHeader("Content-type", "text/html; charset=utf-8");
    if (!request.Get(server, WebAddresses::StatusPath))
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

void CheckVersion::OnClose(wxCommandEvent&)
{
    Close();
}
