// The version check's page for hostile answers of up to the body cap
// (64 KiB), in the download address (line 2) or in the note under it (line
// 3): the time to build the page (the address checked, line 3 cleaned), to
// lay it out in the dialog's HTML window and to paint it whole, with the
// resident memory it takes. Needs a display (xvfb-run -a). An argument runs
// only the cases whose name contains it.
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
#include <malloc.h>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t BodyCap = 64 * 1024;
const std::string Version = "5.0.0";
const std::string Address = "http://dl.korvu.example/new.exe";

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

// piece repeated until one line fills the body up to the cap, beside the
// version line and a line of otherBytes (three line ends in all).
std::string Fill(const std::string& start, const std::string& piece, std::size_t otherBytes,
                 const std::string& end = "")
{
    std::string line = start;
    const std::size_t room = BodyCap - Version.size() - otherBytes - end.size() - 3;
    while (line.size() + piece.size() <= room)
        line += piece;
    return line + end;
}

// A line 3 that fills the body beside the usual address.
std::string Fill3(const std::string& start, const std::string& piece, const std::string& end = "")
{
    return Fill(start, piece, Address.size(), end);
}

// A line 2 that fills the body, line 3 empty.
std::string Fill2(const std::string& start, const std::string& piece)
{
    return Fill(start, piece, 0);
}

struct Case
{
    const char* name;
    std::string line2;
    std::string line3;
};

std::vector<Case> Cases()
{
    return {
        {"well-formed note", Address, "<p>Now with <b>faster</b> uploads.</p>"},
        {"tables, colspan 2000000000", Address,
         Fill3("", "<table><tr><td colspan=2000000000>x</td></tr></table>")},
        {"tables, colspan and rowspan 100000", Address,
         Fill3("", "<table><tr><td colspan=100000 rowspan=100000>x</td></tr></table>")},
        {"lists nested without end", Address, Fill3("", "<ul><li>")},
        {"bold nested without end", Address, Fill3("", "<b>")},
        {"one word", Address, Fill3("", "x")},
        {"line breaks", Address, Fill3("", "<br>")},
        {"links", Address, Fill3("", "<a href=\"http://x.example/\">l</a>")},
        {"a long link of many words", Address,
         Fill3("<a href=\"http://x.example/" + std::string(2000, 'a') + "\">", "w ", "</a>")},
        {"character references", Address, Fill3("", "&#65;")},
        {"images", Address, Fill3("", "<img src=\"http://127.0.0.1:9/i.png\">")},
        {"cut-off tag", Address, Fill3("<a href=\"http://x.example/", "y")},
        {"line 2: longest usable address", Address + "?" + std::string(2048 - Address.size() - 1, 'a'),
         ""},
        {"line 2: address and short words", Fill2(Address, " w"), ""},
        {"line 2: one address to the cap", Fill2(Address + "?", "a"), ""},
        {"line 2: javascript: and words", Fill2("javascript:alert(1)//", " w"), ""},
        {"line 2: control characters", Fill2(Address + "?", "\x1b\x07"), ""},
        {"line 2: quotes, brackets, ampersands", Fill2(Address + "?", "\"<>&"), ""},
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
    const wxString page = CheckVersion::NewVersionPage(5, 0, 0, wxString::FromUTF8(c.line2),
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
    // Freed memory goes back to the system, so that the next round's
    // growth is its own and not hidden by what the allocator kept.
    malloc_trim(0);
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

    const std::string only = argc > 1 ? argv[1] : "";
    std::printf("%-36s %9s %9s %9s %10s %10s %8s\n", "line 3, or line 2 (up to 64 KiB)",
                "build ms", "layout ms", "paint ms", "+RSS KiB", "+peak KiB", "height");
    for (const Case& c : Cases())
    {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        std::vector<double> build, layout, paint;
        Result most;
        for (int round = 0; round < 5; ++round)
        {
            const Result r = Measure(frame, c);
            build.push_back(r.buildMs);
            layout.push_back(r.layoutMs);
            paint.push_back(r.paintMs);
            most.residentKiB = std::max(most.residentKiB, r.residentKiB);
            most.peakKiB = std::max(most.peakKiB, r.peakKiB);
            most.height = r.height;
        }
        std::printf("%-36s %9.2f %9.2f %9.2f %10ld %10ld %8d\n", c.name, Median(build),
                    Median(layout), Median(paint), most.residentKiB, most.peakKiB, most.height);
    }
    std::printf("(times: medians of 5 rounds; memory: the most that a round added, against "
                "before it)\n");
    frame->Destroy();
    wxEntryCleanup();
    return 0;
}
