#include "ChartWin.h"

#include "AppSettings.h"
#include "GaussCurve.h"
#include "Gate.h"
#include "Grid.h"
#include "Histogram.h"
#include "HistogramData.h"
#include "Layer.h"
#include "PrintOut.h"
#include "ProcessGlobals.h"
#include "ScopedAnalysisState.h"
#include "SmoothGraph.h"
#include "quor_defs.h"

#include <wx/bookctrl.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/print.h>

#include <cmath>
#include <exception>

wxIMPLEMENT_DYNAMIC_CLASS(ChartWin, wxPanel);

wxBEGIN_EVENT_TABLE(ChartWin, wxPanel)
    EVT_SIZE(ChartWin::OnSize)
    EVT_PAINT(ChartWin::OnPaint)
    EVT_ERASE_BACKGROUND(ChartWin::OnEraseBackground)
    EVT_MOTION(ChartWin::OnMotion)
    EVT_LEFT_DOWN(ChartWin::OnLeftDown)
    EVT_LEFT_UP(ChartWin::OnLeftUp)
    EVT_RIGHT_DOWN(ChartWin::OnRightDown)
    EVT_MOUSEWHEEL(ChartWin::OnMouseWheel)
    EVT_LEAVE_WINDOW(ChartWin::OnLeaveWindow)
    EVT_MENU(ID_CHART_VOLUME_VIEW, ChartWin::OnToggleView)
    EVT_MENU(ID_CHART_DIAMETER_VIEW, ChartWin::OnToggleView)
    EVT_MENU(ID_CHART_COPY, ChartWin::OnCopy)
wxEND_EVENT_TABLE()

namespace
{
// The y step of one zoom operation grows with the scale.
float ZoomStepY(float yMax)
{
    if (yMax > 3000)
        return 80;
    if (yMax > 2000)
        return 60;
    if (yMax > 1000)
        return 40;
    return 20;
}

// Largest axis maximum AutoScaleY produces; keeps 1.2 x a huge count inside
// int when it is truncated.
constexpr double kMaxAutoScale = 1.0e9;
}

ChartWin::ChartWin()
{
    Init();
}

ChartWin::ChartWin(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

ChartWin::~ChartWin()
{
    m_data.reset();
    DeleteLayers();
}

void ChartWin::Init()
{
    m_rect = wxRect(0, 0, 300, 300);
    m_grid = nullptr;
    m_histogram = nullptr;
    m_smoothGraph = nullptr;
    m_gate = nullptr;
    m_gaussCurve = nullptr;
    m_layers.clear();
    m_activeLayer = nullptr;
    m_leftDown = false;
    m_plotWidth = 515;
    m_plotHeight = 170;
    m_xMin = app_settings ? app_settings->GetXAxisMin() : 2.0f;
    m_xMax = app_settings ? app_settings->GetXAxisMax() : 34.0f;
    m_yMin = app_settings ? app_settings->GetYAxisMin() : 0.0f;
    m_yMax = app_settings ? app_settings->GetYAxisMax() : 100.0f;
    m_marginLeft = 60;
    m_marginRight = 25;
    m_marginTop = 30;
    m_marginBottom = 200;
    m_showHistogram = true;
    m_showGrid = true;
    m_showGates = false;
    m_showGaussian = true;
    m_showSmooth = false;
    m_diameterView = true;
    m_gateLowUm = 8.0f;
    m_gateHighUm = 20.0f;
    SetPlotArea(600, 400);
    m_data = std::make_unique<HistogramData>(this);
    CaptureAnalysisState();
}

bool ChartWin::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                      long style)
{
    wxPanel::Create(parent, id, pos, size, style, "panel");
    BuildLayers();
    return true;
}

void ChartWin::BuildLayers()
{
    DeleteLayers();
    auto grid = std::make_unique<Grid>(this);
    auto histogram = std::make_unique<Histogram>(this);
    auto smoothGraph = std::make_unique<SmoothGraph>(this);
    auto gate = std::make_unique<Gate>(this);
    auto gaussCurve = std::make_unique<GaussCurve>(this);
    m_grid = grid.get();
    m_histogram = histogram.get();
    m_smoothGraph = smoothGraph.get();
    m_gate = gate.get();
    m_gaussCurve = gaussCurve.get();
    m_activeLayer = m_gate;
    m_layers.push_back(std::move(grid));
    m_layers.push_back(std::move(histogram));
    m_layers.push_back(std::move(gate));
    m_layers.push_back(std::move(smoothGraph));
    m_layers.push_back(std::move(gaussCurve));
}

