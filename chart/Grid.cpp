#include "Grid.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "quor_defs.h"

#include <wx/filename.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{
const wxColour kGridColour(220, 220, 255);

// A concentration in cells per mL, small values with decimals, large ones in
// three significant digits.
wxString FormatConcentration(double perMl)
{
    char buf[200];
    if (perMl < 1000)
        std::snprintf(buf, sizeof buf, "%4.3f cells/mL", perMl);
    else
        std::snprintf(buf, sizeof buf, "%7.3g cells/mL", perMl);
    return wxString::FromUTF8(buf);
}

wxString FormatValue(const char* format, double v)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, format, v);
    return wxString::FromUTF8(buf);
}
}

double DiameterToPicoliters(double d)
{
    const double r = d / 2;
    return r * r * r * 0.0041887902047863905;
}

Grid::Grid(ChartWin* chart) : m_chart(chart)
{
}

void Grid::Recalc()
{
}

wxString Grid::GetName() const
{
    return "Grid";
}

void Grid::LegendLine(const wxString& label, const char* format, ...)
{
    char buf[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    LegendPair(label, wxString::FromUTF8(buf));
}

void Grid::LegendPair(const wxString& label, const wxString& value)
{
    wxCoord tw = 0, th = 0;
    m_legendDC->SetFont(m_legendFont);
    m_legendDC->GetTextExtent(label, &tw, &th);
    m_legendDC->DrawText(label, m_legendX - tw, m_legendY);
    m_legendDC->DrawText(value, m_legendX + 5, m_legendY);
    m_legendY += th + 5;
}

void Grid::LegendHeading(const wxString& title, int column)
{
    const int labelWidth = column == 1 ? m_labelWidth1 : m_labelWidth2;
    const int valueWidth = column == 1 ? m_valueWidth1 : m_valueWidth2;
    const float middle = m_width / 2 + m_left;
    const int centre = column == 1 ? ToPixel(middle - 15 - (labelWidth + valueWidth) / 2)
                                   : ToPixel(middle + 15 + (labelWidth + valueWidth) / 2);
    wxCoord tw = 0, th = 0;
    m_legendDC->GetTextExtent(title, &tw, &th);
    m_legendDC->DrawText(title, centre - tw / 2, m_legendY);
    m_legendY += th;
    m_legendDC->DrawLine(m_legendX - labelWidth, m_legendY, m_legendX + valueWidth, m_legendY);
    m_legendY += 5;
}

void Grid::Draw(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    m_top = c.m_marginTop;
    m_left = c.m_marginLeft;
    m_width = c.m_plotWidth;
    m_height = c.m_plotHeight;
    // A client area smaller than the margins leaves no plot to frame.
    if (!(m_width > 0 && m_height > 0))
        return;

    float xmin = c.m_xMin;
    float xmax = c.m_xMax;
    if (!c.m_diameterView)
    {
        xmin = static_cast<float>(DiameterToPicoliters(xmin));
        xmax = static_cast<float>(DiameterToPicoliters(xmax));
    }

    wxFont::SetDefaultEncoding(wxFONTENCODING_CP1252);
    wxFont font(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "");
    const wxPen gridPen(kGridColour, 1, wxPENSTYLE_SOLID);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetTextForeground(*wxBLACK);
    // The tick labels are measured in the chart font, so they are drawn in it
    // too and sit centred under their ticks.
    dc.SetFont(font);

    const float top = m_top;
    const float left = m_left;
    const float w = m_width;
    const float h = m_height;
    for (int i = 0; i <= 16; ++i)
    {
        const int x = ToPixel(left + RoundPixel(i * w / 16));
        if (c.m_showGrid)
        {
            dc.SetPen(gridPen);
            dc.DrawLine(x, ToPixel(top), x, ToPixel(top + h));
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawLine(x, ToPixel(top + h), x, ToPixel(top + h + 5));
        }
        const float value = i * (xmax - xmin) / 16 + xmin;
        const wxString label = FormatValue(c.m_diameterView ? "%0.1f" : "%0.2f", value);
        wxCoord tw = 0, th = 0;
        dc.GetTextExtent(label, &tw, &th, nullptr, nullptr, &font);
        dc.DrawText(label, x - tw / 2, ToPixel(top + h + 10));
    }

    dc.SetFont(font);
    if (c.m_showGrid)
    {
        for (int j = 0; j <= 20; ++j)
        {
            const int y = ToPixel(top + RoundPixel(j * h / 20));
            dc.SetPen(gridPen);
            dc.DrawLine(ToPixel(left), y, ToPixel(left + w), y);
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawLine(ToPixel(left - 5), y, ToPixel(left), y);
        }
    }

    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(ToPixel(left - 1), ToPixel(top - 1), ToPixel(w + 2), ToPixel(h + 2));

    const HistogramData* data = c.m_data;
    if (!data || !data->m_valid)
        return;

    // The labels and the legend line up with the frame, one pixel further out.
    m_left -= 1;
    m_height -= 1;
    DrawLegend(dc);
}

void Grid::DrawLegend(wxDC& dc)
{
    const ChartWin& c = *m_chart;
    const HistogramData& data = *c.m_data;
    const float top = m_top;
    const float left = m_left;
    const float w = m_width;
    const float h = m_height;

    wxFont font(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "");
    dc.SetFont(font);
    wxCoord tw = 0, th = 0;

    const wxString yMin = FormatValue("%0.0f", c.m_yMin);
    dc.GetTextExtent(yMin, &tw, &th);
    dc.DrawText(yMin, ToPixel(left - tw - 10), ToPixel(top + h - 5));
    const wxString yMax = FormatValue("%0.0f", c.m_yMax);
    dc.GetTextExtent(yMax, &tw, &th);
    dc.DrawText(yMax, ToPixel(left - tw - 10), ToPixel(top - 5));

    font.SetPointSize(12);
    dc.SetFont(font);
    const wxRect titleRect(ToPixel(left + 1), 8, ToPixel(w - 1), ToPixel(top - 9));
    dc.DrawLabel(wxFileName(data.m_name).GetFullName(), titleRect,
                 wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    dc.DrawLabel(wxString::Format("%s %s", data.m_date, data.m_time), titleRect,
                 wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);

    const wxString countTitle = "Count";
    dc.GetTextExtent(countTitle, &tw, &th);
    dc.DrawRotatedText(countTitle, ToPixel(left / 2 - th / 2), ToPixel(top + h / 2 + tw / 2), 90);

    const int y0 = ToPixel(top + h + 30);
    const wxString xTitle =
        c.m_diameterView ? wxString::FromUTF8("Diameter (\xC2\xB5m)") : wxString("Volume (pL)");
    dc.GetTextExtent(xTitle, &tw, &th);
    dc.DrawText(xTitle, ToPixel(w / 2 + left - tw / 2), y0);

    font.SetPointSize(11);
    dc.SetFont(font);
    dc.GetTextExtent("Gated Concentration: ", &m_labelWidth1, &th);
    dc.GetTextExtent("00000000 cells/mL", &m_valueWidth1, &th);
    dc.GetTextExtent("Mean Cell Diameter: ", &m_labelWidth2, &th);
    dc.GetTextExtent(wxString::FromUTF8("0000.000 \xC2\xB5" "Cm (Gated)"), &m_valueWidth2, &th);
    const int x1 = ToPixel(w / 2 + left - 15 - m_valueWidth1);
    const int x2 = ToPixel(w / 2 + left + 15 + m_labelWidth2);
    m_legendDC = &dc;
    m_legendFont = font;
    m_legendX = x1;
    m_legendY = y0 + th + 10;

    const FitSummary& fit = data.m_fitSummary;
    const bool fitShown = fit.noFit == 0 && c.m_showGaussian;
    const bool gated = c.m_showGates;

    LegendHeading("Concentrations", 1);
    LegendPair("Curve Fit Concentration: ",
               fitShown ? FormatConcentration(data.m_fitConcentration * 1000) : wxString("N/A"));
    LegendPair("Gated Concentration: ",
               gated ? FormatConcentration(data.m_gatedConcentration * 1000) : wxString("N/A"));
    if (small_particle_mode)
    {
        LegendPair("MPI: ", "SPM");
    }
    else
    {
        if (fitShown)
            LegendLine("MPI:   ", "%.003g (Fit)", fit.mviAdjusted / 100);
        else
            LegendPair("MPI:   ", "N/A (Fit)");
        if (gated)
        {
            // The gated share of all counts, at most 1; with no counts at all
            // (a total of 0) the share is 0, or 1 when the gate still holds some.
            float r = 0;
            const float gatedConc = static_cast<float>(data.m_gatedConcentration);
            const float totalConc = static_cast<float>(data.m_totalConcentration);
            if (totalConc != 0)
                r = gatedConc / totalConc;
            else if (gatedConc > 0)
                r = 1;
            if (std::isnan(r))
                r = 0;
            if (r > 1)
                r = 1;
            LegendLine(" ", "%.003g (Gated)", static_cast<double>(r));
        }
        else
        {
            LegendPair(" ", "N/A (Gated)");
        }
    }
    if (c.m_showGaussian && fit.noFit != 0)
        LegendPair("No fit found", "");

    m_legendX = x2;
    m_legendY = y0 + th + 10;
    LegendHeading("Cell/Particle Size", 2);
    if (fitShown)
        LegendLine("Mean Cell Diameter: ", "%0.3f \xC2\xB5m (Fit)", data.m_fitDiameter);
    else
        LegendPair("Mean Cell Diameter: ", "N/A (Fit)");
    if (gated)
        LegendLine(" ", "%0.3f \xC2\xB5m (Gated)", data.m_gatedMeanDiameter);
    else
        LegendPair(" ", "N/A (Gated)");
    if (fitShown)
        LegendLine("Mean Cell Volume: ", "%0.3f pL (Fit)", data.m_fitVolume / 1000);
    else
        LegendPair("Mean Cell Volume: ", "N/A (Fit)");
    if (gated)
        LegendLine(" ", "%0.3f pL (Gated)", data.m_gatedMeanVolume / 1000);
    else
        LegendPair(" ", "N/A (Gated)");
    if (gated)
    {
        LegendLine("Gated Range: ", "%0.2f to %0.2f \xC2\xB5m", data.GateEdgeDiameter(data.m_gateLow),
                   data.GateEdgeDiameter(data.m_gateHigh));
    }
    m_legendDC = nullptr;
}
