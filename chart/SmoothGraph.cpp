#include "SmoothGraph.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"
#include "quor_defs.h"

#include <algorithm>

SmoothGraph::SmoothGraph(ChartWin* chart) : m_chart(chart)
{
}

void SmoothGraph::Recalc()
{
    if (m_chart->m_data && m_chart->m_data->m_valid)
        Rebin();
}

wxString SmoothGraph::GetName() const
{
    return "Smooth";
}

void SmoothGraph::Rebin()
{
    m_points.assign(kPoints, Point());

    const std::vector<double>& diameters = m_chart->m_data->m_diameters;
    const std::vector<double>& counts = m_chart->m_data->m_counts;
    const size_t n = std::min(diameters.size(), counts.size());
    for (size_t i = 0; i < n; ++i)
    {
        const double position = (diameters[i] - kMinUm) * kPointsPerUm;
        // Only positions that can round onto a point are converted; this also
        // keeps a diameter that is not a number away from the conversion.
        if (!(position >= -1.0 && position <= kPoints))
            continue;
        const int a = RoundToInt(position);
        if (a >= 0 && a < kPoints)
        {
            m_points[a].occupancy += 1;
            m_points[a].value += static_cast<float>(counts[i]);
        }
    }

    // Mean of each point's rows; an empty point takes the value of the point
    // above it, so everything above the highest occupied point is 0.
    for (int i = kPoints - 1; i >= 0; --i)
    {
        Point& p = m_points[i];
        if (p.occupancy > 0)
        {
            p.value /= p.occupancy;
        }
        else if (i != kPoints - 1)
        {
            p.value = m_points[i + 1].value;
            p.occupancy = 1;
        }
    }

    // One in-place five-point moving average over the occupied neighbours;
    // the points below i already carry their smoothed values.
    for (int i = 0; i < kPoints; ++i)
    {
        float sum = 0;
        int used = 0;
        auto take = [&](int j) {
            if (m_points[j].occupancy > 0)
            {
                sum += m_points[j].value;
                ++used;
            }
        };
        if (i >= 3)
            take(i - 2);
        if (i >= 2)
            take(i - 1);
        take(i);
        if (i <= kPoints - 2)
            take(i + 1);
        if (i <= kPoints - 3)
            take(i + 2);
        if (used > 0)
            m_points[i].value = sum / used;
    }

    for (int i = 0; i < kPoints; ++i)
        m_points[i].x = kMinUm + i / kPointsPerUm;
}

void SmoothGraph::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    if (!c.m_data || !c.m_data->m_valid || !c.m_showSmooth)
        return;
    PlotArea plot;
    if (!BeginPlot(c, dc, plot))
        return;
    const auto [top, left, w, h, bottom, xmin, xmax, xscale, yscale] = plot;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxColour(0, 143, 81), 2, wxPENSTYLE_SOLID));

    float prevX = 0;
    float prevY = 0;
    for (size_t i = 0; i < m_points.size(); ++i)
    {
        float s = m_points[i].x;
        if (!c.m_diameterView)
            s = static_cast<float>(DiameterToPicoliters(s));
        const float px = (s - xmin) * xscale + left;
        const float py = bottom - m_points[i].value * yscale;
        // Point 0 never joins the line.
        if (i >= 2 && IsDrawable(px) && IsDrawable(py) && IsDrawable(prevX) && IsDrawable(prevY))
            dc.DrawLine(ToPixel(prevX), ToPixel(prevY), ToPixel(px), ToPixel(py));
        prevX = px;
        prevY = py;
    }
    dc.DestroyClippingRegion();
}
