#pragma once

#include <wx/html/htmlwin.h>

#include <functional>

// The toolkit's HTML window, except that links to web addresses open in the
// user's default browser instead of inside the window. Used by the start page
// and by the version check.
class HtmlWindow : public wxHtmlWindow
{
public:
    HtmlWindow(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxHW_DEFAULT_STYLE,
               const wxString& name = "htmlWindow");

    // "http://" links (scheme in lower case only) go to the browser and the
    // window keeps its page; every other link is followed inside the window.
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;

    // Relative links and images of pages shown with SetPage resolve against
    // this folder.
    void SetBasePath(const wxString& folder);

    // Opens a web address in the default browser (wxLaunchDefaultBrowser,
    // flags 0); the main frame's web commands use it too.
    static bool OpenInBrowser(const wxString& url);

    // Tests replace the browser with a function of their own, so that no
    // browser starts; an empty function puts the toolkit's launcher back.
    using BrowserLauncher = std::function<bool(const wxString& url, int flags)>;
    static void SetBrowserLauncher(BrowserLauncher launcher);
};
