#include "PrintOut.h"

#include "ChartWin.h"
#include "ProcessGlobals.h"

#include <wx/bitmap.h>
#include <wx/cmndata.h>
#include <wx/image.h>
#include <wx/log.h>

namespace
{
// The shared page setup; before the application has made it (a chart used
// on its own) the same 15 mm margins stand in.
const wxPageSetupDialogData& PageSetup()
{
    if (page_setup_data)
        return *page_setup_data;
    static wxPageSetupDialogData fallback;
    fallback.SetMarginTopLeft(wxPoint(15, 15));
    fallback.SetMarginBottomRight(wxPoint(15, 15));
    return fallback;
}
}

PrintOut::PrintOut(ChartWin* chart, const wxString& title)
    : wxPrintout(title), m_chart(chart)
{
}

bool PrintOut::OnBeginDocument(int startPage, int endPage)
{
    return wxPrintout::OnBeginDocument(startPage, endPage);
}

bool PrintOut::HasPage(int page)
{
    return page == 1;
}

bool PrintOut::OnPrintPage(int page)
{
    wxDC* dc = GetDC();
    if (!dc)
        return false;
    if (page == 1)
        DrawPage(*dc);
    return true;
}

void PrintOut::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo)
{
    *minPage = 1;
    *maxPage = 1;
    *selPageFrom = 1;
    *selPageTo = 1;
}

void PrintOut::DrawPage(wxDC& dc)
{
    if (!m_chart)
        return;
    const int w = static_cast<int>(m_chart->m_plotWidth + m_chart->m_marginLeft +
                                   m_chart->m_marginRight);
    const int h = static_cast<int>(m_chart->m_plotHeight + m_chart->m_marginTop +
                                   m_chart->m_marginBottom);
    // A page with no client area has nothing to scale (and the fit would
    // divide by zero); the sheet stays blank.
    if (w <= 0 || h <= 0)
        return;

    const wxPageSetupDialogData& setup = PageSetup();
    FitThisSizeToPageMargins(wxSize(w, h), setup);
    const wxRect margins = GetLogicalPageMarginsRect(setup);
    OffsetLogicalOrigin((margins.width - w) / 2, 0);

    wxBitmap bitmap(m_chart->m_rect.width + 1, m_chart->m_rect.height + 1, wxBITMAP_SCREEN_DEPTH);
    m_chart->Render(bitmap);
    // Through an image and back: a plain bitmap without the screen's
    // specifics, which every printer DC can draw.
    const wxBitmap printable(bitmap.ConvertToImage());
    dc.DrawBitmap(printable, 0, 0, false);
}

void ReportPrintResult(bool printed, wxPrinterError lastError, const wxPrintData& chosen)
{
    if (printed)
    {
        if (print_data)
            *print_data = chosen;
        return;
    }
    wxLogDebug("Printer last Error: %d", static_cast<int>(lastError));
    if (lastError == wxPRINTER_ERROR)
        wxLogError("%s", _("There was a problem printing. Perhaps your current printer is not set "
                           "correctly?"));
    else
        wxLogMessage("%s", _("You canceled printing"));
}
