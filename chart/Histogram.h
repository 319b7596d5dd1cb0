#pragma once

#include "Layer.h"

#include <vector>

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
    // The bar of a row, false when it has no place inside the plot.
    bool BarOf(size_t row, const PlotArea& plot, int& px, int& py) const;

    ChartWin* m_chart;
    // The record's rows ascend in diameter (found again by every Recalc).
    bool m_ascending = false;
    // The top of the tallest bar of each pixel column (INT_MAX: none), kept
    // while the key stays the same.
    std::vector<int> m_columnTop;
    ColumnKey m_columnKey;
};
