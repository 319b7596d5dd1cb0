#pragma once

#include "Layer.h"

#include <wx/font.h>

// The volume in picolitres of a sphere of diameter d um (1 um^3 is 1 fL, a
// thousandth of a picolitre). Every layer draws the volume view through it.
double DiameterToPicoliters(double d);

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
    // number locale) next to their label.
    void LegendLine(const wxString& label, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // Label ending at the column anchor, value starting 5 pixels right of it.
    void LegendPair(const wxString& label, const wxString& value);
    // Column heading centred over column 1 or 2, underlined.
    void LegendHeading(const wxString& title, int column);

private:
    void DrawLegend(wxDC& dc);

    // Working copies of the chart's geometry, refreshed on every draw.
    float m_top = 0;
    float m_left = 0;
    float m_width = 0;
    float m_height = 0;
    ChartWin* m_chart;
    // The legend cursor, valid during one draw.
    wxDC* m_legendDC = nullptr;
    int m_legendX = 0;
    int m_legendY = 0;
    wxFont m_legendFont;
    // Column widths, measured in the legend font on every draw.
    int m_labelWidth1 = 0;
    int m_valueWidth1 = 0;
    int m_labelWidth2 = 0;
    int m_valueWidth2 = 0;
};
