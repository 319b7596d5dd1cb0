// Opening data files in the main frame: from the open command to the painted
// chart page, for one file, and for 20 different files one after another,
// with the resident memory after the 20 pages. Needs a display (xvfb-run -a).
#include "AppSettings.h"
#include "AuiFrame.h"
#include "ChartWin.h"
#include "ProcessGlobals.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class BenchApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxInitAllImageHandlers();
        return true;
    }
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

int g_paints = 0;

// Opens one file as the command does and waits until its page has painted.
double OpenMs(AuiFrame* frame, const wxString& path)
{
    auto start = std::chrono::steady_clock::now();
    frame->OpenDataFile(path);
    ChartWin* chart = frame->GetSelectedChart();
    int paints = g_paints;
    chart->Bind(wxEVT_PAINT, [](wxPaintEvent& event) {
        ++g_paints;
        event.Skip();
    });
    // Wait for the page's first paint. GTK paints on its frame clock, so
    // the times below move in steps of about one display frame (16 ms).
    while (g_paints == paints)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        chart->wxWindow::Update();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// 20 differently named copies of the examples, so each opens its own page.
std::vector<wxString> MakeFiles(const wxString& folder)
{
    const char* examples[] = {"cells-55um.csv", "cells-40um.csv", "beads-ecc.csv",
                              "small-particles-55um.csv"};
    std::vector<wxString> files;
    for (int i = 0; i < 20; ++i)
    {
        wxString target = wxString::Format("%s/file%02d.csv", folder, i);
        wxCopyFile(wxString(QUOR_EXAMPLES_DIR) + "/" + examples[i % 4], target);
        files.push_back(target);
    }
    return files;
}
}

int main(int argc, char** argv)
{
    char home[] = "/tmp/quorbench-XXXXXX";
    setenv("HOME", mkdtemp(home), 1);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Warning);  // keep the analysis' debug lines out of the timing
    app_settings = new AppSettings;
    std::vector<wxString> files = MakeFiles(home);

    std::vector<double> single;
    for (int round = 0; round < 15; ++round)
    {
        auto* frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition,
                                   wxSize(900, 700));
        frame->Show();
        wxTheApp->ProcessPendingEvents();
        single.push_back(OpenMs(frame, files[round % files.size()]));
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }

    auto* frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition,
                               wxSize(900, 700));
    frame->Show();
    wxTheApp->ProcessPendingEvents();
    long before = ResidentKiB();
    std::vector<double> twenty;
    for (const wxString& path : files)
        twenty.push_back(OpenMs(frame, path));
    long after = ResidentKiB();

    std::printf("open one file, command to painted page: median %.2f ms (15 runs)\n",
                Median(single));
    std::printf("20 files one after another: median %.2f ms per file, slowest %.2f ms\n",
                Median(twenty), *std::max_element(twenty.begin(), twenty.end()));
    std::printf("resident memory: %ld KiB with the frame, %ld KiB after 20 pages (+%ld KiB)\n",
                before, after, after - before);
    frame->Destroy();
    wxEntryCleanup();
    return 0;
}
