/*
 * Draws the fitted Gaussian over the plot. For each row in or next to the visible x range, PointOf
 * evaluates the curve at the row's diameter and maps it to pixels, and DrawStep fills the column
 * under that point and joins it to the previous point. Recalc must run when the record changes,
 * because it decides whether rows can be searched by diameter and it clears the column cache. When
 * rows outnumber pixel columns, Draw keeps one highest point per column instead, and rebuilds
 * these only when the key built from the plot and the fit changes.
 */
#include "GaussCurve.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"

#include <algorithm>
#include <limits>
#include <vector>

GaussCurve::GaussCurve(ChartWin* chart) : m_chart(chart)
{
}

void GaussCurve::Recalc()
{
    m_ascending = m_chart->m_data && RowsAscending(m_chart->m_data->m_diameters);
    // Clearing the key stops a cache built for the previous record from being reused when the new
    // state would otherwise give an equal key.
    m_columnKey = ColumnKey();
}

wxString GaussCurve::GetName() const
{
    return "GaussCurve";
}

void GaussCurve::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    const HistogramData* data = c.m_data.get();
    if (!data || !data->m_valid || !c.m_showGaussian)
        return;
    PlotArea plot;
    if (!BeginPlot(c, dc, plot))
        return;
    const float left = plot.left;
    const float bottom = plot.bottom;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    // When the rows ascend, only rows inside the x limits plus one on each side are visited, so
    // the line still enters from beyond each edge; otherwise every row is visited.
    const RowRange rows = RowsNearAxis(data->m_diameters, m_ascending, c);
    const int firstColumn = ToPixel(left);
    const int columns = ToPixel(plot.w);

    // The previous point; a row that cannot be placed (a diameter or curve
    // value that is not a number) breaks the line there.
    bool havePrevious = false;
    float prevX = 0;
    float prevY = 0;
    auto drawTo = [&](float px, float py) {
        // A segment wholly beyond one side of the plot is not drawn.
        const bool bothLeft = px < firstColumn && prevX < firstColumn;
        const bool bothRight = px >= firstColumn + columns && prevX >= firstColumn + columns;
        if (havePrevious && !bothLeft && !bothRight)
        {
            // Fill columns only inside the plot; the line may run on to a
            // point beyond its edge.
            const bool inside = ToPixel(px) >= firstColumn && ToPixel(px) < firstColumn + columns;
            DrawStep(dc, ToPixel(prevX), ToPixel(prevY), px, py, inside ? bottom : py);
        }
        prevX = px;
        prevY = py;
        havePrevious = true;
    };
    float px = 0;
    float py = 0;
    // With few enough rows per pixel column every placeable row becomes a point; otherwise the
    // cache below limits the drawing to one point per column.
    if (rows.Count() <= kRowsPerColumn * static_cast<size_t>(columns))
    {
        for (size_t i = rows.first; i < rows.last; ++i)
        {
            if (PointOf(i, plot, px, py))
                drawTo(px, py);
            else
                havePrevious = false;
        }
        // Removes the clip BeginPlot set, so later layers can draw outside the plot.
        dc.DestroyClippingRegion();
        return;
    }

    // With many rows to a pixel column the curve is drawn through the
    // highest point of each column.
    ColumnKey key = KeyOf(c, plot);
    const FitSummary& fit = data->m_fitSummary;
    key.curve[0] = fit.gaussFitAmplitude;
    key.curve[1] = fit.gaussFitLocation;
    key.curve[2] = fit.gaussFitWidth;
    // The columns are rebuilt only when the record, row count, plot geometry, x limits, y maximum,
    // view or fit parameters change; a NaN in any of them makes the keys unequal on every draw.
    if (key != m_columnKey)
    {
        m_columnY.assign(static_cast<size_t>(columns), std::numeric_limits<float>::infinity());
        for (size_t i = rows.first; i < rows.last; ++i)
        {
            if (!PointOf(i, plot, px, py))
                continue;
            const int col = ToPixel(px) - firstColumn;
            if (col >= 0 && col < columns)
                m_columnY[static_cast<size_t>(col)] = std::min(m_columnY[static_cast<size_t>(col)], py);
        }
        m_columnKey = key;
    }
    // Empty columns are skipped, and the line joins the filled columns on either side of them.
    for (size_t col = 0; col < m_columnY.size(); ++col)
        if (m_columnY[col] != std::numeric_limits<float>::infinity())
            drawTo(static_cast<float>(firstColumn + static_cast<int>(col)), m_columnY[col]);
    dc.DestroyClippingRegion();
}

bool GaussCurve::PointOf(size_t row, const PlotArea& plot, float& px, float& py) const
{
    const ChartWin& c = *m_chart;
    const FitSummary& fit = c.m_data->m_fitSummary;
    const float d = static_cast<float>(c.m_data->m_diameters[row]);
    const double g = HistogramData::GaussianValue(d, fit.gaussFitAmplitude, fit.gaussFitLocation, fit.gaussFitWidth);
    // The curve is evaluated at the diameter even in the volume view; only the x position uses the
    // volume.
    const float s = c.m_diameterView ? d : static_cast<float>(DiameterToPicoliters(d));
    const float xOffset = (s - plot.xmin) * plot.xscale;
    py = static_cast<float>(plot.bottom - g * plot.yscale);
    if (!IsDrawable(xOffset) || !IsDrawable(py))
        return false;
    // px is a whole pixel kept as a float, which drawTo compares directly with the column bounds.
    px = plot.left + RoundPixel(xOffset);
    return true;
}

void GaussCurve::DrawStep(wxDC& dc, int fromX, int fromY, float px, float py, float bottom)
{
    const int colX = ToPixel(px);
    const int colY = ToPixel(py);
    const int height = ToPixel(bottom - py);
    // The fill runs from the point down to `bottom`; drawTo passes py as bottom for points outside
    // the plot, which gives a height of 0 and only the line.
    if (height > 0)
        dc.GradientFillLinear(wxRect(colX, colY, 1, height), wxColour(0, 150, 0), wxColour(150, 255, 150),
                              wxDOWN);
    dc.SetPen(*wxRED_PEN);
    dc.DrawLine(fromX, fromY, colX, colY);
}
