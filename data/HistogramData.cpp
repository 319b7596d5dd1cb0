#include "HistogramData.h"

#include "DataFileText.h"
#include "HeaderLine.h"
#include "Utils.h"
#include "quor_defs.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace
{
// The reader's reports, looked up in the translation catalogue when shown.
const char* const FILE_OPEN_ERROR = wxTRANSLATE("File Open Error");
const char* const CANNOT_OPEN = wxTRANSLATE("Could not open file.");
const char* const NOT_A_DATA_FILE =
    wxTRANSLATE("Could not open file. Does not appear to be a QuorV data file.");

// The longest line the reader takes: far beyond any line the instrument
// writes (the header has 160 characters), short enough that a file of one
// huge line is refused at once and with little memory.
const size_t MAX_LINE_LENGTH = 64 * 1024;
// Debug messages quote at most this much of a line.
const size_t LOGGED_LINE_LENGTH = 100;

void DefaultFileErrorReporter(const wxString& message, const wxString&, wxWindow*)
{
    wxLogError("%s", message);
}

FileErrorReporter& FileErrorHook()
{
    static FileErrorReporter reporter = DefaultFileErrorReporter;
    return reporter;
}

void ReportFileError(const char* message, wxWindow* parent)
{
    FileErrorHook()(wxGetTranslation(message), wxGetTranslation(FILE_OPEN_ERROR), parent);
}

// Header text is single-byte; Latin-1 keeps every byte as one character.
wxString ToWx(const std::string& text)
{
    return wxString(text.c_str(), wxConvISO8859_1, text.size());
}

// A line as debug messages quote it: its first characters only.
wxString LineForLog(const std::string& line)
{
    if (line.size() <= LOGGED_LINE_LENGTH)
        return ToWx(line);
    return ToWx(line.substr(0, LOGGED_LINE_LENGTH)) + "...";
}

// The line reader stopped at the length limit (failbit alone: the end of the
// input also sets eof, a read error sets badbit).
bool LineCutShort(const std::istream& in)
{
    return in.fail() && !in.eof() && !in.bad();
}

// A row: a decimal number, the separator and a decimal integer, in that
// order from the row's start, as "%lf<sep>%d" reads it. The count is taken
// as a whole number first, so that one beyond the int range is seen as such
// (scanned straight into an int it would overflow).
enum class RowScan { Ok, NoRow, CountOutOfRange };

RowScan ScanRow(const std::string& row, const char* diameterAndSep, double& diameter, int& count)
{
    int used = -1;
    if (std::sscanf(row.c_str(), diameterAndSep, &diameter, &used) != 1 || used < 0)
        return RowScan::NoRow;
    // strtoll reads an integer as "%d" does: leading blanks, sign, digits.
    const char* start = row.c_str() + used;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return RowScan::NoRow;
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return RowScan::CountOutOfRange;
    count = static_cast<int>(value);
    return RowScan::Ok;
}

// A row with its first `from` replaced by `to`, when it has one. The two row
// translators swap one row's decimal mark and separator with it.
void ReplaceFirst(std::string& row, char from, char to)
{
    const auto at = row.find(from);
    if (at != std::string::npos)
        row[at] = to;
}

// The reverse of HistogramData::TranslateRow: a row written with ";" and a
// decimal comma, read where the separator is ",".
std::string TranslateSemicolonRow(const std::string& row)
{
    std::string out = row;
    ReplaceFirst(out, ',', '.');
    ReplaceFirst(out, ';', ',');
    return out;
}
}

void SetFileErrorReporter(FileErrorReporter reporter)
{
    FileErrorHook() = reporter ? std::move(reporter) : FileErrorReporter(DefaultFileErrorReporter);
}

HistogramData::HistogramData(wxWindow* parent)
    : m_parent(parent)
{
    m_diameters.reserve(NUM_BINS);
    m_counts.reserve(NUM_BINS);
    reset_analysis_state();
}

