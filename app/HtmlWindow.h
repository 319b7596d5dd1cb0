#pragma once

#include <wx/html/htmlwin.h>

#include <functional>

// The toolkit's HTML window, except that links to web addresses open in the
// user's default browser instead of inside the window. Used by the start page
// and by the version check. A window whose pages come from the network opens
// nothing by itself and follows no link inside itself.
class HtmlWindow : public wxHtmlWindow
{
public:
    HtmlWindow(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxHW_DEFAULT_STYLE,
               const wxString& name = "htmlWindow");

    // "http://" links (scheme in lower case only) go to the browser and the
    // window keeps its page; every other link is followed inside the window.
    // With pages from the network, links that are one plain http or https
    // address (HtmlSanitiser::WebAddress) go to the browser and every other
    // link is left alone.
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;

    // With pages from the network, no image, frame, style sheet or any
    // other URL is opened while a page is laid out, from the web or from a
    // local file.
    wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                     wxString* redirect) const override;

    // Marks the pages shown as coming from the network (false by default).
    void SetFromNetwork(bool fromNetwork) { m_fromNetwork = fromNetwork; }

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

private:
    bool m_fromNetwork = false;
};
