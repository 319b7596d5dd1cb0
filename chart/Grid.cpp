#include "Grid.h"

#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"
#include "quor_defs.h"

#include <wx/filename.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{
const wxColour kGridColour(220, 220, 255);

// A text of the chart written in UTF-8 (some carry the micro sign), looked
// up in the translation catalogue. Its literal is marked with wxTRANSLATE.
wxString Translated(const char* utf8)
{
    return wxGetTranslation(wxString::FromUTF8(utf8));
}

// A printf format of the chart, translated, for the C library's formatting
// (which writes numbers in the process's number locale).
std::string TranslatedFormat(const char* utf8)
{
    return Translated(utf8).utf8_string();
}

// A value that is not a number the legend can show (a concentration whose
// coincidence correction overflowed) is shown as out of range, never as
// "inf" or "nan".
wxString OutOfRange()
{
    return _("out of range");
}

// A concentration in cells per mL, small values with decimals, large ones in
// three significant digits.
wxString FormatConcentration(double perMl)
{
    if (!std::isfinite(perMl))
        return OutOfRange();
    char buf[200];
    if (perMl < 1000)
        std::snprintf(buf, sizeof buf, TranslatedFormat(wxTRANSLATE("%4.3f cells/mL")).c_str(), perMl);
    else
        std::snprintf(buf, sizeof buf, TranslatedFormat(wxTRANSLATE("%7.3g cells/mL")).c_str(), perMl);
    return wxString::FromUTF8(buf);
}

wxString FitOutOfRange()
{
    return _("out of range (Fit)");
}

wxString GatedOutOfRange()
{
    return _("out of range (Gated)");
}

wxString FormatValue(const char* format, double v)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, format, v);
    return wxString::FromUTF8(buf);
}

// The text with as few characters as need be taken from its middle (and
// "..." put there) to be at most `width` pixels wide in the DC's font.
wxString ShortenInTheMiddle(wxDC& dc, const wxString& text, int width)
{
    auto shortened = [&text](size_t removed) {
        const size_t keep = text.length() - removed;
        return text.Left((keep + 1) / 2) + "..." + text.Right(keep / 2);
    };
    auto fits = [&](const wxString& candidate) { return dc.GetTextExtent(candidate).x <= width; };
    if (fits(text))
        return text;
    // Binary search for the fewest characters to take out.
    size_t low = 1;
    size_t high = text.length();
    while (low < high)
    {
        const size_t mid = (low + high) / 2;
        if (fits(shortened(mid)))
            high = mid;
        else
            low = mid + 1;
    }
    return shortened(high);
}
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
    std::vsnprintf(buf, sizeof buf, TranslatedFormat(format).c_str(), args);
    va_end(args);
    LegendPair(label, wxString::FromUTF8(buf));
}

void Grid::LegendValue(const wxString& label, const char* format, double value, const wxString& outOfRange)
{
    if (std::isfinite(value))
        LegendLine(label, format, value);
    else
        LegendPair(label, outOfRange);
}

void Grid::LegendPair(const wxString& label, const wxString& value)
{
    if (m_column)
        m_column->lines.push_back({label, value, wxSize()});
}

void Grid::LegendHeading(const wxString& title, int column)
{
    m_column = &m_columns[column == 1 ? 0 : 1];
    m_column->heading = title;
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
    if (c.m_showGrid)
    {
        for (int i = 0; i <= 16; ++i)
        {
            const int x = ToPixel(left + RoundPixel(i * w / 16));
            dc.SetPen(gridPen);
            dc.DrawLine(x, ToPixel(top), x, ToPixel(top + h));
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawLine(x, ToPixel(top + h), x, ToPixel(top + h + 5));
        }
    }
    DrawTickLabels(dc, font, xmin, xmax);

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

    const HistogramData* data = c.m_data.get();
    if (!data || !data->m_valid)
        return;

    // The labels and the legend line up with the frame, one pixel further out.
    m_left -= 1;
    m_height -= 1;
    DrawLegend(dc);
}

void Grid::DrawTickLabels(wxDC& dc, const wxFont& font, float xmin, float xmax)
{
    const ChartWin& c = *m_chart;
    wxString labels[17];
    wxCoord widths[17] = {};
    wxCoord widest = 0;
    wxCoord th = 0;
    for (int i = 0; i <= 16; ++i)
    {
        const float value = i * (xmax - xmin) / 16 + xmin;
        labels[i] = FormatValue(c.m_diameterView ? "%0.1f" : "%0.2f", value);
        dc.GetTextExtent(labels[i], &widths[i], &th, nullptr, nullptr, &font);
        widest = std::max(widest, widths[i]);
    }
    // Labels that would run together (a narrow page, the volume view's longer
    // numbers) are given to every second or fourth tick, or fewer, so that
    // neighbouring labels stay 3 pixels apart (their ink, inside the boxes,
    // further).
    const float spacing = m_width / 16;
    int step = 1;
    while (step < 16 && widest + 3 > step * spacing)
        step *= 2;
    for (int i = 0; i <= 16; i += step)
    {
        const int x = ToPixel(m_left + RoundPixel(i * m_width / 16));
        dc.DrawText(labels[i], x - widths[i] / 2, ToPixel(m_top + m_height + 10));
    }
}

