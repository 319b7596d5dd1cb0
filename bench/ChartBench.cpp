// Chart drawing speed on a real window (needs a display; run under xvfb-run):
// one full repaint of a 900 x 430 chart page with every layer on, and one
// gate drag step from the motion event to the repainted legend.
#include "ChartWin.h"
#include "HistogramData.h"
#include "quor_defs.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>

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
