// Reading and analysing one data file of 1200 rows, as opening a chart page
// does: read, fit, gated statistics.

#include "HistogramData.h"
#include "quor_defs.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>
#include <wx/log.h>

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
