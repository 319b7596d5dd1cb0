#pragma once

#include "Layer.h"

#include <vector>

// The histogram resampled onto 150 points between 2 and 34 um, gaps filled
// from above, smoothed once and drawn as a green polyline. Resampling runs
// only in Recalc (loading and resizing), never while painting.
class SmoothGraph : public Layer
{
public:
    static constexpr int kPoints = 150;
    static constexpr float kMinUm = 2.0f;
    static constexpr float kMaxUm = 34.0f;
    // 150 / (34 - 2) points per um.
    static constexpr float kPointsPerUm = 4.6875f;

    struct Point
    {
        float x = 0;       // um
        float value = 0;   // counts
        int occupancy = 0; // rows that fell on the point
    };

    explicit SmoothGraph(ChartWin* chart);

    void Recalc() override;
    void Draw(wxDC& dc) override;
    wxString GetName() const override;

    const std::vector<Point>& GetPoints() const { return m_points; }

private:
    void Rebin();

    ChartWin* m_chart;
    std::vector<Point> m_points;
};
