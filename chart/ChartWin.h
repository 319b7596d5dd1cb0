#pragma once

#include "AnalysisState.h"
#include "ChartIds.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

class HistogramData;
class Layer;
class Grid;
class Histogram;
class SmoothGraph;
class Gate;
class GaussCurve;
class wxMenu;

// One page of the chart notebook: shows one test as a stack of layers (grid,
// histogram, gate, smoothed graph, Gaussian curve), owns the test's record,
// keeps the axis limits, view and show switches, and turns mouse input into
// gate dragging and a context menu. The layers, the main frame and the
// printout read and write the members directly.
class ChartWin : public wxPanel
{
public:
    ChartWin();
    ChartWin(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    ~ChartWin() override;

    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    // Reads and analyses a data file; false when the file is not a valid test.
    // Does not repaint.
    bool LoadData(const wxString& path);
    // Makes this page's test the process-wide analysis state.
    void SetGlobals();
    // The analysis state of this page's test, captured when it was loaded
    // (for a page without a valid test, that of an empty record). The page
    // puts it in force whenever it computes or draws.
    const AnalysisState& GetAnalysisState() const { return m_state; }

    void ZoomInY();
    void ZoomOutY();
    void ZoomInX();
    void ZoomOutX();
    void ResetZoom();

    // Switches between the diameter and the volume view and repaints.
    void ToggleView();

    void SetPlotArea(int width, int height);
    void AutoScaleY();
    // Recalculates every layer in draw order; does not repaint (the toolkit's
    // Update would flush pending paints, which the chart never needs).
    void Update() override;
    // Clears to white and draws every layer in order.
    void DrawLayers(wxDC& dc);
    // Draws the chart as it would look in a client area of the given size
    // into any device context (screen, bitmap, printer, SVG). The page's own
    // geometry is restored afterwards.
    void Render(wxDC& dc, const wxSize& size);
    // Draws the chart at the page's client size into the caller's bitmap
    // (client size + 1 in each direction), anti-aliased as on screen.
    void Render(wxBitmap& target);
    // The chart as a bitmap on the clipboard.
    void CopyToClipboard();
    // Asks for a PNG or BMP file name and saves the chart there.
    void SaveBitmapToFile();
    // Saves the chart at the page's client size + 1 to `path`, as PNG or BMP
    // by the name's ending in any letter case; any other name gets the
    // "Save Error" box and nothing is written. True when a file was written.
    bool SaveChartPicture(const wxString& path);
    // The name the save dialog offers: the test's file name without folders
    // and extension, followed by ".png".
    wxString DefaultImageName() const;
    // Prints the chart on one page with the print dialog.
    void Print();

    // The context menu of a right click.
    std::unique_ptr<wxMenu> CreateContextMenu() const;
    void ShowContextMenu(const wxPoint& pos);

    HistogramData* GetData() const { return m_data.get(); }
    Layer* GetLayer(size_t i) const { return i < m_layers.size() ? m_layers[i].get() : nullptr; }
    size_t GetLayerCount() const { return m_layers.size(); }

    // The name under which a file is shown: its path without the data folder
    // in front. With no data folder every path separator goes.
    static wxString NameForPath(const wxString& path, const wxString& dataFolder);

    wxRect m_rect;
    std::unique_ptr<HistogramData> m_data;
    // The layers by their roles; m_layers owns them, in draw order.
    Grid* m_grid;
    Histogram* m_histogram;
    SmoothGraph* m_smoothGraph;
    Gate* m_gate;
    GaussCurve* m_gaussCurve;
    std::vector<std::unique_ptr<Layer>> m_layers;
    Layer* m_activeLayer;
    bool m_leftDown;
    float m_plotWidth;
    float m_plotHeight;
    float m_xMin;
    float m_xMax;
    float m_yMin;
    float m_yMax;
    float m_marginLeft;
    float m_marginRight;
    float m_marginTop;
    float m_marginBottom;
    bool m_showHistogram;
    bool m_showGrid;
    bool m_showGates;
    bool m_showGaussian;
    bool m_showSmooth;
    bool m_diameterView;
    float m_gateLowUm;
    float m_gateHighUm;

private:
    AnalysisState m_state;

    void Init();
    void BuildLayers();
    void DeleteLayers();
    // Remembers the analysis state in force as this page's own.
    void CaptureAnalysisState();
    // Makes this page its notebook's selected page, when it lies in one.
    void SelectOwnPage();

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnToggleView(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(ChartWin);
    wxDECLARE_EVENT_TABLE();
};
