#pragma once

// Helpers for tests that write and read data files: files in the format the
// upload writer produces, a captured file-error reporter and a scoped number
// locale.

#include "DataFileText.h"
#include "HistogramData.h"
#include "TestEnv.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testutil
{
inline std::string FilesDir()
{
    return std::string(QUOR_TEST_DATA_DIR) + "/files/";
}

inline std::string TempPath(const std::string& name)
{
    return TestEnv::Home() + "/" + name;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline double Volume(double d)
{
    return d * d * d * 3.141592653589793 / 6.0;
}

inline double Diameter(double v)
{
    return std::pow(6.0 * v / 3.141592653589793, 1.0 / 3.0);
}

// A data file as the upload writes it: the header padded to 160 characters,
// "Diameter<sep>Counts", then one "%6.3f<sep>%d" row per count, all lines
// ending in CR LF. Numbers follow the current number locale.
inline std::string WriterFormat(const std::string& header, char sep, const std::vector<int>& counts,
                                double dmin = 4, double dmax = 34)
{
    char buf[256];
    std::string text;
    std::snprintf(buf, sizeof buf, "%-160.160s\r\n", header.c_str());
    text += buf;
    text += std::string("Diameter") + sep + "Counts\r\n";
    const double vmin = Volume(dmin);
    const double step = (Volume(dmax) - vmin) / 1200;
    double v = vmin;
    for (int count : counts)
    {
        std::snprintf(buf, sizeof buf, "%6.3f%c%d\r\n", Diameter(v), sep, count);
        text += buf;
        v += step;
    }
    return text;
}

// A population of cells: `total` cells of mean diameter `mean` and spread
// `sd` (µm) on the volume-linear axis from dmin to dmax, with some debris
// at the small end. Deterministic, so results can be pinned.
inline std::vector<int> CellCounts(double mean, double sd, double total, int rows = 1200, double dmin = 4,
                                   double dmax = 34, double debris = 300)
{
    std::vector<int> counts(static_cast<size_t>(rows));
    const double vmin = Volume(dmin);
    const double step = (Volume(dmax) - vmin) / 1200;
    for (int i = 0; i < rows; ++i)
    {
        const double d0 = Diameter(vmin + i * step);
        const double d1 = Diameter(vmin + (i + 1) * step);
        const double mid = 0.5 * (d0 + d1);
        const double z = (mid - mean) / sd;
        const double cells = total * std::exp(-0.5 * z * z) / (sd * 2.5066282746310002) * (d1 - d0);
        const double junk = debris * std::exp(-(mid - dmin) / 0.6) * (d1 - d0);
        counts[static_cast<size_t>(i)] = static_cast<int>(std::lround(cells + junk));
    }
    return counts;
}

inline const std::string& StandardHeader()
{
    static const std::string header =
        "Test 12, Jan 5 10:11:12 2013, um=55um, uA=21.5, hs=3, t=250, st=ok, sp=norm, nW=2, m1=40, m2=800, "
        "mvi=0, xm=34, fm=B, vo=40.0,";
    return header;
}

// Collects what the reader would show in its "File Open Error" boxes.
class ReporterCapture
{
public:
    ReporterCapture()
    {
        SetFileErrorReporter([this](const wxString& message, const wxString& title, wxWindow*) {
            m_calls.emplace_back(message, title);
        });
    }
    ~ReporterCapture() { SetFileErrorReporter(nullptr); }
    ReporterCapture(const ReporterCapture&) = delete;
    ReporterCapture& operator=(const ReporterCapture&) = delete;

    const std::vector<std::pair<wxString, wxString>>& Calls() const { return m_calls; }
    wxString Messages() const
    {
        wxString all;
        for (const auto& call : m_calls)
            all += call.second + ": " + call.first + "\n";
        return all;
    }

private:
    std::vector<std::pair<wxString, wxString>> m_calls;
};

// Switches the process's number locale for one scope and makes the list
// separator follow it.
class NumberLocale
{
public:
    explicit NumberLocale(const std::string& name)
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_saved = current ? current : "C";
        m_ok = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
        reset_list_sep_char();
    }
    ~NumberLocale()
    {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        reset_list_sep_char();
    }
    NumberLocale(const NumberLocale&) = delete;
    NumberLocale& operator=(const NumberLocale&) = delete;

    bool Ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

// Reads a file into a fresh record.
inline std::unique_ptr<HistogramData> Read(const std::string& path)
{
    auto record = std::make_unique<HistogramData>();
    record->ReadHistogramData(wxString::FromUTF8(path));
    return record;
}
}