void ChartWin::DeleteLayers()
{
    m_layers.clear();
    m_grid = nullptr;
    m_histogram = nullptr;
    m_smoothGraph = nullptr;
    m_gate = nullptr;
    m_gaussCurve = nullptr;
    m_activeLayer = nullptr;
}

wxString ChartWin::NameForPath(const wxString& path, const wxString& dataFolder)
{
    const wxString sep = wxFileName::GetPathSeparator();
    wxString name = path;
    if (dataFolder.empty())
    {
        // Nothing to strip in front; the separators themselves go, as they
        // always have for a page opened without a data folder.
        name.Replace(sep, wxEmptyString, true);
        return name;
    }
    wxString prefix = dataFolder;
    if (!prefix.EndsWith(sep))
        prefix += sep;
    // Only a leading folder is removed: a path that merely contains the data
    // folder's text somewhere further on keeps it.
    wxString rest;
    if (name.StartsWith(prefix, &rest))
        return rest;
    return name;
}

bool ChartWin::LoadData(const wxString& path)
{
    m_data = std::make_unique<HistogramData>(this);
    try
    {
        m_data->ReadHistogramData(path);
    }
    catch (...)
    {
        wxLogDebug("Exception loading %s\n", path);
        m_data = std::make_unique<HistogramData>(this);
    }
    if (!m_data->m_valid)
    {
        // The page keeps the state of its empty record. The histogram still
        // draws the rows a failed read kept; the layers learn about the new
        // record all the same.
        CaptureAnalysisState();
        Update();
        return false;
    }

    m_data->CurveFitData();
    CaptureAnalysisState();
    // The gate edges lie on the axis the test is analysed on. The rows of an
    // uploaded test may be written on another one (an ecc tip's test is
    // written from 2 um while its axis starts at 4 um), so the rows'
    // diameters could put an edge off the axis, where it cannot be taken
    // hold of.
    m_gateLowUm = static_cast<float>(m_data->BinToSize(m_data->m_gateLow));
    m_gateHighUm = static_cast<float>(m_data->BinToSize(m_data->m_gateHigh));
    m_xMin = static_cast<float>(GetScaleMin());
    m_xMax = static_cast<float>(m_data->m_xm);
    m_data->GatedStatistics();
    AutoScaleY();
    m_data->m_name = NameForPath(path, app_settings ? app_settings->GetWorkspace() : wxString());
    if (m_smoothGraph)
        m_smoothGraph->Recalc();
    Update();
    return true;
}

void ChartWin::SetGlobals()
{
    // A failed read leaves a record whose header may be only half read; its
    // page keeps the state of an empty record.
    if (!m_data->m_valid)
    {
        m_state.MakeCurrent();
        return;
    }
    m_data->SetGlobals();
    CaptureAnalysisState();
}

void ChartWin::CaptureAnalysisState()
{
    m_state = AnalysisState::Current();
}

void ChartWin::SetPlotArea(int width, int height)
{
    m_plotWidth = width - m_marginLeft - m_marginRight;
    m_plotHeight = height - m_marginTop - m_marginBottom;
}

void ChartWin::AutoScaleY()
{
    double maximum = 10.0;
    const std::vector<double>& d = m_data->m_diameters;
    const std::vector<double>& c = m_data->m_counts;
    const size_t n = std::min(d.size(), c.size());
    if (m_data->m_fitSummary.noFit == 0)
    {
        double peak = m_data->m_fitSummary.gaussFitLocation;
        if (peak - 4 < 2)
            peak = 6;
        for (size_t i = 0; i < n; ++i)
            if (d[i] > peak - 4 && d[i] < peak + 4 && 1.2 * c[i] > maximum)
                maximum = 1.2 * c[i];
    }
    else
    {
        for (size_t i = 0; i < n; ++i)
            if (1.2 * c[i] > maximum)
                maximum = 1.2 * c[i];
    }
    if (!(maximum <= kMaxAutoScale))
        maximum = kMaxAutoScale;
    m_yMax = static_cast<float>(static_cast<int>(maximum) / 10 * 10);
}

