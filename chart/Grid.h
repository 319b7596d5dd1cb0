#pragma once

#include "Layer.h"

#include <wx/font.h>

#include <vector>

class HistogramData;

// The first layer of a chart: grid lines, tick marks, x tick labels and the
// plot frame; for a valid test also the y labels, the title line, the axis
// titles and the legend of statistics below the plot.
class Grid : public Layer
{
public:
    explicit Grid(ChartWin* chart);

    void Recalc() override;
    void Draw(wxDC& dc) override;
    wxString GetName() const override;

    // One legend line: the values formatted printf-style (in the process's
    // number locale) next to their label. The format is UTF-8 and is looked
    // up in the translation catalogue (its literal marked with wxTRANSLATE).
    void LegendLine(const wxString& label, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // One legend line of a single number; a number that is not finite (an
    // overflowed concentration and what is derived from it) shows
    // `outOfRange` in its place.
    void LegendValue(const wxString& label, const char* format, double value, const wxString& outOfRange);
    // Adds a line to the current column: its label will end at the column's
    // anchor, its value start 5 pixels right of it.
    void LegendPair(const wxString& label, const wxString& value);
    // Starts legend column 1 or 2 with its heading, drawn centred over the
    // column and underlined.
    void LegendHeading(const wxString& title, int column);

    // The smallest fonts the title and the legend shrink to on a narrow page.
    static constexpr double kSmallestTitlePoints = 8;
    static constexpr double kSmallestLegendPoints = 5;

private:
    // One line of a legend column, with its label's size in the legend font.
    struct LegendText
    {
        wxString label;
        wxString value;
        wxSize labelSize;
    };
    // One column of the legend: its texts, then its place and sizes as
    // measured in the legend font while placing it (painting reuses them).
    struct LegendColumn
    {
        wxString heading;
        std::vector<LegendText> lines;
        wxSize headingSize;
        int left = 0;
        int labelWidth = 0;
        int valueWidth = 0;
        int width = 0;
    };

    void DrawTickLabels(wxDC& dc, const wxFont& font, float xmin, float xmax);
    void DrawTitle(wxDC& dc, wxFont font, const HistogramData& data);
    void DrawLegend(wxDC& dc);
    void MeasureColumn(wxDC& dc, LegendColumn& column) const;
    void PlaceLegend(wxDC& dc);
    void PaintColumn(wxDC& dc, const LegendColumn& column, int y) const;

    // Working copies of the chart's geometry, refreshed on every draw.
    float m_top = 0;
    float m_left = 0;
    float m_width = 0;
    float m_height = 0;
    ChartWin* m_chart;
    // The legend's font, shrunk on a narrow page; set on every draw.
    wxFont m_legendFont;
    LegendColumn m_columns[2];
    LegendColumn* m_column = nullptr;
};
