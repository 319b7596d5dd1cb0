#pragma once

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/object.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

class ChartWin;

// One drawing layer of a chart page. The chart owns its layers, asks each to
// recompute after loading and resizing, draws them in order on every repaint
// and hands mouse motion to the active one.
class Layer : public wxObject
{
public:
    Layer() = default;
    ~Layer() override = default;

    // Recomputes whatever the layer derives from the chart's data.
    virtual void Recalc() = 0;
    // Draws the layer; reads the chart's members and record, never changes them.
    virtual void Draw(wxDC& dc) = 0;
    // Returns true when the chart must recompute the gated statistics and repaint.
    virtual bool OnMotion(wxMouseEvent& event);
    virtual wxString GetName() const;

    // Pixel coordinates computed in floating point must never reach an int
    // conversion when they are not finite or far outside any screen: a "nan"
    // diameter from a file, a zero sigma or a degenerate axis would otherwise
    // make the conversion undefined. IsDrawable tells whether a value can be
    // used at all; ToPixel truncates towards zero like a plain cast but
    // saturates far outside the drawing area (clipping hides the difference).
    // RoundPixel is RoundToInt with the same saturation.
    static bool IsDrawable(double v);
    static int ToPixel(double v);
    static int RoundPixel(double v);

    // The plot area in pixels and the x range and scales of the chart's
    // current view (diameter in um or volume in pL).
    struct PlotArea
    {
        float top, left, w, h, bottom;
        float xmin, xmax, xscale, yscale;
    };
    // Fills `area` from the chart and clips the DC to the plot. False when
    // there is no plot area to draw into or a scale cannot be drawn.
    static bool BeginPlot(const ChartWin& chart, wxDC& dc, PlotArea& area);

    // The data layers draw only rows inside the plot, so that a repaint
    // costs what the plot's width costs, not what the file's length costs.
    // A file's rows normally ascend in diameter; then the rows inside the x
    // axis are one run that a binary search finds.
    static bool RowsAscending(const std::vector<double>& diameters);
    // The rows [first, last) worth looking at for the chart's x axis: with
    // ascending rows those inside the axis and one more on either side
    // (a curve runs on to the plot's edge), otherwise all of them.
    struct RowRange
    {
        size_t first, last;
        size_t Count() const { return last - first; }
    };
    static RowRange RowsNearAxis(const std::vector<double>& diameters, bool ascending,
                                 const ChartWin& chart);
    // More rows than this many per pixel column are drawn one column at a
    // time (what one pixel can show of them) instead of row by row.
    static constexpr size_t kRowsPerColumn = 8;

    // What a layer's column-by-column picture of the rows depends on: the
    // record, the plot, the axes and the view (and the curve's parameters).
    // A layer keeps its columns while the key stays the same, so repainting
    // them costs the plot's width only.
    struct ColumnKey
    {
        const void* record = nullptr;
        size_t rows = 0;
        float left = 0, top = 0, w = 0, h = 0, xmin = 0, xmax = 0, yMax = 0;
        bool diameterView = true;
        double curve[3] = {0, 0, 0};

        bool operator==(const ColumnKey& o) const;
        bool operator!=(const ColumnKey& o) const { return !(*this == o); }
    };
    static ColumnKey KeyOf(const ChartWin& chart, const PlotArea& area);
};
