#include "GaussCurve.h"

#include "ChartWin.h"
#include "Grid.h"
#include "HistogramData.h"

GaussCurve::GaussCurve(ChartWin* chart) : m_chart(chart)
{
}

void GaussCurve::Recalc()
{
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
    const wxColour fillTop(0, 150, 0);
    const wxColour fillBottom(150, 255, 150);
    // The previous point; a row that cannot be placed (a diameter or curve
    // value that is not a number) breaks the line there.
    bool havePrevious = false;
    float prevX = 0;
    float prevY = 0;
    for (size_t i = 0; i < data->m_diameters.size(); ++i)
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
        if (i >= 1 && havePrevious)
        {
            const int colX = ToPixel(px);
            const int colY = ToPixel(py);
            const int height = ToPixel(bottom - py);
            if (height > 0)
                dc.GradientFillLinear(wxRect(colX, colY, 1, height), fillTop, fillBottom, wxDOWN);
            dc.SetPen(*wxRED_PEN);
            dc.DrawLine(ToPixel(prevX), ToPixel(prevY), colX, colY);
        }
        prevX = px;
        prevY = py;
        havePrevious = true;
    }
    dc.DestroyClippingRegion();
}
