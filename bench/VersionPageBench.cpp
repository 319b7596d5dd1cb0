// The version check's page for hostile answers of up to the body cap
// (64 KiB): the time to build the page (line 3 cleaned), to lay it out in
// the dialog's HTML window and to paint it whole, with the resident memory
// it takes. Needs a display (xvfb-run -a).
#include "CheckVersion.h"
#include "HtmlWindow.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/html/htmlcell.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t BodyCap = 64 * 1024;
const std::string Head = "5.0.0\nhttp://dl.korvu.example/new.exe\n";

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == field)
        {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

// The peak resident size starts again from the current one.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// piece repeated until line 3 fills the body up to the cap.
std::string Fill(const std::string& start, const std::string& piece, const std::string& end = "")
{
    std::string line = start;
    const std::size_t room = BodyCap - Head.size() - end.size() - 1;
    while (line.size() + piece.size() <= room)
        line += piece;
    return line + end;
}

struct Case
{
    const char* name;
    std::string line3;
};

std::vector<Case> Cases()
{
    return {
        {"well-formed note", "<p>Now with <b>faster</b> uploads.</p>"},
        {"tables, colspan 2000000000",
         Fill("", "<table><tr><td colspan=2000000000>x</td></tr></table>")},
        {"tables, colspan and rowspan 100000",
         Fill("", "<table><tr><td colspan=100000 rowspan=100000>x</td></tr></table>")},
        {"lists nested without end", Fill("", "<ul><li>")},
        {"bold nested without end", Fill("", "<b>")},
        {"one word", Fill("", "x")},
        {"line breaks", Fill("", "<br>")},
        {"links", Fill("", "<a href=\"http://x.example/\">l</a>")},
        {"character references", Fill("", "&#65;")},
        {"images", Fill("", "<img src=\"http://127.0.0.1:9/i.png\">")},
        {"cut-off tag", Fill("<a href=\"http://x.example/", "y")},
    };
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result
{
    double buildMs = 0, layoutMs = 0, paintMs = 0;
    long residentKiB = 0, peakKiB = 0;
    int height = 0;
};

// One round: a fresh dialog-sized window, the page built, laid out and
// drawn whole into a bitmap.
Result Measure(wxFrame* frame, const Case& c)
{
    Result result;
    const long before = StatusKiB("VmRSS:");
    ResetPeak();
    auto* window = new HtmlWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(450, 150));
    window->SetFromNetwork(true);

    auto start = std::chrono::steady_clock::now();
    const wxString page = CheckVersion::NewVersionPage(5, 0, 0, "http://dl.korvu.example/new.exe",
                                                       wxString::FromUTF8(c.line3));
    result.buildMs = MsSince(start);

    start = std::chrono::steady_clock::now();
    window->SetPage(page);
    result.layoutMs = MsSince(start);

    wxHtmlContainerCell* cell = window->GetInternalRepresentation();
    result.height = cell->GetHeight();
    wxBitmap bitmap(450, std::max(1, std::min(result.height, 30000)));
    start = std::chrono::steady_clock::now();
    {
        wxMemoryDC dc(bitmap);
        wxHtmlRenderingInfo info;
        wxDefaultHtmlRenderingStyle style;
        info.SetStyle(&style);
        cell->Draw(dc, 0, 0, 0, INT_MAX, info);
    }
    result.paintMs = MsSince(start);

    result.residentKiB = StatusKiB("VmRSS:") - before;
    result.peakKiB = StatusKiB("VmHWM:") - before;
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    return result;
}
}

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(500, 300));
    frame->Show();
    wxTheApp->ProcessPendingEvents();

    std::printf("%-36s %9s %9s %9s %10s %10s %8s\n", "line 3 (up to 64 KiB)", "build ms",
                "layout ms", "paint ms", "+RSS KiB", "+peak KiB", "height");
    for (const Case& c : Cases())
    {
        std::vector<double> build, layout, paint;
        Result last;
        for (int round = 0; round < 5; ++round)
        {
            last = Measure(frame, c);
            build.push_back(last.buildMs);
            layout.push_back(last.layoutMs);
            paint.push_back(last.paintMs);
        }
        std::printf("%-36s %9.2f %9.2f %9.2f %10ld %10ld %8d\n", c.name, Median(build),
                    Median(layout), Median(paint), last.residentKiB, last.peakKiB, last.height);
    }
    std::printf("(medians of 5 rounds; memory of the last round against before it)\n");
    frame->Destroy();
    wxEntryCleanup();
    return 0;
}