void ChartWin::ZoomInY()
{
    m_yMax -= ZoomStepY(m_yMax);
    if (m_yMax < 10)
        m_yMax = 10;
    Refresh(false);
}

void ChartWin::ZoomOutY()
{
    m_yMax += ZoomStepY(m_yMax);
    Refresh(false);
}

void ChartWin::ZoomInX()
{
    m_xMax -= 1;
    if (m_xMax < 4)
        m_xMax = 4;
    if (m_xMax < m_xMin + 1)
        m_xMax = m_xMin + 1;
    Refresh(false);
}

void ChartWin::ZoomOutX()
{
    m_xMax += 1;
    if (m_xMax > 34)
        m_xMax = 34;
    Refresh(false);
}

void ChartWin::ResetZoom()
{
    const ScopedAnalysisState own(m_state);
    AutoScaleY();
    m_xMin = static_cast<float>(GetScaleMin());
    m_xMax = static_cast<float>(m_data->m_xm);
    Refresh(false);
}

void ChartWin::ToggleView()
{
    m_diameterView = !m_diameterView;
    Refresh(false);
}

void ChartWin::Update()
{
    const ScopedAnalysisState own(m_state);
    for (const auto& layer : m_layers)
        layer->Recalc();
}

void ChartWin::DrawLayers(wxDC& dc)
{
    // Screen, clipboard, image files and printout all draw here.
    const ScopedAnalysisState own(m_state);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    for (const auto& layer : m_layers)
        layer->Draw(dc);
}

void ChartWin::Render(wxDC& dc, const wxSize& size)
{
    const wxRect savedRect = m_rect;
    const float savedWidth = m_plotWidth;
    const float savedHeight = m_plotHeight;
    m_rect = wxRect(0, 0, size.x, size.y);
    SetPlotArea(size.x, size.y);
    DrawLayers(dc);
    m_rect = savedRect;
    m_plotWidth = savedWidth;
    m_plotHeight = savedHeight;
}

void ChartWin::Render(wxBitmap& target)
{
    // Drawn once into a bitmap of the screen's depth through an anti-aliased
    // context, then copied onto the caller's bitmap, as the paint handler does.
    wxBitmap buffer(m_rect.width + 1, m_rect.height + 1, wxBITMAP_SCREEN_DEPTH);
    {
        wxMemoryDC memDC(buffer);
        wxGCDC gcdc(memDC);
        DrawLayers(gcdc);
    }
    wxMemoryDC targetDC(target);
    {
        wxGCDC gcdc(targetDC);
        gcdc.DrawBitmap(buffer, 0, 0, false);
    }
    targetDC.SelectObject(wxNullBitmap);
}

void ChartWin::CopyToClipboard()
{
    if (!wxTheClipboard->Open())
        return;
    wxBitmap bitmap(m_rect.width + 1, m_rect.height + 1, wxBITMAP_SCREEN_DEPTH);
    Render(bitmap);
    wxTheClipboard->SetData(new wxBitmapDataObject(bitmap));
    wxTheClipboard->Close();
}

wxString ChartWin::DefaultImageName() const
{
    return wxFileName(m_data->m_name).GetName() + ".png";
}