void HistogramData::ReadHistogramData(const wxString& path)
{
    // Only a regular file is a data file: a directory, a device (which may
    // never end) or a named pipe (which blocks the program in open until a
    // writer comes) cannot be opened as one.
    std::ifstream in;
    if (wxFileName::FileExists(path))
        in.open(path.fn_str(), std::ios::in);
    if (!in.is_open())
    {
        ReportFileError(CANNOT_OPEN, m_parent);
        return;
    }
    ReadHistogramStream(in);
}

void HistogramData::ReadHistogramStream(std::istream& in)
{
    std::string line;
    SafeGetline(in, line, MAX_LINE_LENGTH);
    // A header line beyond the length limit is no instrument's header.
    if (LineCutShort(in) || !ReadHeader(line) || !HeaderValuesUsable())
    {
        ReportFileError(NOT_A_DATA_FILE, m_parent);
        return;
    }

    // The column header is one word; formatted input skips the line ends.
    SkipWord(in, MAX_LINE_LENGTH);
    if (LineCutShort(in))
    {
        wxLogDebug("column header longer than %d characters", static_cast<int>(MAX_LINE_LENGTH));
        wxLogDebug("Error reading file");
        return;
    }

    ReadRows(in);
}

bool HistogramData::ReadHeader(const std::string& line)
{
    const HeaderLine header(line);
    if (!header.IsDataFile())
        return false;

    m_date = ToWx(header.m_date);
    m_time = ToWx(header.m_time);
    m_um = ToWx(header.m_um);
    m_uA = header.m_uA;
    m_hs = header.m_hs;
    m_t = header.m_t;
    m_st = ToWx(header.m_st);
    m_sp = ToWx(header.m_sp);
    m_nW = header.m_nW;
    m_m1 = header.m_m1;
    m_m2 = header.m_m2;
    m_mvi = header.m_mvi;
    m_fm = header.m_fm;
    m_vo = header.m_vo;
    // A missing "xm" reads as 0, which the axis settles like any other
    // value that is not above the axis minimum.
    m_xm = header.m_xm;
    SettleAxisMaximum(header.AxisMaximum());

    if (m_m1 == m_m2)
    {
        wxLogDebug("m1 == m2 (%d); setting to 20 and %d", m_m1, 1180);
        m_m1 = 20;
        m_m2 = 1180;
    }
    return true;
}

void HistogramData::SettleAxisMaximum(int usable)
{
    // The upload writes a test without a usable xm on the tip's own range,
    // so that range is where its rows lie. The header line itself is not
    // touched: it stays as the instrument stored it.
    if (usable == m_xm)
        return;
    wxLogDebug("xm = %d gives no usable axis; taking the tip's maximum %d", m_xm, usable);
    m_xm = usable;
}

bool HistogramData::HeaderValuesUsable() const
{
    // Every concentration divides by the sample volume, and the coincidence
    // correction raises the quotient to the eighth power in single
    // precision. This refuses a volume that is not a positive number, or so
    // small that the concentration of a single count already overflows
    // there. It guards that one count only: on an ordinary volume a dense
    // test (65,536 counts per µL and more) still overflows the correction,
    // which is a result of that test, not a fault of its header.
    if (!std::isfinite(m_vo) || m_vo <= 0 || !std::isfinite(std::pow(1.0f / m_vo, 8.0f)))
    {
        wxLogDebug("vo = %g is not a usable sample volume", static_cast<double>(m_vo));
        return false;
    }
    // The axis needs no check here: SettleAxisMaximum has already given
    // every header one the bin conversions hold.
    return true;
}

