#pragma once

#include "Layer.h"

// The test's counts as one thin bar per row, dark blue at the top fading to
// light blue at the axis. Draws whatever rows the record holds inside the
// plot, also those a failed read kept.
class Histogram : public Layer
{
public:
    explicit Histogram(ChartWin* chart);

    void Recalc() override;
    void Draw(wxDC& dc) override;
    wxString GetName() const override;

private:
    ChartWin* m_chart;
    // The record's rows ascend in diameter (found again by every Recalc).
    bool m_ascending = false;
};
