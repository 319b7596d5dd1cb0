// libFuzzer target: the data-file reader and the analysis behind it.
//
// Input: the first byte chooses the list separator the process works with
// (odd: ";", even: ","; the characters themselves map that way), the rest is
// the file's text. A file that reads as valid is analysed as a chart page
// does it: fit, gated statistics, then a few gate moves.

#include "DataFileText.h"
#include "HistogramData.h"
#include "quor_defs.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    wxLog::EnableLogging(false);
    InitTipParams();
    SetFileErrorReporter([](const wxString&, const wxString&, wxWindow*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    static char current = 0;
    const char sep = (data[0] & 1) ? ';' : ',';
    if (sep != current)
    {
        set_list_sep_lookup([sep] { return sep; });
        current = sep;
    }

    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    HistogramData rec;
    rec.ReadHistogramStream(in);
    if (!rec.m_valid)
        return 0;

    rec.CurveFitData();
    rec.GatedStatistics();

    // The gate layer moves the edges to bins it gets from diameters; use the
    // record's own diameters as the user's drag targets.
    const double low = rec.m_diameters.front();
    const double high = rec.m_diameters.back();
    int a = rec.NearestBin(low);
    int b = rec.NearestBin(high);
    a = a < 0 ? 0 : (a > 1198 ? 1198 : a);
    b = b <= a ? a + 1 : (b > 1199 ? 1199 : b);
    rec.m_gateLow = a;
    rec.m_gateHigh = b;
    rec.GatedStatistics();
    (void)rec.BinToSize(rec.m_gateLow);
    (void)rec.BinToSize(rec.m_gateHigh);
    return 0;
}