void HistogramData::ReadRows(std::istream& in)
{
    const char sep = get_list_sep_char();
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%lf%c%%d", sep);
    wxLogDebug("fmt = \"%s\"", fmt);
    char diameterAndSep[16];
    std::snprintf(diameterAndSep, sizeof diameterAndSep, "%%lf%c%%n", sep);

    enum class Translation { None, CommaFile, SemicolonFile };
    Translation translation = Translation::None;
    bool rowError = false;
    std::string line;

    // Loop while the stream is good: a read error sets neither the end nor
    // anything a "not at end" test would notice.
    while (in.good())
    {
        SafeGetline(in, line, MAX_LINE_LENGTH);
        if (LineCutShort(in))
        {
            wxLogDebug("line longer than %d characters: \"%s\"", static_cast<int>(MAX_LINE_LENGTH),
                       LineForLog(line));
            rowError = true;
            break;
        }
        if (line.size() < 2)
            continue;

        if (translation == Translation::CommaFile)
            line = TranslateRow(line, sep);
        else if (translation == Translation::SemicolonFile)
            line = TranslateSemicolonRow(line);
        else if (m_counts.empty() && sep == ',')
        {
            // A file written with ";" and decimal commas would otherwise pass
            // the row format with the decimals read as the count.
            int whole = 0, fraction = 0, count = 0;
            if (std::sscanf(line.c_str(), "%d,%d;%d", &whole, &fraction, &count) == 3)
            {
                wxLogDebug("Looks like the file is in semicolon-sep mode with decimal commas - translating...");
                translation = Translation::SemicolonFile;
                line = TranslateSemicolonRow(line);
            }
        }

        double diameter = 0;
        int count = 0;
        RowScan scan = ScanRow(line, diameterAndSep, diameter, count);
        if (scan == RowScan::Ok)
        {
            if (!std::isfinite(diameter))
            {
                wxLogDebug("diameter is not a number in \"%s\"", LineForLog(line));
                rowError = true;
                break;
            }
            StoreRow(diameter, count);
            continue;
        }

        int whole = 0, fraction = 0, third = 0;
        if (scan == RowScan::NoRow && m_counts.empty() && sep == ';' &&
            std::sscanf(line.c_str(), "%d.%d,%d", &whole, &fraction, &third) == 3)
        {
            const std::string translated = TranslateRow(line, sep);
            scan = ScanRow(translated, diameterAndSep, diameter, count);
            if (scan == RowScan::Ok && std::isfinite(diameter))
            {
                translation = Translation::CommaFile;
                wxLogDebug("Aha, looks like the system is in semicolon-sep mode but the file is in "
                           "comma-sep mode - translating...");
                StoreRow(diameter, count);
                continue;
            }
        }

        if (scan == RowScan::CountOutOfRange)
            wxLogDebug("count out of range in \"%s\"", LineForLog(line));
        else
            wxLogDebug("sscanf failed for \"%s\" on \"%s\"", fmt, LineForLog(line));
        rowError = true;
        break;
    }

    if (in.bad())
    {
        wxLogDebug("read error after %d rows", static_cast<int>(m_counts.size()));
        rowError = true;
    }
    if (rowError || m_counts.size() < static_cast<size_t>(MIN_ROWS))
    {
        wxLogDebug("Error reading file");
        return;
    }
    m_valid = true;
}

void HistogramData::StoreRow(double diameter, int count)
{
    // Counts are never negative; a negative one in a damaged file reads as 0
    // so that every later sum and conversion stays in range.
    m_diameters.push_back(diameter);
    m_counts.push_back(count < 0 ? 0.0 : static_cast<double>(count));
}

std::string HistogramData::TranslateRow(const std::string& row, char sep)
{
    std::string out = row;
    ReplaceFirst(out, ',', sep);
    ReplaceFirst(out, '.', ',');
    return out;
}

double HistogramData::GateEdgeDiameter(int bin) const
{
    bin = std::clamp(bin, 0, NUM_BINS - 1);
    if (static_cast<size_t>(bin) < m_diameters.size())
        return m_diameters[static_cast<size_t>(bin)];
    return BinToSize(bin);
}

double HistogramData::CountAt(int bin) const
{
    if (bin < 0 || static_cast<size_t>(bin) >= m_counts.size())
        return 0.0;
    return m_counts[static_cast<size_t>(bin)];
}

int HistogramData::GetTipType() const
{
    return tip_type_from_name(m_um);
}

