/*
 * Subclasses the toolkit's HTML window so that web links go to the default browser. For pages
 * marked as coming from the network, no URL is loaded while a page is laid out, and only links
 * that WebAddress accepts are opened.
 */
#include "HtmlWindow.h"

#include "HtmlSanitiser.h"

#include <wx/filesys.h>
#include <wx/utils.h>

namespace
{
HtmlWindow::BrowserLauncher& Launcher()
{
    // This is built on first use and stays empty until a test sets a launcher, so the toolkit's
    // own launcher is used by default.
    static HtmlWindow::BrowserLauncher launcher;
    return launcher;
}
}

HtmlWindow::HtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const wxString& name)
    : wxHtmlWindow(parent, id, pos, size, style, name)
{
}

void HtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link)
{
    const wxString href = link.GetHref();
    // The trimmed address that WebAddress returns is what opens; a link it refuses does nothing,
    // not even navigation inside the window.
    if (m_fromNetwork)
    {
        // The same check as the page's links had to pass, in case a page
        // from the network reached the window without it.
        const wxString address = HtmlSanitiser::WebAddress(href);
        if (!address.empty())
            OpenInBrowser(address);
        return;
    }
    if (href.StartsWith("http://"))
    {
        OpenInBrowser(href);
        return;
    }
    wxHtmlWindow::OnLinkClicked(link);
}

wxHtmlOpeningStatus HtmlWindow::OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                             wxString* redirect) const
{
    // Blocking here refuses images, frames and style sheets alike.
    if (m_fromNetwork)
        return wxHTML_BLOCK;
    return wxHtmlWindow::OnOpeningURL(type, url, redirect);
}

bool HtmlWindow::OpenInBrowser(const wxString& url)
{
    return Launcher() ? Launcher()(url, 0) : wxLaunchDefaultBrowser(url, 0);
}

void HtmlWindow::SetBasePath(const wxString& folder)
{
    // The true marks the argument as a folder rather than a file inside one.
    m_FS->ChangePathTo(folder, true);
}

void HtmlWindow::SetBrowserLauncher(BrowserLauncher launcher)
{
    Launcher() = std::move(launcher);
}
