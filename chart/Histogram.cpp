/*
 * Draws the record's counts as gradient bars one pixel wide. BarOf maps a row's diameter (or its
 * volume in the volume view) and its count to a pixel column and a top, and Draw fills from that
 * top down to the axis. Recalc is needed whenever the record changes: it finds whether rows can be
 * searched by diameter and clears the column cache. When rows outnumber pixel columns, Draw keeps
 * only the topmost bar of each column, rebuilt when the key from the record and the plot changes.
 */
#include "Histogram.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"

#include <algorithm>
#include <climits>

Histogram::Histogram(ChartWin* chart) : m_chart(chart)
{
}

void Histogram::Recalc()
{
    m_ascending = m_chart->m_data && RowsAscending(m_chart->m_data->m_diameters);
    m_columnKey = ColumnKey();
}

wxString Histogram::GetName() const
{
    return "Histogram";
}

bool Histogram::BarOf(size_t row, const PlotArea& plot, int& px, int& py) const
{
    const ChartWin& c = *m_chart;
    float s = static_cast<float>(c.m_data->m_diameters[row]);
    if (!c.m_diameterView)
        s = static_cast<float>(DiameterToPicoliters(s));
    const float xOffset = (s - plot.xmin) * plot.xscale;
    const float yOffset = plot.yscale * static_cast<float>(c.m_data->m_counts[row]);
    // A row whose diameter or count is not a number has no place.
    if (!IsDrawable(xOffset) || !IsDrawable(yOffset))
        return false;
    px = ToPixel(plot.left + RoundPixel(xOffset));
    // Screen y grows downward, so a larger count gives a smaller py; the bar must also have
    // positive height and lie in a column of the plot.
    py = ToPixel(plot.bottom - RoundPixel(yOffset));
    // Only bars inside the plot are drawn.
    return ToPixel(plot.bottom - py) > 0 && px >= ToPixel(plot.left) && px < ToPixel(plot.left) + ToPixel(plot.w);
}

void Histogram::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    if (!c.m_showHistogram || !c.m_data)
        return;
    PlotArea plot;
    if (!BeginPlot(c, dc, plot))
        return;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    const RowRange rows = RowsNearAxis(c.m_data->m_diameters, m_ascending, c);
    // Rows past the end of the counts are left out, so a record with fewer counts than diameters
    // is never read beyond them.
    const size_t n = std::min(rows.last, c.m_data->m_counts.size());
    const int firstColumn = ToPixel(plot.left);
    const int columns = ToPixel(plot.w);
    const wxColour barTop(0, 0, 150);
    const wxColour barBottom(150, 150, 255);
    int px = 0;
    int py = 0;
    if (rows.Count() <= kRowsPerColumn * static_cast<size_t>(columns))
    {
        for (size_t i = rows.first; i < n; ++i)
            if (BarOf(i, plot, px, py))
                dc.GradientFillLinear(wxRect(px, py, 1, ToPixel(plot.bottom - py)), barTop, barBottom, wxDOWN);
        dc.DestroyClippingRegion();
        return;
    }

    // With many rows to a pixel column only the tallest bar of each column
    // is drawn: it covers the others.
    const ColumnKey key = KeyOf(c, plot);
    if (key != m_columnKey)
    {
        // INT_MAX marks a column without a bar; min then keeps the smallest py, which is the
        // tallest bar.
        m_columnTop.assign(static_cast<size_t>(columns), INT_MAX);
        for (size_t i = rows.first; i < n; ++i)
            if (BarOf(i, plot, px, py))
            {
                // BarOf accepts only px from firstColumn up to firstColumn + columns, so the index
                // stays within the vector; for example, with the plot at left 60, px 65 goes to
                // column 5.
                int& top = m_columnTop[static_cast<size_t>(px - firstColumn)];
                top = std::min(top, py);
            }
        m_columnKey = key;
    }
    for (size_t col = 0; col < m_columnTop.size(); ++col)
        if (m_columnTop[col] != INT_MAX)
            dc.GradientFillLinear(wxRect(firstColumn + static_cast<int>(col), m_columnTop[col], 1,
                                         ToPixel(plot.bottom - m_columnTop[col])),
                                  barTop, barBottom, wxDOWN);
    // Removes the clip BeginPlot set.
    dc.DestroyClippingRegion();
}