double HistogramData::BinToSize(int bin) const
{
    return bin_to_size(bin);
}

int HistogramData::NearestBin(double diameter) const
{
    return nearest_bin(diameter);
}

double HistogramData::CorrectConcentration(double x) const
{
    return correct_concentration(x);
}

double HistogramData::GaussianValue(double x, double A, double mu, double sigma)
{
    return ::GaussianValue(x, A, mu, sigma);
}

void HistogramData::SetGlobals()
{
    sample_volume = m_vo;
    adj_scale_max = m_xm;
    last_tip_type = GetTipType();
    small_particle_mode = m_mvi == 101 ? 1 : 0;
    set_noise_bin();
    wxLogDebug("m1=%d, m2=%d, xm=%d, um=%s, tiptype=%d\n", m_m1, m_m2, m_xm, m_um, last_tip_type);
}

void HistogramData::CurveFitData()
{
    m_fitConcentration = 0;
    m_gateLow = m_m1;
    m_gateHigh = m_m2;
    SetGlobals();
    wxLogDebug("before adjusting: low = %d, high = %d, scale_min = %d, scale_max = %d", m_gateLow,
               m_gateHigh, GetScaleMin(), adj_scale_max);

    if (m_gateLow < 0)
        m_gateLow = SizeToBin(GetScaleMin() + 1);
    // A high bin of 0 under a low bin above 0 is a missing high bin too
    // ("m2" absent): otherwise the low bin would be moved to -1 below.
    if (m_gateHigh < 0 || m_gateHigh > NUM_BINS - 1 || (m_gateHigh == 0 && m_gateLow > 0))
    {
        m_gateHigh = SizeToBin(adj_scale_max - 1);
        if (m_gateHigh < m_gateLow)
            m_gateHigh = NUM_BINS - 1;
    }
    if (m_gateLow >= m_gateHigh)
    {
        if (m_gateLow > 0)
            m_gateLow = m_gateHigh - 1;
        else
            m_gateHigh = m_gateLow + 1;
    }
    // Whatever the file said, the gate indexes the 1200 bins.
    m_gateLow = std::clamp(m_gateLow, 0, NUM_BINS - 2);
    m_gateHigh = std::clamp(m_gateHigh, m_gateLow + 1, NUM_BINS - 1);
    wxLogDebug("after adjusting: low = %d, high = %d", m_gateLow, m_gateHigh);

    RunCurveFit(adj_scale_max, m_counts, m_diameters, m_fitSummary);
    m_totalConcentration = curve_fit_total_concentration();

    if (m_fitSummary.noFit == 0)
    {
        m_fitCount = m_fitSummary.correctedCount;
        m_fitDiameter = m_fitSummary.gaussFitLocation;
        m_fitVolume = DiameterToVolume(m_fitDiameter);
        m_fitConcentration = m_fitCount / m_vo;
    }
}

void HistogramData::GatedStatistics()
{
    m_gatedCount = 0;
    double volumeSum = 0;

    m_minVolume = DiameterToVolume(GetScaleMin());
    m_maxVolume = DiameterToVolume(adj_scale_max);
    m_volumeRange = m_maxVolume - m_minVolume;
    m_binVolume = m_volumeRange / NUM_BINS;

    const int low = std::max(m_gateLow, 0);
    const int high = std::min(m_gateHigh, NUM_BINS - 1);
    for (int i = low; i <= high; ++i)
    {
        const double count = CountAt(i);
        volumeSum += std::trunc(count) * (i * m_binVolume + m_minVolume);
        m_gatedCount += count;
    }

    // The mean volume is kept as a whole number of fL; truncated in double,
    // since on a wide axis it can exceed the int range.
    m_gatedMeanVolume = m_gatedCount == 0 ? 0.0 : std::trunc(volumeSum / m_gatedCount);
    m_gatedMeanDiameter = VolumeToDiameter(m_gatedMeanVolume);
    m_gatedConcentration = CorrectConcentration(m_gatedCount / m_vo);
}
