#include "Gate.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "quor_defs.h"

#include <wx/cursor.h>
#include <wx/log.h>

#include <algorithm>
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
    // An edge outside a zoomed axis is not drawn; its band then covers the
    // plot up to the plot's edge or not at all.
    const int plotW = ToPixel(w);
    const bool highShown = hiX >= 0 && hiX <= plotW;
    const bool lowShown = loX >= 0 && loX <= plotW;
    const int bandRight = std::clamp(hiX, 0, plotW);
    const int bandLeft = std::clamp(loX, 0, plotW);

    dc.DestroyClippingRegion();
    dc.SetClippingRegion(ToPixel(left), ToPixel(top), plotW, ToPixel(h));
    dc.SetPen(wxPen(wxColour(100, 100, 100, 100), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(wxColour(150, 150, 150, 100), wxBRUSHSTYLE_SOLID));
    if (bandRight < plotW)
        dc.DrawRectangle(ToPixel(left + bandRight), ToPixel(top), ToPixel(w - bandRight), ToPixel(h));
    if (bandLeft > 0)
        dc.DrawRectangle(ToPixel(left), ToPixel(top), bandLeft, ToPixel(h));

    if (activeLeft || activeRight)
        c.SetCursor(wxCursor(wxCURSOR_SIZEWE));
    else
        c.SetCursor(*wxSTANDARD_CURSOR);

    if (highShown)
    {
        dc.SetPen(activeRight ? *wxRED_PEN : *wxGREY_PEN);
        dc.DrawLine(ToPixel(left + hiX), ToPixel(top), ToPixel(left + hiX), ToPixel(top + h - 1));
    }
    if (lowShown)
    {
        dc.SetPen(activeLeft ? *wxRED_PEN : *wxGREY_PEN);
        dc.DrawLine(ToPixel(left + loX), ToPixel(top), ToPixel(left + loX), ToPixel(top + h - 1));
    }
    dc.DestroyClippingRegion();
}

namespace
{
// A dragged edge stops one pixel's worth of diameter inside the axis.
float KeepInsideAxis(float um, float xmin, float xmax, float scale)
{
    if (um < xmin)
        um = xmin + 1 / scale;
    if (um > xmax)
        um = xmax - 1 / scale;
    return um;
}
}

bool Gate::OnMotion(wxMouseEvent& event)
{
    ChartWin& c = *m_chart;
    if (!c.m_showGates)
        return false;
    HistogramData* data = c.m_data.get();
    // A page without a valid test has no gate to move: its bins would be
    // corrected against an empty row list and the statistics would read the
    // counts at negative bins.
    if (!data || !data->m_valid || data->m_diameters.size() < 2)
        return false;
    // The gate is drawn, and so can be taken hold of, only in the diameter
    // view; pixels of the volume view stand for other diameters.
    if (!c.m_diameterView)
    {
        activeLeft = activeRight = false;
        return false;
    }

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

    // Only a held button on an active edge moves anything; the edge it
    // pushes along moves with it. An edge that merely lies outside a zoomed
    // axis keeps its value (hovering, zooming and resetting never change the
    // gate).
    float lo = c.m_gateLowUm;
    float hi = c.m_gateHighUm;
    bool lowMoved = false;
    bool highMoved = false;
    if (c.m_leftDown && activeLeft)
    {
        lo = xmin + (x - left) / scale;
        lowMoved = true;
        if (hi <= lo)
        {
            hi = xmin + (x - left + 1) / scale;
            highMoved = true;
        }
    }
    if (c.m_leftDown && activeRight)
    {
        hi = xmin + (x - left) / scale;
        highMoved = true;
        if (lo >= hi)
        {
            lo = xmin + (x - left - 1) / scale;
            lowMoved = true;
        }
    }
    if (lowMoved)
        lo = KeepInsideAxis(lo, xmin, xmax, scale);
    if (highMoved)
        hi = KeepInsideAxis(hi, xmin, xmax, scale);
    // An edge held where it already is (the mouse moving up or down, or
    // along an axis limit) has not moved.
    lowMoved = lowMoved && lo != c.m_gateLowUm;
    highMoved = highMoved && hi != c.m_gateHighUm;

    // An edge outside the axis is not drawn, so it cannot be picked up.
    auto pickable = [&](float um) {
        return um >= xmin && um <= xmax && std::fabs(x - RoundPixel((um - xmin) * scale) - left) < 3;
    };
    const bool wasRight = activeRight;
    activeLeft = pickable(lo) && !wasRight;
    activeRight = pickable(hi) && !activeLeft;

    // Nothing moved: the statistics stay as they are.
    if (!lowMoved && !highMoved)
        return false;

    c.m_gateLowUm = lo;
    c.m_gateHighUm = hi;
    if (lowMoved)
        data->m_gateLow = data->NearestBin(lo);
    if (highMoved)
        data->m_gateHigh = data->NearestBin(hi);
    KeepBinsInRows(*data);
    return true;
}

void Gate::KeepBinsInRows(HistogramData& data) const
{
    const int n = static_cast<int>(data.m_diameters.size());
    if (data.m_gateHigh >= n)
    {
        wxLogDebug("Oops, high got too high - correcting from %d to %d", data.m_gateHigh, n - 1);
        data.m_gateHigh = n - 1;
    }
    else if (data.m_gateHigh < 1)
    {
        wxLogDebug("Oops, high got too low - correcting from %d to %d", data.m_gateHigh, 1);
        data.m_gateHigh = 1;
    }
    if (data.m_gateLow < 0)
    {
        wxLogDebug("Oops, low got too low - correcting from %d to %d", data.m_gateLow, 0);
        data.m_gateLow = 0;
    }
    else if (data.m_gateLow >= n - 1)
    {
        wxLogDebug("Oops, low got too high - correcting from %d to %d", data.m_gateLow, n - 2);
        data.m_gateLow = n - 2;
    }
    if (data.m_gateLow < data.m_gateHigh)
        return;

    wxLogDebug("Oops, low (%d) >= high (%d)", data.m_gateLow, data.m_gateHigh);
    if (activeLeft)
        data.m_gateHigh = data.m_gateLow + 1;
    else
        data.m_gateLow = data.m_gateHigh - 1;
    wxLogDebug("    Fixed: low = %d, high = %d; activeLeft = %d, activeRight = %d", data.m_gateLow,
               data.m_gateHigh, activeLeft ? 1 : 0, activeRight ? 1 : 0);
}