void ChartWin::SaveBitmapToFile()
{
    wxFileDialog dialog(this, _("Save Chart Picture"), wxEmptyString, DefaultImageName(),
                        _("PNG or BMP file (*.png;*.bmp)|*.png;*.bmp"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    SaveChartPicture(dialog.GetPath());
}

bool ChartWin::SaveChartPicture(const wxString& path)
{
    wxBitmap bitmap(m_rect.width + 1, m_rect.height + 1, wxBITMAP_SCREEN_DEPTH);
    Render(bitmap);

    // The type comes from the ending alone, whatever its letter case; the
    // file keeps the name exactly as entered.
    const wxString lower = path.Lower();
    wxBitmapType type = wxBITMAP_TYPE_INVALID;
    if (lower.EndsWith(".png"))
        type = wxBITMAP_TYPE_PNG;
    else if (lower.EndsWith(".bmp"))
        type = wxBITMAP_TYPE_BMP;

    if (type == wxBITMAP_TYPE_INVALID)
    {
        wxMessageDialog box(this, _("Invalid file type. Please use either png or bmp."), _("Save Error"),
                            wxOK | wxCENTRE | wxICON_INFORMATION);
        box.ShowModal();
        return false;
    }
    // A failed save is reported to the user by the image handler itself.
    const bool saved = bitmap.SaveFile(path, type);
    wxLogDebug("Saved image to: %s", path);
    return saved;
}

void ChartWin::Print()
{
    const wxPrintData start = print_data ? *print_data : wxPrintData();
    wxPrintDialogData dialogData(start);
    wxPrinter printer(&dialogData);
    PrintOut printout(this, m_data->m_name);
    const bool printed = printer.Print(this, &printout, true);
    ReportPrintResult(printed, wxPrinter::GetLastError(),
                      printer.GetPrintDialogData().GetPrintData());
}

std::unique_ptr<wxMenu> ChartWin::CreateContextMenu() const
{
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ID_CHART_VOLUME_VIEW, _("&Switch to Volume View"), "");
    menu->Append(ID_CHART_DIAMETER_VIEW, _("&Switch to Diameter View"), "");
    menu->AppendSeparator();
    menu->Append(ID_CHART_COPY, _("&Copy to Clipboard"), "");
    menu->Enable(ID_CHART_VOLUME_VIEW, m_diameterView);
    menu->Enable(ID_CHART_DIAMETER_VIEW, !m_diameterView);
    return menu;
}

void ChartWin::ShowContextMenu(const wxPoint& pos)
{
    const std::unique_ptr<wxMenu> menu = CreateContextMenu();
    PopupMenu(menu.get(), pos);
}

void ChartWin::OnSize(wxSizeEvent&)
{
    const wxSize client = GetClientSize();
    m_rect = wxRect(0, 0, client.x, client.y);
    SetPlotArea(client.x, client.y);
    Update();
    Refresh(true);
}

void ChartWin::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    wxGCDC gcdc(dc);
    DrawLayers(gcdc);
}

void ChartWin::OnEraseBackground(wxEraseEvent&)
{
}

void ChartWin::OnMotion(wxMouseEvent& event)
{
    if (!m_activeLayer || !m_showGates)
        return;
    // The page may be visible without being selected: the gate's bins and
    // the statistics must come from its own test's axis.
    const ScopedAnalysisState own(m_state);
    const bool wasLeft = m_gate && m_gate->IsLeftActive();
    const bool wasRight = m_gate && m_gate->IsRightActive();
    if (m_activeLayer->OnMotion(event))
    {
        m_data->GatedStatistics();
        Refresh(false);
    }
    else if (m_gate && (m_gate->IsLeftActive() != wasLeft || m_gate->IsRightActive() != wasRight))
    {
        // Only the edge under the mouse changed: its colour and the cursor.
        Refresh(false);
    }
}

void ChartWin::OnLeftDown(wxMouseEvent&)
{
    SelectOwnPage();
    m_leftDown = true;
}

void ChartWin::OnLeftUp(wxMouseEvent&)
{
    m_leftDown = false;
}

void ChartWin::OnRightDown(wxMouseEvent& event)
{
    ShowContextMenu(event.GetPosition());
}

void ChartWin::SelectOwnPage()
{
    // With pages side by side the user can work in one that is not the
    // notebook's selection; the frame's tools act on the selection, so a
    // click makes this page the selection, as a click on its tab does.
    auto* book = dynamic_cast<wxBookCtrlBase*>(GetParent());
    if (!book)
        return;
    const int index = book->FindPage(this);
    if (index != wxNOT_FOUND && index != book->GetSelection())
        book->SetSelection(static_cast<size_t>(index));
}

void ChartWin::OnMouseWheel(wxMouseEvent&)
{
}

void ChartWin::OnLeaveWindow(wxMouseEvent&)
{
    SetCursor(*wxSTANDARD_CURSOR);
}

void ChartWin::OnToggleView(wxCommandEvent&)
{
    ToggleView();
}

void ChartWin::OnCopy(wxCommandEvent&)
{
    CopyToClipboard();
}
