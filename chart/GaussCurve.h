#pragma once

#include "Layer.h"

// The fitted Gaussian as a red line over a dark-to-light green fill, drawn
// from the fit summary whether or not the fit was accepted.
class GaussCurve : public Layer
{
public:
    explicit GaussCurve(ChartWin* chart);

    void Recalc() override;
    void Draw(wxDC& dc) override;
    wxString GetName() const override;

private:
    ChartWin* m_chart;
};
