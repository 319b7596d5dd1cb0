#pragma once

// Looks inside a laid-out wxHtmlWindow: its links (target and shown text),
// its images, and clicks on a link the way a mouse button release does.

#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>

#include <functional>
#include <string>
#include <vector>

struct HtmlLink
{
    wxString href;
    wxString text;
    const wxHtmlCell* firstCell = nullptr;
};

inline void ForEachLeafCell(const wxHtmlCell* cell, const std::function<void(const wxHtmlCell*)>& fn)
{
    for (; cell; cell = cell->GetNext())
    {
        if (auto* container = dynamic_cast<const wxHtmlContainerCell*>(cell))
            ForEachLeafCell(container->GetFirstChild(), fn);
        else
            fn(cell);
    }
}

// Consecutive cells with the same link target make one link.
inline std::vector<HtmlLink> CollectLinks(wxHtmlWindow* window)
{
    std::vector<HtmlLink> links;
    const wxHtmlCell* previousLinkCell = nullptr;
    ForEachLeafCell(window->GetInternalRepresentation(), [&](const wxHtmlCell* cell) {
        wxHtmlLinkInfo* info = cell->GetLink();
        if (!info)
        {
            // Formatting cells between words keep a link going; text ends it.
            if (!cell->ConvertToText(nullptr).empty())
                previousLinkCell = nullptr;
            return;
        }
        const wxString text = cell->ConvertToText(nullptr);
        if (previousLinkCell && !links.empty() && links.back().href == info->GetHref())
            links.back().text += (links.back().text.empty() ? "" : " ") + text;
        else
            links.push_back({info->GetHref(), text, cell});
        previousLinkCell = cell;
    });
    return links;
}

// The sizes of the images shown.
inline std::vector<wxSize> CollectImageSizes(wxHtmlWindow* window)
{
    std::vector<wxSize> sizes;
    ForEachLeafCell(window->GetInternalRepresentation(), [&](const wxHtmlCell* cell) {
        if (cell->IsFormattingCell() || !cell->ConvertToText(nullptr).empty())
            return;
        if (cell->GetWidth() > 1 && cell->GetHeight() > 1)
            sizes.emplace_back(cell->GetWidth(), cell->GetHeight());
    });
    return sizes;
}

// Releases the left mouse button over the link's first cell; false when the
// page has no such link.
inline bool ClickLink(wxHtmlWindow* window, const wxString& href)
{
    for (const HtmlLink& link : CollectLinks(window))
    {
        if (link.href != href)
            continue;
        const wxPoint abs = link.firstCell->GetAbsPos();
        const wxPoint inside(abs.x + link.firstCell->GetWidth() / 2,
                             abs.y + link.firstCell->GetHeight() / 2);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetPosition(window->CalcScrolledPosition(inside));
        up.SetEventObject(window);
        up.SetId(window->GetId());
        window->GetEventHandler()->ProcessEvent(up);
        return true;
    }
    return false;
}
