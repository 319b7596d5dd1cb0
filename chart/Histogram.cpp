#include "Histogram.h"

#include "ChartWin.h"
#include "Grid.h"
#include "HistogramData.h"

#include <algorithm>
#include <climits>

Histogram::Histogram(ChartWin* chart) : m_chart(chart)
{
}

void Histogram::Recalc()
{
    m_ascending = m_chart->m_data && RowsAscending(m_chart->m_data->m_diameters);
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
    const RowRange rows = RowsNearAxis(diameters, m_ascending, c);
    const size_t n = std::min(rows.last, counts.size());
    const int firstColumn = ToPixel(left);
    const int columns = ToPixel(w);
    // With many rows to a pixel column only the tallest bar of each column
    // is drawn: it covers the others.
    const bool byColumn = rows.Count() > kRowsPerColumn * static_cast<size_t>(columns);
    std::vector<int> columnTop(byColumn ? static_cast<size_t>(columns) : 0, INT_MAX);

    const wxColour barTop(0, 0, 150);
    const wxColour barBottom(150, 150, 255);
    for (size_t i = rows.first; i < n; ++i)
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
        // Only bars inside the plot are drawn.
        if (height <= 0 || px < firstColumn || px >= firstColumn + columns)
            continue;
        if (byColumn)
        {
            int& topOfColumn = columnTop[static_cast<size_t>(px - firstColumn)];
            topOfColumn = std::min(topOfColumn, py);
            continue;
        }
        dc.GradientFillLinear(wxRect(px, py, 1, height), barTop, barBottom, wxDOWN);
    }
    for (size_t col = 0; col < columnTop.size(); ++col)
        if (columnTop[col] != INT_MAX)
            dc.GradientFillLinear(wxRect(firstColumn + static_cast<int>(col), columnTop[col], 1,
                                         ToPixel(bottom - columnTop[col])),
                                  barTop, barBottom, wxDOWN);
    dc.DestroyClippingRegion();
}
