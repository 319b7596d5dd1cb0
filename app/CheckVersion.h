#pragma once

#include <wx/dialog.h>
#include <wx/intl.h>

class HtmlWindow;

// Asks the maker's update server for the newest version of the program and
// shows the answer as a small HTML page. The exchange runs on the GUI thread
// while the dialog is being initialised, before it is first shown; only the
// host lookup runs in a thread of its own, so that it too ends in time.
class CheckVersion : public wxDialog
{
public:
    static constexpr wxWindowID DialogId = 10000;
    static constexpr wxWindowID HtmlWindowId = 10003;
    static constexpr long DialogStyle = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL;
    // Connection attempts before the error page is shown.
    static constexpr int MaxConnectAttempts = 3;
    // One attempt, host lookup included, and the whole check with its
    // retries and pauses, at most.
    static constexpr unsigned long AttemptTimeoutMs = 10000;
    static constexpr unsigned long CheckTimeoutMs = 15000;

    CheckVersion();
    CheckVersion(wxWindow* parent, wxWindowID id = DialogId,
                 const wxString& caption = wxGetTranslation("Version Check"),
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(450, 300),
                 long style = DialogStyle);

    bool Create(wxWindow* parent, wxWindowID id = DialogId,
                const wxString& caption = wxGetTranslation("Version Check"),
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(450, 300),
                long style = DialogStyle);
    void Init();
    void CreateControls();

    // True when (major, minor, build) is later than the running program.
    static bool IsNewerVersion(int major, int minor, int build);

    // Reads "major.minor.build" as C's "%i.%i.%i" would (decimal, "0x" hex
    // or leading-zero octal, blanks before each number, anything after the
    // third ignored), but refuses numbers that do not fit an int instead of
    // overflowing.
    static bool ParseVersion(const wxString& line, int& major, int& minor, int& build);

    // The pages the dialog shows. A newer version's page links to the
    // download address only when it is one plain web address
    // (HtmlSanitiser::WebAddress); otherwise it says that the address could
    // not be used.
    static wxString NewVersionPage(int major, int minor, int build, const wxString& address,
                                   const wxString& extraHtml);
    static wxString LatestVersionPage();
    static wxString ErrorPage();

    HtmlWindow* GetHtmlWindow() const { return m_htmlWindow; }
    // How many times the last check tried to reach the server.
    int GetConnectAttempts() const { return m_connectAttempts; }

    // Only the tests shorten the pause between connection attempts (2
    // seconds), the time-out of one attempt and that of the whole check.
    static void SetRetryPauseMs(unsigned long ms);
    static void SetAttemptTimeoutMs(unsigned long ms);
    static void SetCheckTimeoutMs(unsigned long ms);

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // The whole exchange with the server; returns the page to show.
    wxString AskServer();

    HtmlWindow* m_htmlWindow;
    int m_connectAttempts;

    wxDECLARE_DYNAMIC_CLASS(CheckVersion);
    wxDECLARE_EVENT_TABLE();
};
