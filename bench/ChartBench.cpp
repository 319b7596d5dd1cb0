// Chart drawing speed on a real window (needs a display; run under xvfb-run):
// one full repaint of a 900 x 430 chart page with every layer on, one gate
// drag step from the motion event to the repainted legend, and a repaint of
// pages of ten million rows (most beyond the axis, or all inside it).
#include "ChartWin.h"
#include "HistogramData.h"
#include "Utils.h"
#include "quor_defs.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
ChartWin* g_chart = nullptr;

// The paint handler's work: every layer into an anti-aliased context over
// the page's buffer.
void Repaint(wxBitmap& buffer)
{
    wxMemoryDC mem(buffer);
    wxGCDC gc(mem);
    g_chart->DrawLayers(gc);
}

void BM_FullRepaint(benchmark::State& state)
{
    wxBitmap buffer(g_chart->m_rect.width, g_chart->m_rect.height);
    for (auto _ : state)
        Repaint(buffer);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_GateDragStep(benchmark::State& state)
{
    wxBitmap buffer(g_chart->m_rect.width, g_chart->m_rect.height);
    const float scale = g_chart->m_plotWidth / (g_chart->m_xMax - g_chart->m_xMin);
    const int start = static_cast<int>(g_chart->m_marginLeft +
                                       RoundToInt((g_chart->m_gateLowUm - g_chart->m_xMin) * scale));
    auto send = [](wxEventType type, int x) {
        wxMouseEvent event(type);
        event.SetEventObject(g_chart);
        event.m_x = x;
        event.m_y = 100;
        event.m_leftDown = true;
        g_chart->GetEventHandler()->ProcessEvent(event);
    };
    send(wxEVT_MOTION, start);
    send(wxEVT_LEFT_DOWN, start);
    int step = 0;
    for (auto _ : state)
    {
        // Back and forth over 40 pixels, two pixels per step: the edge stays
        // picked up, as in a real drag.
        const int offset = step % 40;
        send(wxEVT_MOTION, start + (offset < 20 ? 2 * offset : 2 * (40 - offset)));
        Repaint(buffer);
        ++step;
    }
    send(wxEVT_LEFT_UP, start);
}
BENCHMARK(BM_GateDragStep)->Unit(benchmark::kMillisecond);

// A data file of `rows` rows as the upload writes them. `beyond`: the
// volume-linear axis of 4 to 34 um goes on past 34 um, so all but the first
// 1200 rows lie beyond the axis; otherwise the 1200 diameters repeat, so
// every row lies inside the plot.
std::string LargeFile(const char* name, long rows, bool beyond)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "Test 1, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, xm=34, vo=40.0,\r\nDiameter,Counts\r\n";
    const double vmin = DiameterToVolume(4);
    const double step = (DiameterToVolume(34) - vmin) / NUM_BINS;
    char row[64];
    for (long i = 0; i < rows; ++i)
    {
        const long bin = beyond ? i : i % NUM_BINS;
        const double d = VolumeToDiameter(vmin + step * static_cast<double>(bin));
        const int count = static_cast<int>(300 * std::exp(-0.5 * (d - 11) * (d - 11)));
        const int n = std::snprintf(row, sizeof row, "%6.3f,%d\r\n", d, count);
        out.write(row, n);
    }
    return path;
}

void RepaintLarge(benchmark::State& state, bool beyond)
{
    // Children of the bench frame, which deletes them when it goes.
    static ChartWin* pages[2] = {};
    ChartWin*& page = pages[beyond ? 1 : 0];
    if (!page)
    {
        const std::string path = LargeFile(beyond ? "quor-bench-beyond.csv" : "quor-bench-inside.csv",
                                           10000000, beyond);
        page = new ChartWin(g_chart->GetParent(), wxID_ANY, wxDefaultPosition, wxSize(900, 430), 0);
        page->Hide();
        const bool loaded = page->LoadData(wxString::FromUTF8(path));
        std::remove(path.c_str());
        if (!loaded)
        {
            state.SkipWithError("cannot load the large file");
            return;
        }
        page->m_showGates = true;
    }
    wxBitmap buffer(900, 430);
    auto repaint = [&] {
        wxMemoryDC mem(buffer);
        wxGCDC gc(mem);
        page->Render(gc, wxSize(900, 430));
    };
    // The first repaint after loading (or a zoom or resize) also works out
    // what the rows show in each pixel column; timed apart from the repaints
    // that follow (hovering, dragging the gate).
    page->Update();
    const auto start = std::chrono::steady_clock::now();
    repaint();
    const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
    for (auto _ : state)
        repaint();
    state.counters["rows"] = static_cast<double>(page->GetData()->m_counts.size());
    state.counters["first_repaint_ms"] = first.count();
}

void BM_RepaintTenMillionRowsMostlyBeyondTheAxis(benchmark::State& state)
{
    RepaintLarge(state, true);
}
BENCHMARK(BM_RepaintTenMillionRowsMostlyBeyondTheAxis)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepaintTenMillionRowsInsideThePlot(benchmark::State& state)
{
    RepaintLarge(state, false);
}
BENCHMARK(BM_RepaintTenMillionRowsInsideThePlot)->Unit(benchmark::kMillisecond)->Iterations(3);

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "cannot start wx (is there a display?)\n");
        return 2;
    }
    wxLog::EnableLogging(false);
    InitTipParams();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chart bench");
    g_chart = new ChartWin(frame, wxID_ANY, wxDefaultPosition, wxSize(900, 430), 0);
    frame->SetClientSize(900, 430);
    frame->Show();
    g_chart->SetSize(0, 0, 900, 430);
    for (int i = 0; i < 20 && g_chart->m_rect.width != 900; ++i)
        wxYield();
    if (!g_chart->LoadData(QUOR_EXAMPLES_DIR "/cells-55um.csv"))
    {
        std::fprintf(stderr, "cannot load the example file\n");
        return 2;
    }
    g_chart->m_showHistogram = g_chart->m_showGrid = g_chart->m_showGaussian = true;
    g_chart->m_showSmooth = g_chart->m_showGates = true;
    std::printf("chart client area %d x %d\n", g_chart->m_rect.width, g_chart->m_rect.height);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    frame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
