// Reading and analysing one data file of 1200 rows, as opening a chart page
// does: read, fit, gated statistics; and refusing hostile files of one
// 100 MB line, with the time and the process's peak memory.

#include "HistogramData.h"
#include "quor_defs.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>
#include <wx/log.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
const std::string kFile = std::string(QUOR_EXAMPLES_DIR) + "/cells-55um.csv";

void BM_ReadFile(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(kFile);
    for (auto _ : state)
    {
        HistogramData rec;
        rec.ReadHistogramData(path);
        benchmark::DoNotOptimize(rec.m_valid);
    }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMicrosecond);

void BM_ReadAndAnalyseFile(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(kFile);
    for (auto _ : state)
    {
        HistogramData rec;
        rec.ReadHistogramData(path);
        rec.CurveFitData();
        rec.GatedStatistics();
        benchmark::DoNotOptimize(rec.m_gatedConcentration);
    }
}
BENCHMARK(BM_ReadAndAnalyseFile)->Unit(benchmark::kMicrosecond);

// The same from memory: the reader's own cost without the file system.
void BM_ReadAndAnalyseText(benchmark::State& state)
{
    std::ifstream file(kFile, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    for (auto _ : state)
    {
        std::istringstream in(content);
        HistogramData rec;
        rec.ReadHistogramStream(in);
        rec.CurveFitData();
        rec.GatedStatistics();
        benchmark::DoNotOptimize(rec.m_gatedConcentration);
    }
}
BENCHMARK(BM_ReadAndAnalyseText)->Unit(benchmark::kMicrosecond);

// Takes every message, debug ones included, and drops it: the messages are
// formatted as in a run with the debug log window open.
class DiscardLog : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

long PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A file whose header line starts `head` and which then holds one line of
// 100 MB of `fill` without a line end.
std::string HostileFile(const char* name, const std::string& head, char fill)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::string block(1 << 20, fill);
    for (int i = 0; i < 100; ++i)
        out << block;
    return path;
}

void RefuseHostile(benchmark::State& state, const std::string& path)
{
    wxLog* previous = wxLog::SetActiveTarget(new DiscardLog);
    wxLog::EnableLogging(true);
    wxLog::SetLogLevel(wxLOG_Max);
    const long before = PeakRssMiB();
    for (auto _ : state)
    {
        HistogramData rec;
        rec.ReadHistogramData(wxString::FromUTF8(path));
        if (rec.m_valid)
            state.SkipWithError("a hostile file was read as valid");
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssMiB());
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakRssMiB() - before);
    delete wxLog::SetActiveTarget(previous);
    wxLog::EnableLogging(false);
    std::remove(path.c_str());
}

// A row of 100 MB: a header and column header as written, then one line.
void BM_RefuseHundredMegabyteRow(benchmark::State& state)
{
    RefuseHostile(state, HostileFile("quor-bench-row.csv",
                                     "Test 1, Jan 5 10:11:12 2013, um=55um, vo=40.0,\r\nDiameter,Counts\r\n", 'x'));
}
BENCHMARK(BM_RefuseHundredMegabyteRow)->Unit(benchmark::kMillisecond)->Iterations(3);

// A header line of 100 MB.
void BM_RefuseHundredMegabyteHeader(benchmark::State& state)
{
    RefuseHostile(state, HostileFile("quor-bench-header.csv", "Test 1, Jan 5 10:11:12 2013, um=55um, ", 'x'));
}
BENCHMARK(BM_RefuseHundredMegabyteHeader)->Unit(benchmark::kMillisecond)->Iterations(3);

// A row of 100 MB of digits after a valid start.
void BM_RefuseHundredMegabyteNumber(benchmark::State& state)
{
    RefuseHostile(state, HostileFile("quor-bench-number.csv",
                                     "Test 1, Jan 5 10:11:12 2013, um=55um, vo=40.0,\r\nDiameter,Counts\r\n 4.000,",
                                     '7'));
}
BENCHMARK(BM_RefuseHundredMegabyteNumber)->Unit(benchmark::kMillisecond)->Iterations(3);
}

int main(int argc, char** argv)
{
    wxInitializer wx;
    // Debug messages are off in a normal run of the program.
    wxLog::EnableLogging(false);
    InitTipParams();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
