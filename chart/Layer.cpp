/*
 * Shared helpers for the chart's layers: pixel conversion that stays within int, setup of the plot
 * area and its clip, finding the rows near the visible x range, and the key that tells whether a
 * layer's cached per-column results still match the plot. The data layers call BeginPlot first and
 * remove the clip themselves when done. Recalc calls RowsAscending once per record, and Draw
 * passes the result to RowsNearAxis.
 */
#include "Layer.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"
#include "quor_defs.h"

#include <algorithm>
#include <cmath>

namespace
{
// Far beyond any device context, small enough that sums of a few such values
// stay inside int.
constexpr double kPixelLimit = 1.0e7;
}

bool Layer::OnMotion(wxMouseEvent&)
{
    // A layer that does not override this returns false for mouse motion.
    return false;
}

wxString Layer::GetName() const
{
    return "Layer";
}

bool Layer::IsDrawable(double v)
{
    return std::isfinite(v);
}

int Layer::ToPixel(double v)
{
    // Clamps, then truncates toward zero: 3.7 gives 3, -3.7 gives -3, 1e9 gives 10000000, and NaN
    // gives 0.
    if (std::isnan(v))
        return 0;
    if (v > kPixelLimit)
        return static_cast<int>(kPixelLimit);
    if (v < -kPixelLimit)
        return static_cast<int>(-kPixelLimit);
    return static_cast<int>(v);
}

int Layer::RoundPixel(double v)
{
    // Clamps like ToPixel, but passes the value to RoundToInt instead of truncating it.
    if (std::isnan(v))
        return 0;
    if (v > kPixelLimit)
        v = kPixelLimit;
    else if (v < -kPixelLimit)
        v = -kPixelLimit;
    return RoundToInt(v);
}

bool Layer::BeginPlot(const ChartWin& c, wxDC& dc, PlotArea& area)
{
    area.top = c.m_marginTop;
    area.left = c.m_marginLeft;
    area.w = c.m_plotWidth;
    area.h = c.m_plotHeight;
    area.bottom = area.top + area.h;
    // No plot area, no data drawn.
    if (!(area.w > 0 && area.h > 0))
        return false;
    area.xmin = c.m_xMin;
    area.xmax = c.m_xMax;
    if (!c.m_diameterView)
    {
        area.xmin = static_cast<float>(DiameterToPicoliters(area.xmin));
        area.xmax = static_cast<float>(DiameterToPicoliters(area.xmax));
    }
    // Equal x limits or a y maximum of 0 make a scale infinite or NaN, and then no data is drawn.
    area.xscale = area.w / (area.xmax - area.xmin);
    area.yscale = area.h / c.m_yMax;
    if (!IsDrawable(area.xscale) || !IsDrawable(area.yscale))
        return false;

    // wxDC intersects a new clip with any existing one, so the old clip is removed first.
    dc.DestroyClippingRegion();
    dc.SetClippingRegion(ToPixel(area.left), ToPixel(area.top), ToPixel(area.w), ToPixel(area.h));
    return true;
}

bool Layer::RowsAscending(const std::vector<double>& d)
{
    // An empty record counts as ascending; any non-finite diameter or any decrease makes the whole
    // record unsearchable.
    for (size_t i = 0; i < d.size(); ++i)
        if (!std::isfinite(d[i]) || (i > 0 && d[i] < d[i - 1]))
            return false;
    return true;
}

Layer::RowRange Layer::RowsNearAxis(const std::vector<double>& d, bool ascending, const ChartWin& c)
{
    if (!ascending)
        return {0, d.size()};
    // The x limits are diameters in both views (the volume view converts
    // them monotonically).
    const double xmin = std::min(c.m_xMin, c.m_xMax);
    const double xmax = std::max(c.m_xMin, c.m_xMax);
    size_t first = static_cast<size_t>(std::lower_bound(d.begin(), d.end(), xmin) - d.begin());
    size_t last = static_cast<size_t>(std::upper_bound(d.begin(), d.end(), xmax) - d.begin());
    // One row beyond each bound is added so that bars and curves reach the plot edges from
    // outside. For example, with rows 1, 2, 3, 4, 5 and limits 2.5 and 3.5, the bounds 2 and 3
    // widen to indices 1 to 3 (values 2, 3, 4).
    if (first > 0)
        --first;
    if (last < d.size())
        ++last;
    return {first, last};
}

bool Layer::ColumnKey::operator==(const ColumnKey& o) const
{
    // Floats are compared exactly, and a NaN field never equals itself, so such a key rebuilds the
    // cache every time.
    return record == o.record && rows == o.rows && left == o.left && top == o.top && w == o.w && h == o.h &&
           xmin == o.xmin && xmax == o.xmax && yMax == o.yMax && diameterView == o.diameterView &&
           curve[0] == o.curve[0] && curve[1] == o.curve[1] && curve[2] == o.curve[2];
}

Layer::ColumnKey Layer::KeyOf(const ChartWin& c, const PlotArea& area)
{
    ColumnKey key;
    key.record = c.m_data.get();
    key.rows = c.m_data ? c.m_data->m_diameters.size() : 0;
    key.left = area.left;
    key.top = area.top;
    key.w = area.w;
    key.h = area.h;
    key.xmin = area.xmin;
    key.xmax = area.xmax;
    key.yMax = c.m_yMax;
    key.diameterView = c.m_diameterView;
    // curve keeps ColumnKey's default here; GaussCurve fills it in and Histogram leaves it.
    return key;
}
