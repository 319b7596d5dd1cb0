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
    // One step of the curve: the fill column under (px, py), then the line
    // to it from the previous point.
    static void DrawStep(wxDC& dc, int fromX, int fromY, float px, float py, float bottom);

    ChartWin* m_chart;
    // The record's rows ascend in diameter (found again by every Recalc).
    bool m_ascending = false;
};