void Grid::DrawTitle(wxDC& dc, wxFont font, const HistogramData& data)
{
    // File name on the left, date and time on the right; on a narrow page
    // the font shrinks, and at its smallest the name gives way in the middle.
    const wxRect titleRect(ToPixel(m_left + 1), 8, ToPixel(m_width - 1), ToPixel(m_top - 9));
    wxString name = wxFileName(data.m_name).GetFullName();
    const wxString when = wxString::Format("%s %s", data.m_date, data.m_time);
    const int gap = 12;
    wxCoord nameWidth = 0, whenWidth = 0, th = 0;
    for (double points = 12;; points -= 0.5)
    {
        font.SetFractionalPointSize(points);
        dc.SetFont(font);
        dc.GetTextExtent(name, &nameWidth, &th);
        dc.GetTextExtent(when, &whenWidth, &th);
        if (nameWidth + gap + whenWidth <= titleRect.width || points <= kSmallestTitlePoints)
            break;
    }
    if (nameWidth + gap + whenWidth > titleRect.width)
        name = ShortenInTheMiddle(dc, name, titleRect.width - gap - whenWidth);
    dc.DrawLabel(name, titleRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    dc.DrawLabel(when, titleRect, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
}

void Grid::MeasureColumn(wxDC& dc, LegendColumn& column) const
{
    column.labelWidth = column.valueWidth = 0;
    for (auto& line : column.lines)
    {
        line.labelSize = dc.GetTextExtent(line.label);
        column.labelWidth = std::max(column.labelWidth, line.labelSize.x);
        column.valueWidth = std::max(column.valueWidth, dc.GetTextExtent(line.value).x);
    }
    column.headingSize = dc.GetTextExtent(column.heading);
    column.width = std::max(column.labelWidth + 5 + column.valueWidth, column.headingSize.x);
}

void Grid::PlaceLegend(wxDC& dc)
{
    // The two columns lie on either side of the plot's middle, 30 pixels
    // apart, each as wide as its widest texts. When the page is too narrow
    // they move sideways to stay on it, and the font shrinks until they fit.
    const ChartWin& c = *m_chart;
    const int page = ToPixel(c.m_marginLeft + c.m_plotWidth + c.m_marginRight);
    const int margin = 4;
    LegendColumn& first = m_columns[0];
    LegendColumn& second = m_columns[1];
    int gap = 30;
    for (double points = 11;; points -= 0.5)
    {
        m_legendFont.SetFractionalPointSize(points);
        dc.SetFont(m_legendFont);
        MeasureColumn(dc, first);
        MeasureColumn(dc, second);
        gap = RoundToInt(30 * points / 11);
        if (first.width + gap + second.width <= page - 2 * margin || points <= kSmallestLegendPoints)
            break;
    }
    const int middle = ToPixel(m_width / 2 + m_left);
    int left = middle - gap / 2 - first.width;
    const int right = middle + gap / 2 + second.width;
    if (right > page - margin)
        left -= right - (page - margin);
    left = std::max(left, margin);
    first.left = left;
    second.left = left + first.width + gap;
}

void Grid::PaintColumn(wxDC& dc, const LegendColumn& column, int y) const
{
    dc.SetFont(m_legendFont);
    // The lines' block is centred under a heading wider than itself; the
    // labels end at its anchor.
    const int block = column.labelWidth + 5 + column.valueWidth;
    const int anchor = column.left + (column.width - block) / 2 + column.labelWidth;
    dc.DrawText(column.heading, column.left + (column.width - column.headingSize.x) / 2, y);
    y += column.headingSize.y;
    dc.DrawLine(column.left, y, column.left + column.width, y);
    y += 5;
    for (const auto& line : column.lines)
    {
        dc.DrawText(line.label, anchor - line.labelSize.x, y);
        dc.DrawText(line.value, anchor + 5, y);
        y += line.labelSize.y + 5;
    }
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
    // Its box ends where the x tick labels begin (10 pixels below the axis),
    // so the first of them never runs into it.
    const float yMinTop = std::min(top + h - 5, top + h + 10 - th);
    dc.DrawText(yMin, ToPixel(left - tw - 10), ToPixel(yMinTop));
    const wxString yMax = FormatValue("%0.0f", c.m_yMax);
    dc.GetTextExtent(yMax, &tw, &th);
    dc.DrawText(yMax, ToPixel(left - tw - 10), ToPixel(top - 5));

    DrawTitle(dc, font, data);
    font.SetPointSize(12);
    dc.SetFont(font);

    const wxString countTitle = _("Count");
    dc.GetTextExtent(countTitle, &tw, &th);
    dc.DrawRotatedText(countTitle, ToPixel(left / 2 - th / 2), ToPixel(top + h / 2 + tw / 2), 90);

    const int y0 = ToPixel(top + h + 30);
    const wxString xTitle =
        Translated(c.m_diameterView ? wxTRANSLATE("Diameter (\xC2\xB5m)") : wxTRANSLATE("Volume (pL)"));
    dc.GetTextExtent(xTitle, &tw, &th);
    dc.DrawText(xTitle, ToPixel(w / 2 + left - tw / 2), y0);

    // The legend starts below the axis title by the height of a line of the
    // 11-point legend font; its texts are gathered first, then placed.
    font.SetPointSize(11);
    dc.SetFont(font);
    dc.GetTextExtent(wxString::FromUTF8("0000.000 \xC2\xB5" "Cm (Gated)"), &tw, &th);
    const int legendTop = y0 + th + 10;
    m_legendFont = font;
    m_columns[0] = LegendColumn();
    m_columns[1] = LegendColumn();

    const FitSummary& fit = data.m_fitSummary;
    const bool fitShown = fit.noFit == 0 && c.m_showGaussian;
    const bool gated = c.m_showGates;

    LegendHeading(_("Concentrations"), 1);
    LegendPair(_("Curve Fit Concentration: "),
               fitShown ? FormatConcentration(data.m_fitConcentration * 1000) : _("N/A"));
    LegendPair(_("Gated Concentration: "),
               gated ? FormatConcentration(data.m_gatedConcentration * 1000) : _("N/A"));
    // The page's own test: the chart puts its analysis state in force
    // before it draws.
    if (small_particle_mode)
    {
        LegendPair(_("MPI: "), _("SPM"));
    }
    else
    {
        if (fitShown)
            LegendValue(_("MPI:   "), wxTRANSLATE("%.003g (Fit)"), fit.mviAdjusted / 100, FitOutOfRange());
        else
            LegendPair(_("MPI:   "), _("N/A (Fit)"));
        const float gatedConc = static_cast<float>(data.m_gatedConcentration);
        const float totalConc = static_cast<float>(data.m_totalConcentration);
        if (gated && (!std::isfinite(gatedConc) || !std::isfinite(totalConc)))
        {
            // A share of an infinite concentration is no share at all.
            LegendPair(" ", GatedOutOfRange());
        }
        else if (gated)
        {
            // The gated share of all counts, at most 1; with no counts at all
            // (a total of 0) the share is 0, or 1 when the gate still holds some.
            float r = 0;
            if (totalConc != 0)
                r = gatedConc / totalConc;
            else if (gatedConc > 0)
                r = 1;
            if (std::isnan(r))
                r = 0;
            if (r > 1)
                r = 1;
            LegendLine(" ", wxTRANSLATE("%.003g (Gated)"), static_cast<double>(r));
        }
        else
        {
            LegendPair(" ", _("N/A (Gated)"));
        }
    }
    if (c.m_showGaussian && fit.noFit != 0)
        LegendPair(_("No fit found"), "");

    LegendHeading(_("Cell/Particle Size"), 2);
    if (fitShown)
        LegendValue(_("Mean Cell Diameter: "), wxTRANSLATE("%0.3f \xC2\xB5m (Fit)"), data.m_fitDiameter,
                    FitOutOfRange());
    else
        LegendPair(_("Mean Cell Diameter: "), _("N/A (Fit)"));
    if (gated)
        LegendValue(" ", wxTRANSLATE("%0.3f \xC2\xB5m (Gated)"), data.m_gatedMeanDiameter, GatedOutOfRange());
    else
        LegendPair(" ", _("N/A (Gated)"));
    if (fitShown)
        LegendValue(_("Mean Cell Volume: "), wxTRANSLATE("%0.3f pL (Fit)"), data.m_fitVolume / 1000,
                    FitOutOfRange());
    else
        LegendPair(_("Mean Cell Volume: "), _("N/A (Fit)"));
    if (gated)
        LegendValue(" ", wxTRANSLATE("%0.3f pL (Gated)"), data.m_gatedMeanVolume / 1000, GatedOutOfRange());
    else
        LegendPair(" ", _("N/A (Gated)"));
    if (gated)
    {
        LegendLine(_("Gated Range: "), wxTRANSLATE("%0.2f to %0.2f \xC2\xB5m"),
                   data.GateEdgeDiameter(data.m_gateLow), data.GateEdgeDiameter(data.m_gateHigh));
    }
    PlaceLegend(dc);
    PaintColumn(dc, m_columns[0], legendTop);
    PaintColumn(dc, m_columns[1], legendTop);
    m_column = nullptr;
}
