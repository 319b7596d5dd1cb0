#pragma once

#include "Layer.h"

class HistogramData;

// The gated size range: grey bands outside it and a line at each edge. The
// user drags an edge with the left button; the new edges go into the chart
// (um, what is drawn) and into the record (bins, what the statistics use).
class Gate : public Layer
{
public:
    explicit Gate(ChartWin* chart);

    void Recalc() override;
    void Draw(wxDC& dc) override;
    bool OnMotion(wxMouseEvent& event) override;
    wxString GetName() const override;

    bool IsLeftActive() const { return activeLeft; }
    bool IsRightActive() const { return activeRight; }

private:
    // Keeps the record's gate bins on its rows, low below high.
    void KeepBinsInRows(HistogramData& data) const;

    ChartWin* m_chart;
    bool activeRight = false;
    bool activeLeft = false;
};
