#include "Gate.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "quor_defs.h"

#include <wx/cursor.h>
#include <wx/log.h>

#include <cmath>

Gate::Gate(ChartWin* chart) : m_chart(chart)
{
}

void Gate::Recalc()
{
}

wxString Gate::GetName() const
{
    return "Gate";
}

void Gate::Draw(wxDC& dc)
{
    ChartWin& c = *m_chart;
    if (!c.m_showGates || !c.m_data || !c.m_data->m_valid || !c.m_diameterView)
        return;
    const float top = c.m_marginTop;
    const float left = c.m_marginLeft;
    const float w = c.m_plotWidth;
    const float h = c.m_plotHeight;
    const float scale = w / (c.m_xMax - c.m_xMin);
    if (!(w > 0 && h > 0) || !IsDrawable(scale))
        return;

    const int hiX = RoundPixel((c.m_gateHighUm - c.m_xMin) * scale);
    const int loX = RoundPixel((c.m_gateLowUm - c.m_xMin) * scale);

    // An edge outside the zoomed axis would stretch its band over the
    // margins; the bands stay inside the plot.
    dc.DestroyClippingRegion();
    dc.SetClippingRegion(ToPixel(left), ToPixel(top), ToPixel(w), ToPixel(h));
    dc.SetPen(wxPen(wxColour(100, 100, 100, 100), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(wxColour(150, 150, 150, 100), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(ToPixel(left + hiX), ToPixel(top), ToPixel(w - hiX), ToPixel(h));
    dc.DrawRectangle(ToPixel(left), ToPixel(top), loX, ToPixel(h));

    if (activeLeft || activeRight)
        c.SetCursor(wxCursor(wxCURSOR_SIZEWE));
    else
        c.SetCursor(*wxSTANDARD_CURSOR);

    dc.SetPen(activeRight ? *wxRED_PEN : *wxGREY_PEN);
    dc.DrawLine(ToPixel(left + hiX), ToPixel(top), ToPixel(left + hiX), ToPixel(top + h - 1));
    dc.SetPen(activeLeft ? *wxRED_PEN : *wxGREY_PEN);
    dc.DrawLine(ToPixel(left + loX), ToPixel(top), ToPixel(left + loX), ToPixel(top + h - 1));
    dc.DestroyClippingRegion();
}

bool Gate::OnMotion(wxMouseEvent& event)
{
    ChartWin& c = *m_chart;
    if (!c.m_showGates)
        return false;
    HistogramData* data = c.m_data;
    // A page without a valid test has no gate to move: its bins would be
    // corrected against an empty row list and the statistics would read the
    // counts at negative bins.
    if (!data || !data->m_valid || data->m_diameters.size() < 2)
        return false;

    const float left = c.m_marginLeft;
    const float w = c.m_plotWidth;
    const float xmin = c.m_xMin;
    const float xmax = c.m_xMax;
    const float scale = w / (xmax - xmin);
    // Without a plot area (or with a degenerate axis) pixels stand for no
    // diameter at all.
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    const float x = static_cast<float>(event.GetX());

    float lo = c.m_gateLowUm;
    float hi = c.m_gateHighUm;
    if (c.m_leftDown && activeLeft)
    {
        lo = xmin + (x - left) / scale;
        if (hi <= lo)
            hi = xmin + (x - left + 1) / scale;
    }
    if (c.m_leftDown && activeRight)
    {
        hi = xmin + (x - left) / scale;
        if (lo >= hi)
            lo = xmin + (x - left - 1) / scale;
    }
    if (lo < xmin)
        lo = xmin + 1 / scale;
    if (lo > xmax)
        lo = xmax - 1 / scale;
    if (hi < xmin)
        hi = xmin + 1 / scale;
    if (hi > xmax)
        hi = xmax - 1 / scale;

    const int hiX = RoundPixel((hi - xmin) * scale);
    const int loX = RoundPixel((lo - xmin) * scale);
    const bool wasRight = activeRight;
    activeLeft = std::fabs(x - loX - left) < 3 && !wasRight;
    activeRight = std::fabs(x - hiX - left) < 3 && !activeLeft;

    c.m_gateLowUm = lo;
    c.m_gateHighUm = hi;
    data->m_gateLow = data->NearestBin(lo);
    data->m_gateHigh = data->NearestBin(hi);

    const int n = static_cast<int>(data->m_diameters.size());
    if (data->m_gateHigh >= n)
    {
        wxLogDebug("Oops, high got too high - correcting from %d to %d", data->m_gateHigh, n - 1);
        data->m_gateHigh = n - 1;
    }
    else if (data->m_gateHigh < 1)
    {
        wxLogDebug("Oops, high got too low - correcting from %d to %d", data->m_gateHigh, 1);
        data->m_gateHigh = 1;
    }
    if (data->m_gateLow < 0)
    {
        wxLogDebug("Oops, low got too low - correcting from %d to %d", data->m_gateLow, 0);
        data->m_gateLow = 0;
    }
    else if (data->m_gateLow >= n - 1)
    {
        wxLogDebug("Oops, low got too high - correcting from %d to %d", data->m_gateLow, n - 2);
        data->m_gateLow = n - 2;
    }
    if (data->m_gateLow < data->m_gateHigh)
        return true;

    wxLogDebug("Oops, low (%d) >= high (%d)", data->m_gateLow, data->m_gateHigh);
    if (activeLeft)
        data->m_gateHigh = data->m_gateLow + 1;
    else
        data->m_gateLow = data->m_gateHigh - 1;
    wxLogDebug("    Fixed: low = %d, high = %d; activeLeft = %d, activeRight = %d", data->m_gateLow,
               data->m_gateHigh, activeLeft ? 1 : 0, activeRight ? 1 : 0);
    return true;
}
