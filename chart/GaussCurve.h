#pragma once

#include "Layer.h"

#include <vector>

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

    // The curve's point at a row, false when it cannot be placed (a
    // diameter or curve value that is not a number).
    bool PointOf(size_t row, const PlotArea& plot, float& px, float& py) const;

    ChartWin* m_chart;
    // The record's rows ascend in diameter (found again by every Recalc).
    bool m_ascending = false;
    // The highest point of each pixel column (infinity: none), kept while
    // the key stays the same.
    std::vector<float> m_columnY;
    ColumnKey m_columnKey;
};
