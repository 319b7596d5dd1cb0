#include "GaussCurve.h"

#include "ChartWin.h"
#include "Grid.h"
#include "HistogramData.h"

#include <algorithm>
#include <vector>

GaussCurve::GaussCurve(ChartWin* chart) : m_chart(chart)
{
}

void GaussCurve::Recalc()
{
    m_ascending = m_chart->m_data && RowsAscending(m_chart->m_data->m_diameters);
}

wxString GaussCurve::GetName() const
{
    return "GaussCurve";
}

void GaussCurve::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    const HistogramData* data = c.m_data;
    if (!data || !data->m_valid || !c.m_showGaussian)
        return;
    PlotArea plot;
    if (!BeginPlot(c, dc, plot))
        return;
    const auto [top, left, w, h, bottom, xmin, xmax, xscale, yscale] = plot;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    const FitSummary& fit = data->m_fitSummary;
    const RowRange rows = RowsNearAxis(data->m_diameters, m_ascending, c);
    const int firstColumn = ToPixel(left);
    const int columns = ToPixel(w);
    // With many rows to a pixel column the curve is drawn through the
    // highest point of each column.
    const bool byColumn = rows.Count() > kRowsPerColumn * static_cast<size_t>(columns);
    std::vector<float> columnY(byColumn ? static_cast<size_t>(columns) : 0, bottom);
    std::vector<bool> columnUsed(columnY.size(), false);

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
    for (size_t i = rows.first; i < rows.last; ++i)
    {
        const float d = static_cast<float>(data->m_diameters[i]);
        const double g = HistogramData::GaussianValue(d, fit.gaussFitAmplitude,
                                                      fit.gaussFitLocation, fit.gaussFitWidth);
        const float s = c.m_diameterView ? d : static_cast<float>(DiameterToPicoliters(d));
        const float xOffset = (s - xmin) * xscale;
        const float py = static_cast<float>(bottom - g * yscale);
        if (!IsDrawable(xOffset) || !IsDrawable(py))
        {
            havePrevious = false;
            continue;
        }
        const float px = left + RoundPixel(xOffset);
        if (!byColumn)
        {
            drawTo(px, py);
            continue;
        }
        const int col = ToPixel(px) - firstColumn;
        if (col < 0 || col >= columns)
            continue;
        columnY[static_cast<size_t>(col)] = std::min(columnY[static_cast<size_t>(col)], py);
        columnUsed[static_cast<size_t>(col)] = true;
    }
    for (size_t col = 0; col < columnY.size(); ++col)
        if (columnUsed[col])
            drawTo(static_cast<float>(firstColumn + static_cast<int>(col)), columnY[col]);
    dc.DestroyClippingRegion();
}

void GaussCurve::DrawStep(wxDC& dc, int fromX, int fromY, float px, float py, float bottom)
{
    const int colX = ToPixel(px);
    const int colY = ToPixel(py);
    const int height = ToPixel(bottom - py);
    if (height > 0)
        dc.GradientFillLinear(wxRect(colX, colY, 1, height), wxColour(0, 150, 0), wxColour(150, 255, 150),
                              wxDOWN);
    dc.SetPen(*wxRED_PEN);
    dc.DrawLine(fromX, fromY, colX, colY);
}
