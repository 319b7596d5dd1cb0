#pragma once

#include <wx/prntbase.h>

class ChartWin;
class wxPrintData;

// The printout of one chart page: a single page with the chart scaled to fit
// between the page-setup margins, keeping its proportions, centred
// horizontally and at the top margin. The title names the print job.
class PrintOut : public wxPrintout
{
public:
    PrintOut(ChartWin* chart, const wxString& title);

    bool OnBeginDocument(int startPage, int endPage) override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

    // Draws the chart on the printer's DC, which the print run has set up.
    void DrawPage(wxDC& dc);

    ChartWin* m_chart;
};

// What follows a print run: on success the shared print data takes the
// choices of the print dialog, so the next print starts from them; otherwise
// the user is told that printing failed or was cancelled.
void ReportPrintResult(bool printed, wxPrinterError lastError, const wxPrintData& chosen);
