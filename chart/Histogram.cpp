#include "Histogram.h"

#include "ChartWin.h"
#include "Grid.h"
#include "HistogramData.h"

#include <algorithm>

Histogram::Histogram(ChartWin* chart) : m_chart(chart)
{
}

void Histogram::Recalc()
{
}

wxString Histogram::GetName() const
{
    return "Histogram";
}

void Histogram::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    if (!c.m_showHistogram || !c.m_data)
        return;
    PlotArea plot;
    if (!BeginPlot(c, dc, plot))
        return;
    const auto [top, left, w, h, bottom, xmin, xmax, xscale, yscale] = plot;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    const std::vector<double>& diameters = c.m_data->m_diameters;
    const std::vector<double>& counts = c.m_data->m_counts;
    const size_t n = std::min(diameters.size(), counts.size());
    const wxColour barTop(0, 0, 150);
    const wxColour barBottom(150, 150, 255);
    for (size_t i = 0; i < n; ++i)
    {
        float s = static_cast<float>(diameters[i]);
        if (!c.m_diameterView)
            s = static_cast<float>(DiameterToPicoliters(s));
        const float xOffset = (s - xmin) * xscale;
        const float yOffset = yscale * static_cast<float>(counts[i]);
        // A row whose diameter or count is not a number has no place.
        if (!IsDrawable(xOffset) || !IsDrawable(yOffset))
            continue;
        const int px = ToPixel(left + RoundPixel(xOffset));
        const int py = ToPixel(bottom - RoundPixel(yOffset));
        const int height = ToPixel(bottom - py);
        if (height <= 0)
            continue;
        dc.GradientFillLinear(wxRect(px, py, 1, height), barTop, barBottom, wxDOWN);
    }
    dc.DestroyClippingRegion();
}
