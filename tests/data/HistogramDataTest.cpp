// The data-file reader: line reading, the header grammar, the rows, the
// separator and decimal-character conventions, and refusal of damaged files.

#include "DataFileTestUtil.h"
#include "ScratchFolder.h"
#include "quor_defs.h"

#include <gtest/gtest.h>

#include "WxLogRecorder.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testutil;

namespace
{
// Both messages are compared as whole strings, and both appear under the title "File Open Error".
const char* const kCannotOpen = "Could not open file.";
const char* const kNotDataFile = "Could not open file. Does not appear to be a QuorV data file.";

// Gives counts that repeat but are known in advance: row i gets (i * 37) % 500, so row 14 gets 518
// % 500 = 18.
std::vector<int> Ramp(int rows)
{
    std::vector<int> counts(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        counts[static_cast<size_t>(i)] = (i * 37) % 500;
    return counts;
}

// Serves `data` and then fails the way a file buffer does on a read error:
// by throwing from underflow.
class FailingBuf : public std::streambuf
{
public:
    explicit FailingBuf(std::string data)
        : m_data(std::move(data))
    {
        // The whole text is the get area from the start, so reads succeed until it is used up and
        // the next refill reaches underflow.
        setg(m_data.data(), m_data.data(), m_data.data() + m_data.size());
    }

protected:
    // Throwing rather than returning eof makes the stream set badbit, as it does when a real file
    // read fails.
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string m_data;
};

// Collects the lines SafeGetline returns and can report the stream state after the last, failed
// call; that call must leave `line` empty, so a failed read never hands back stale text.
std::vector<std::string> AllLines(const std::string& text, std::ios::iostate* finalState = nullptr)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (SafeGetline(in, line))
        lines.push_back(line);
    if (finalState)
        *finalState = in.rdstate();
    EXPECT_TRUE(line.empty());
    return lines;
}
}

TEST(SafeGetline, SplitsAtEveryLineEndAndSkipsBlankLinesAndLeadingBlanks)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
    };
    // CR, LF and CRLF each end a line. Lines that are empty or hold only blanks are dropped, and
    // leading blanks and tabs are removed while trailing ones stay. A CR just before a CRLF adds
    // no empty line.
    const Case cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\n\n  \t x y \r\n\r\nz\r\n", {"x y ", "z"}},
        {"last line without end", {"last line without end"}},
        {"", {}},
        {" \r\n\t\n", {}},
        {"a\r\r\nb", {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(SafeGetline, EndOfInputSetsEofAndFailOnlyOnTheFollowingCall)
{
    std::istringstream in("abc");
    std::string line;
    EXPECT_TRUE(SafeGetline(in, line));
    EXPECT_EQ(line, "abc");
    // After a last line with no line end, eof is not yet set; only the next call sets eof and fail
    // and empties the line.
    EXPECT_FALSE(in.eof());
    EXPECT_FALSE(SafeGetline(in, line));
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(line, "");
}

TEST(SafeGetline, ReadErrorLeavesTheStreamBadNotMerelyUnfinished)
{
    // The first line ends in CRLF inside the buffer; the second has none, so reading it runs into
    // underflow and the throw.
    FailingBuf buf("first\r\nsecond part");
    std::istream in(&buf);
    std::string line;
    EXPECT_TRUE(SafeGetline(in, line));
    EXPECT_EQ(line, "first");
    // The partial "second part" is not returned: the call fails with bad set and eof clear.
    EXPECT_FALSE(SafeGetline(in, line));
    EXPECT_TRUE(in.bad());
    EXPECT_FALSE(in.eof());
    EXPECT_FALSE(SafeGetline(in, line)); // a bad stream gives nothing more
    EXPECT_EQ(line, "");
}

TEST(TranslateRow, ReplacesOnlyTheFirstCommaAndThenTheFirstPoint)
{
    // The comma is replaced before the point, and the order matters: "2.000,15" becomes "2.000;15"
    // and then "2,000;15", whereas the reverse order would give "2;000,15".
    EXPECT_EQ(HistogramData::TranslateRow("2.000,15", ';'), "2,000;15");
    // Only the first of each is replaced, so the later ",7.5" stays as it is.
    EXPECT_EQ(HistogramData::TranslateRow(" 2.000,15,7.5", ';'), " 2,000;15,7.5");
    EXPECT_EQ(HistogramData::TranslateRow("no marks", ';'), "no marks");
}

TEST(ListSeparator, FollowsTheNumberLocaleUnlessTheRegionalLookupGivesOne)
{
    {
        // Under the C number locale the decimal is '.' and the separator ','.
        NumberLocale c("C");
        EXPECT_EQ(locale_decimal_char(), '.');
        EXPECT_EQ(get_list_sep_char(), ',');
    }
    const std::string comma = TestEnv::DecimalCommaLocale();
    if (!comma.empty())
    {
        // Under a decimal-comma locale the separator becomes ';'.
        NumberLocale de(comma);
        ASSERT_TRUE(de.Ok());
        EXPECT_EQ(locale_decimal_char(), ',');
        EXPECT_EQ(get_list_sep_char(), ';');
    }
    // An installed lookup takes priority over the locale; passing nullptr removes it and the
    // locale decides again.
    set_list_sep_lookup([] { return '\t'; });
    EXPECT_EQ(get_list_sep_char(), '\t');
    set_list_sep_lookup(nullptr);
    EXPECT_EQ(get_list_sep_char(), ',');
}

TEST(ListSeparator, IsComputedOncePerProcess)
{
    // Clears the stored value, so the next call computes it anew under the C locale.
    reset_list_sep_char();
    EXPECT_EQ(get_list_sep_char(), ',');
    const std::string comma = TestEnv::DecimalCommaLocale();
    if (comma.empty())
        GTEST_SKIP() << "no decimal-comma locale";
    std::setlocale(LC_NUMERIC, comma.c_str());
    EXPECT_EQ(get_list_sep_char(), ','); // cached: the change shows at the next start
    // Puts C back so later tests start from the default number locale.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(HistogramDataRecord, ConstructionResetsTheAnalysisStateButKeepsTheSampleVolume)
{
    HistogramData active;
    active.m_um = "40um";
    active.m_mvi = 101;
    active.m_xm = 20;
    active.m_vo = 55.0f;
    // The test expects SetGlobals to copy the record into process globals: tip "40um" gives
    // last_tip_type 1, mvi 101 gives small_particle_mode 1, and m_xm becomes adj_scale_max.
    active.SetGlobals();
    EXPECT_EQ(last_tip_type, 1);
    EXPECT_EQ(small_particle_mode, 1);
    EXPECT_EQ(adj_scale_max, 20);

    // Constructing another record resets those globals to 0, 0 and 34 but leaves sample_volume at
    // the earlier 55.
    HistogramData fresh;
    EXPECT_EQ(last_tip_type, 0);
    EXPECT_EQ(small_particle_mode, 0);
    EXPECT_EQ(adj_scale_max, 34);
    EXPECT_FLOAT_EQ(sample_volume, 55.0f);
    EXPECT_FALSE(fresh.m_valid);
    EXPECT_EQ(fresh.m_xm, 34);
    EXPECT_FLOAT_EQ(fresh.m_vo, 40.0f);
    // Room for at least 1200 rows is reserved at construction.
    EXPECT_GE(fresh.m_counts.capacity(), 1200u);
    EXPECT_GE(fresh.m_diameters.capacity(), 1200u);
}

TEST(ReadHistogramData, HeaderFields)
{
    struct Case
    {
        std::string header;
        const char* date;
        const char* time;
        const char* um;
        int m1, m2, xm, mvi;
        float vo;
    };
    // The date keeps a year from 2012 through 2199 and drops 2011 and 2200. m1 and m2 fall back to
    // 20 and 1180 when they are missing or equal. The default axis is 26 for 40um and 34 for the
    // others here.
    const Case cases[] = {
        {"Test 12, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,", "Jan 5 2013", "10:11:12", "55um", 40,
         800, 34, 0, 40.0f},
        // No "xm": the tip's own maximum.
        {"Test 12, Jan 5 10:11:12, um=40um,", "Jan 5", "10:11:12", "40um", 20, 1180, 26, 0, 40.0f},
        {"Test 1, Feb 2 01:02:03 2011, um=ecc,", "Feb 2", "01:02:03", "ecc", 20, 1180, 34, 0, 40.0f},
        {"Test 1, Feb 2 01:02:03 2012, um=ecc,", "Feb 2 2012", "01:02:03", "ecc", 20, 1180, 34, 0, 40.0f},
        {"Test 1, Feb 2 01:02:03 2199, um=ecc,", "Feb 2 2199", "01:02:03", "ecc", 20, 1180, 34, 0, 40.0f},
        {"Test 1, Feb 2 01:02:03 2200, um=ecc,", "Feb 2", "01:02:03", "ecc", 20, 1180, 34, 0, 40.0f},
        // A string value at the end without its comma loses a real character.
        {"Test 3, Mar 3 14:02:59 2013, xm=30, um=55um", "Mar 3 2013", "14:02:59", "55u", 20, 1180, 30, 0, 40.0f},
        // The later of two equal keys wins; unknown keys and lone words are ignored.
        {"Test 3, Mar 3 14:02:59 2013, m1=5, m1=50, zz=9, m2=60, junk, mvi=101, vo=80.5,", "Mar 3 2013", "14:02:59",
         "", 50, 60, 34, 101, 80.5f},
        // Equal gate values are replaced.
        {"Test 3, Mar 3 14:02:59 2013, m1=300, m2=300,", "Mar 3 2013", "14:02:59", "", 20, 1180, 34, 0, 40.0f},
        // Time without a comma and no year: no key is taken.
        {"Test 3, Mar 3 14:02:59 um=40um, m1=1, m2=2,", "Mar 3", "14:02:59", "", 20, 1180, 34, 0, 40.0f},
        // A test number that is not a number: nothing after it is read.
        {"Test x, Mar 3 14:02:59 2013, um=40um, m1=1, m2=2,", "", "", "", 20, 1180, 34, 0, 40.0f},
        // The day missing: no date; no time either.
        {"Test 3, Mar", "", "", "", 20, 1180, 34, 0, 40.0f},
        // Bytes beyond ASCII are kept one character each.
        {"Test 3, M\xe4r 3 14:02:59, um=\xb5m,", "M\xc3\xa4r 3", "14:02:59", "\xc2\xb5m", 20, 1180, 34, 0, 40.0f},
        // The time word missing: date but no time.
        {"Test 3, Mar 3", "Mar 3", "", "", 20, 1180, 34, 0, 40.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.header);
        ReporterCapture reporter;
        const std::string path = TempPath("header.csv");
        // The rows are written for the axis maximum the record is expected to end with, and 1200
        // of them make the file valid.
        WriteText(path, WriterFormat(c.header, ',', Ramp(1200), 4, c.xm));
        auto rec = Read(path);
        EXPECT_TRUE(rec->m_valid);
        // Odd headers are accepted or ignored quietly; none may raise a box.
        EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
        // The reader keeps each byte beyond ASCII as one character, so the expected values are
        // UTF-8 and decoded before comparing.
        EXPECT_EQ(rec->m_date, wxString::FromUTF8(c.date));
        EXPECT_EQ(rec->m_time, wxString::FromUTF8(c.time));
        EXPECT_EQ(rec->m_um, wxString::FromUTF8(c.um));
        EXPECT_EQ(rec->m_m1, c.m1);
        EXPECT_EQ(rec->m_m2, c.m2);
        EXPECT_EQ(rec->m_xm, c.xm);
        EXPECT_EQ(rec->m_mvi, c.mvi);
        EXPECT_FLOAT_EQ(rec->m_vo, c.vo);
    }
}

TEST(ReadHistogramData, EveryKeyOfTheStandardHeader)
{
    const std::string path = TempPath("standard.csv");
    WriteText(path, WriterFormat(StandardHeader(), ',', Ramp(1200)));
    auto rec = Read(path);
    // Checks every key of the standard header: the floats, ints and strings, and the single
    // character in fm.
    ASSERT_TRUE(rec->m_valid);
    EXPECT_EQ(rec->m_date, "Jan 5 2013");
    EXPECT_EQ(rec->m_time, "10:11:12");
    EXPECT_EQ(rec->m_um, "55um");
    EXPECT_FLOAT_EQ(rec->m_uA, 21.5f);
    EXPECT_EQ(rec->m_hs, 3);
    EXPECT_EQ(rec->m_t, 250);
    EXPECT_EQ(rec->m_st, "ok");
    EXPECT_EQ(rec->m_sp, "norm");
    EXPECT_EQ(rec->m_nW, 2);
    EXPECT_EQ(rec->m_m1, 40);
    EXPECT_EQ(rec->m_m2, 800);
    EXPECT_EQ(rec->m_mvi, 0);
    EXPECT_EQ(rec->m_xm, 34);
    EXPECT_EQ(rec->m_fm, 'B');
    EXPECT_FLOAT_EQ(rec->m_vo, 40.0f);
}

TEST(ReadHistogramData, FilesThatAreNotDataFilesShowTheMatchingBox)
{
    struct Case
    {
        std::string path;
        const char* message; // nullptr: no box
    };
    // A missing file gives the plain open error, and the four files whose start is refused as a
    // header give the data-file box. A header with no rows, or blank lines before a header, is
    // invalid without any box.
    const Case cases[] = {
        {TempPath("does-not-exist.csv"), kCannotOpen},
        {FilesDir() + "empty.csv", kNotDataFile},
        {FilesDir() + "lowercase-test.csv", kNotDataFile},
        {FilesDir() + "uppercase-test.csv", kNotDataFile},
        {FilesDir() + "byte-order-mark.csv", kNotDataFile},
        {FilesDir() + "header-only.csv", nullptr},
        {FilesDir() + "blank-lines-before-header.csv", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        ReporterCapture reporter;
        auto rec = Read(c.path);
        EXPECT_FALSE(rec->m_valid);
        if (c.message)
        {
            ASSERT_EQ(reporter.Calls().size(), 1u);
            EXPECT_EQ(reporter.Calls()[0].first, c.message);
            // Both boxes share the title.
            EXPECT_EQ(reporter.Calls()[0].second, "File Open Error");
        }
        else
            EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
    }
}

TEST(ReadHistogramData, BlankLinesBeforeTheHeaderAreSkipped)
{
    auto rec = Read(FilesDir() + "blank-lines-before-header.csv");
    EXPECT_EQ(rec->m_date, "Jan 5 2013");
    EXPECT_EQ(rec->m_um, "40um");
    // Only three rows follow the skipped blank lines, far fewer than the 800 a valid record needs,
    // which is why the test above finds this file invalid without a box.
    EXPECT_EQ(rec->m_counts.size(), 3u);
}

TEST(ReadHistogramData, RowCountsAndRowErrors)
{
    const std::string header = StandardHeader();
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
        size_t rows;
    };
    const std::string rows800 = WriterFormat(header, ',', Ramp(800));
    // At least 800 rows make a record valid, and the rows read are kept even when it is not. More
    // than one stray character at the end is a row error that ends the read, while a single
    // character is passed over. substr(162 + 17) keeps only the rows, since the standard header
    // takes 160 characters plus its CRLF and "Diameter,Counts" with its CRLF takes 17.
    const Case cases[] = {
        {"800 rows", rows800, true, 800},
        {"799 rows", WriterFormat(header, ',', Ramp(799)), false, 799},
        {"1500 rows", WriterFormat(header, ',', Ramp(1500)), true, 1500},
        {"trailing text", rows800 + "end of data\r\n", false, 800},
        {"trailing single character", rows800 + "x\r\n", true, 800},
        {"blank lines and leading blanks among rows",
         WriterFormat(header, ',', Ramp(400)) + "\r\n\r\n   \t 9.5,3\r\n\n" +
             WriterFormat(header, ',', Ramp(400)).substr(162 + 17),
         true, 801},
        {"column header with blanks around the separator",
         header + "\r\nDiameter , Counts\r\n" + WriterFormat(header, ',', Ramp(1200)).substr(162 + 17), false, 0},
        {"row without a count", rows800 + " 9.000,\r\n", false, 800},
        {"row of bytes beyond ASCII", rows800 + "\xff\xfe\x80 \xb5m\r\n", false, 800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReporterCapture reporter;
        const std::string path = TempPath("rows.csv");
        WriteText(path, c.text);
        auto rec = Read(path);
        EXPECT_EQ(rec->m_valid, c.valid);
        EXPECT_EQ(rec->m_counts.size(), c.rows);
        EXPECT_EQ(rec->m_diameters.size(), c.rows);
        // Row errors make the record invalid quietly, without a box.
        EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
    }
}

TEST(ReadHistogramData, WrittenFilesReadBackUnchanged)
{
    std::vector<std::string> locales = {"C"};
    const std::string comma = TestEnv::DecimalCommaLocale();
    if (!comma.empty())
        locales.push_back(comma);
    std::vector<int> counts = CellCounts(11.5, 1.2, 30000);
    counts[7] = 65535; // the largest count the instrument stores
    for (const auto& name : locales)
    {
        SCOPED_TRACE(name);
        NumberLocale locale(name);
        ASSERT_TRUE(locale.Ok());
        // The separator comes from the active locale, so each file is written as a user of that
        // locale would write it.
        const char sep = get_list_sep_char();
        const std::string text = WriterFormat(StandardHeader(), sep, counts);
        // The standard header is 160 characters long before its CRLF.
        EXPECT_EQ(text.substr(160, 2), "\r\n");
        const std::string path = TempPath("roundtrip.csv");
        WriteText(path, text);
        auto rec = Read(path);
        ASSERT_TRUE(rec->m_valid);
        ASSERT_EQ(rec->m_counts.size(), 1200u);
        // Diameters are expected at 1200 equal volume steps from Volume(4) towards Volume(34),
        // turned back with Diameter and matched to within 0.0005; the first must be exactly 4.
        const double vmin = Volume(4), step = (Volume(34) - vmin) / 1200;
        double v = vmin;
        for (size_t i = 0; i < 1200; ++i, v += step)
        {
            EXPECT_EQ(rec->m_counts[i], counts[i]) << i;
            EXPECT_NEAR(rec->m_diameters[i], Diameter(v), 0.0005) << i;
        }
        EXPECT_DOUBLE_EQ(rec->m_diameters[0], 4.0);
    }
}

TEST(ReadHistogramData, SeparatorAndDecimalMismatches)
{
    // Rows written as "2.000,15": a comma-separated file with decimal points.
    std::string commaFile = StandardHeader() + "\r\nDiameter,Counts\r\n";
    std::string semicolonFile = StandardHeader() + "\r\nDiameter;Counts\r\n";
    for (int i = 0; i < 900; ++i)
    {
        char row[64];
        // Row i gets the diameter 2 + i / 100 with the fraction (i % 100) * 10: i = 123 gives
        // "3.230,46" in the comma file and "3,230;46" in the semicolon file.
        std::snprintf(row, sizeof row, "%d.%03d,%d\r\n", 2 + i / 100, (i % 100) * 10, i % 77);
        commaFile += row;
        std::snprintf(row, sizeof row, "%d,%03d;%d\r\n", 2 + i / 100, (i % 100) * 10, i % 77);
        semicolonFile += row;
    }
    WriteText(TempPath("comma.csv"), commaFile);
    WriteText(TempPath("semicolon.csv"), semicolonFile);

    // All readings that succeed must give the same values: row 123 has diameter 3.23 and count 123
    // % 77 = 46.
    auto checkRows = [](const HistogramData& rec) {
        ASSERT_EQ(rec.m_counts.size(), 900u);
        EXPECT_DOUBLE_EQ(rec.m_diameters[0], 2.0);
        EXPECT_DOUBLE_EQ(rec.m_counts[0], 0);
        EXPECT_DOUBLE_EQ(rec.m_diameters[123], 3.23);
        EXPECT_DOUBLE_EQ(rec.m_counts[123], 123 % 77);
    };

    {
        SCOPED_TRACE("separator ',' and decimal '.': reads directly");
        NumberLocale c("C");
        auto rec = Read(TempPath("comma.csv"));
        EXPECT_TRUE(rec->m_valid);
        checkRows(*rec);
    }
    {
        SCOPED_TRACE("separator ';' and decimal '.': the translated row does not scan");
        NumberLocale c("C");
        // Forcing ';' makes every row be translated, "2.000,15" into "2,000;15", which does not
        // scan with a '.' decimal, so no row is kept.
        set_list_sep_lookup([] { return ';'; });
        auto rec = Read(TempPath("comma.csv"));
        set_list_sep_lookup(nullptr);
        EXPECT_FALSE(rec->m_valid);
        EXPECT_TRUE(rec->m_counts.empty());
    }
    {
        SCOPED_TRACE("a ';' file with decimal commas read where the separator is ','");
        NumberLocale c("C");
        // The test expects the ';' file with decimal commas to give the same diameters and counts
        // even where the separator is ','.
        auto rec = Read(TempPath("semicolon.csv"));
        EXPECT_TRUE(rec->m_valid);
        checkRows(*rec);
    }
    const std::string comma = TestEnv::DecimalCommaLocale();
    if (comma.empty())
        GTEST_SKIP() << "no decimal-comma locale";
    {
        SCOPED_TRACE("separator ';' and decimal ',': every row is translated");
        NumberLocale de(comma);
        // Without ';' here the cases below would not exercise translation at all.
        ASSERT_EQ(get_list_sep_char(), ';');
        // Every row of the comma file is translated into the locale's own form and then scans.
        auto rec = Read(TempPath("comma.csv"));
        EXPECT_TRUE(rec->m_valid);
        checkRows(*rec);
    }
    {
        SCOPED_TRACE("separator ';' and decimal ',': its own files read directly");
        NumberLocale de(comma);
        auto rec = Read(TempPath("semicolon.csv"));
        EXPECT_TRUE(rec->m_valid);
        checkRows(*rec);
    }
}

TEST(ReadHistogramData, HeaderValuesThatBreakTheAxisOrTheConcentrationsAreRefused)
{
    struct Case
    {
        const char* fields;
        bool accepted;
    };
    // vo must be positive and finite once read as a float, so 1e40 fails as infinity. Tiny values
    // fail too, with the cut between 1e-5 (refused) and 2e-5 (accepted).
    const Case cases[] = {
        {"vo=40.0,", true},      {"vo=0,", false},         {"vo=-2.5,", false},
        {"vo=nan,", false},      {"vo=inf,", false},       {"vo=1e40,", false}, // beyond float: infinite
        {"vo=none,", false},
        // So small that a single count's concentration overflows.
        {"vo=1e-40,", false},    {"vo=1e-5,", false},      {"vo=2e-5,", true},  {"vo=0.001,", true},
    };
    for (const auto& c : cases)
    {
        const std::string header = "Test 12, Jan 5 10:11:12 2013, um=55um, " + std::string(c.fields);
        SCOPED_TRACE(header);
        ReporterCapture reporter;
        const std::string path = TempPath("values.csv");
        WriteText(path, WriterFormat(header, ',', Ramp(1200)));
        auto rec = Read(path);
        EXPECT_EQ(rec->m_valid, c.accepted);
        if (c.accepted)
            EXPECT_TRUE(reporter.Calls().empty());
        else
        {
            ASSERT_EQ(reporter.Calls().size(), 1u);
            EXPECT_EQ(reporter.Calls()[0].first, kNotDataFile);
            // A refused header leaves no rows behind.
            EXPECT_TRUE(rec->m_counts.empty());
        }
    }
}

// An "xm" that is missing, not above the axis minimum or beyond what the bin
// conversions hold leaves the axis to the tip's own maximum, as the upload
// writes such a test; the file opens.
TEST(ReadHistogramData, AxisMaximumWithoutAUsableXmIsTheTipsOwn)
{
    struct Case
    {
        const char* fields;
        int xm;
    };
    // The smallest xm kept is 5 for 55um, 4 for 40um and 3 for 40um with mvi=101. Other tips fall
    // back to 34, and an empty or missing xm falls back as well.
    const Case cases[] = {
        {"um=55um, xm=0,", 34},          {"um=55um,", 34},               {"um=55um, xm=4,", 34},
        {"um=55um, xm=-34,", 34},        {"um=55um, xm=,", 34},          {"um=55um, xm=5,", 5},
        {"um=40um, xm=0,", 26},          {"um=40um,", 26},               {"um=40um, xm=3,", 26},
        {"um=40um, xm=4,", 4},           {"um=40um, mvi=101, xm=2,", 26}, {"um=40um, mvi=101, xm=3,", 3},
        {"um=55um, mvi=101, xm=2,", 34}, {"um=ecc, xm=4,", 34},          {"um=ecc,", 34},
        {"um=none, xm=0,", 34},          {"xm=2,", 34},
        // The largest axis whose volume the bin conversions hold, and beyond.
        {"um=55um, xm=1625,", 1625},     {"um=55um, xm=1626,", 34},      {"um=40um, xm=99999999999,", 26},
        // A later usable value still wins over an earlier one, and the reverse.
        {"um=40um, xm=0, xm=20,", 20},  {"um=40um, xm=20, xm=0,", 26},
    };
    for (const auto& c : cases)
    {
        const std::string header = "Test 12, Jan 5 10:11:12 2013, " + std::string(c.fields) + " vo=40.0,";
        SCOPED_TRACE(header);
        ReporterCapture reporter;
        const std::string path = TempPath("axis.csv");
        // The rows are written for the axis the record should end with.
        WriteText(path, WriterFormat(header, ',', Ramp(1200), 4, c.xm));
        auto rec = Read(path);
        EXPECT_TRUE(rec->m_valid);
        EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
        EXPECT_EQ(rec->m_xm, c.xm);
        ASSERT_EQ(rec->m_counts.size(), 1200u);
    }
}

TEST(ReadHistogramData, NonFiniteDiametersAndNegativeCounts)
{
    const std::string good = WriterFormat(StandardHeader(), ',', Ramp(900));
    // Each non-finite diameter, including 1e999 overflowing to infinity, is a row error after 900
    // good rows: the record is invalid and keeps those 900 rows.
    for (const char* bad : {"nan,5", "inf,5", "-inf,5", "1e999,5", "NAN,5"})
    {
        SCOPED_TRACE(bad);
        WriteText(TempPath("nonfinite.csv"), good + bad + "\r\n");
        auto rec = Read(TempPath("nonfinite.csv"));
        EXPECT_FALSE(rec->m_valid);
        EXPECT_EQ(rec->m_counts.size(), 900u);
    }

    // Negative counts, down to the int minimum, are stored as 0 and leave the record valid.
    WriteText(TempPath("negative.csv"), good + " 9.000,-40\r\n 9.100,-2147483648\r\n 9.200,12\r\n");
    auto rec = Read(TempPath("negative.csv"));
    ASSERT_TRUE(rec->m_valid);
    ASSERT_EQ(rec->m_counts.size(), 903u);
    EXPECT_EQ(rec->m_counts[900], 0);
    EXPECT_EQ(rec->m_counts[901], 0);
    EXPECT_EQ(rec->m_counts[902], 12);
}

TEST(ReadHistogramData, ReadErrorsEndTheReadAndMakeTheRecordInvalid)
{
    // 1000 rows arrive, then the medium fails. Without the stream-state
    // check the loop would never end; the alarm turns that into a failure.
    const std::string text = WriterFormat(StandardHeader(), ',', Ramp(1000));
    // EXPECT_EXIT runs the body in a child process, so the alarm kills only the child, and _exit
    // turns the checks into exit code 0 or 3.
    EXPECT_EXIT(
        {
            alarm(20);
            FailingBuf buf(text);
            std::istream in(&buf);
            HistogramData rec;
            rec.ReadHistogramStream(in);
            _exit(!rec.m_valid && rec.m_counts.size() == 1000 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ReadHistogramData, ADirectoryIsAFileThatCannotBeOpened)
{
    // A folder must give the plain open error, not a data-file box or a hang; the child process
    // and its alarm catch a hang.
    EXPECT_EXIT(
        {
            alarm(20);
            ReporterCapture reporter;
            auto rec = Read(TestEnv::Home());
            const bool ok = !rec->m_valid && reporter.Calls().size() == 1 &&
                            reporter.Calls()[0].first == kCannotOpen;
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ReadHistogramData, GetTipTypeOfEachTipTheFileCanName)
{
    struct Case
    {
        const char* um;
        int tip;
    };
    // The test expects 0 for 55um, 1 for 40um, 6 for ecc and 7 for anything else: a change of
    // case, a shortened name, no um at all, or um at the end without its comma, which loses a
    // character.
    const Case cases[] = {{"um=55um,", 0}, {"um=40um,", 1}, {"um=ecc,", 6},  {"um=55UM,", 7},
                          {"um=55u,", 7},  {"", 7},         {"um=55um", 7}, {"um=none,", 7}};
    for (const auto& c : cases)
    {
        const std::string header = "Test 12, Jan 5 10:11:12 2013, xm=34, " + std::string(c.um);
        SCOPED_TRACE(header);
        WriteText(TempPath("tip.csv"), WriterFormat(header, ',', Ramp(1200)));
        auto rec = Read(TempPath("tip.csv"));
        ASSERT_TRUE(rec->m_valid);
        EXPECT_EQ(rec->GetTipType(), c.tip);
    }
}

TEST(ReadHistogramData, OnlyRegularFilesAreOpened)
{
    // A named pipe would block the reader in open, a device would feed it
    // forever; the alarm turns a hang into a failure.
    // Made anew on every run, and gone when the test ends.
    const ScratchFolder folder("special-files");
    const std::string fifo = folder.path + "/pipe.csv";
    const std::string data = folder.path + "/linked-to.csv";
    const std::string link = folder.path + "/link.csv";
    // The pipe, the data file and the link to it all live in the scratch folder.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteText(data, WriterFormat(StandardHeader(), ',', Ramp(1200)));
    ASSERT_EQ(symlink(data.c_str(), link.c_str()), 0);
    EXPECT_EXIT(
        {
            alarm(20);
            int wrong = 0;
            for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")})
            {
                ReporterCapture reporter;
                auto rec = Read(path);
                // Separate bits in the exit code show which of the two checks failed.
                if (rec->m_valid || reporter.Calls().size() != 1 || reporter.Calls()[0].first != kCannotOpen)
                    wrong |= 1;
            }
            // A link to a data file is that data file.
            ReporterCapture reporter;
            if (!Read(link)->m_valid || !reporter.Calls().empty())
                wrong |= 2;
            _exit(wrong);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ReadHistogramData, LinesStopAt64KiB)
{
    // The limit is 65536 characters, not counting the line end.
    const size_t limit = 64 * 1024;
    const std::string header = StandardHeader();
    const std::string columns = "\r\nDiameter,Counts\r\n";
    const std::string rows = WriterFormat(header, ',', Ramp(800)).substr(162 + 17);
    // A row whose count is followed by blanks up to `length` characters (the
    // reader drops leading blanks, not trailing ones):
    // a valid row as long as the reader takes the whole line.
    auto longRow = [](size_t length) {
        std::string row = "9.000,5";
        row.resize(length, ' ');
        return row + "\r\n";
    };
    auto padded = [](std::string text, size_t length) {
        text.resize(length, ' ');
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
        size_t rows;
        bool box; // "Does not appear to be a QuorV data file."
    };
    // A line of exactly the limit is read. One character more is a read error that ends the read
    // and keeps the rows already read. An overlong header line gives the data-file box, while an
    // overlong column header or first row gives 0 rows without a box.
    const Case cases[] = {
        {"row of 64 KiB", header + columns + rows + longRow(limit), true, 801, false},
        {"row one character longer", header + columns + rows + longRow(limit + 1), false, 800, false},
        {"long row before the last", header + columns + longRow(limit + 1) + rows, false, 0, false},
        {"header line of 64 KiB", padded(header, limit) + columns + rows, true, 800, false},
        {"header line one character longer", padded(header, limit + 1) + columns + rows, false, 0, true},
        {"column header of 64 KiB", header + "\r\n" + std::string(limit, 'C') + "\r\n" + rows, true, 800, false},
        {"column header one character longer", header + "\r\n" + std::string(limit + 1, 'C') + "\r\n" + rows,
         false, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReporterCapture reporter;
        WriteText(TempPath("long.csv"), c.text);
        auto rec = Read(TempPath("long.csv"));
        EXPECT_EQ(rec->m_valid, c.valid);
        EXPECT_EQ(rec->m_counts.size(), c.rows);
        if (c.box)
        {
            ASSERT_EQ(reporter.Calls().size(), 1u);
            EXPECT_EQ(reporter.Calls()[0].first, kNotDataFile);
        }
        else
            EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
    }
}

TEST(ReadHistogramData, DebugMessagesQuoteAtMostTheFirst100CharactersOfALine)
{
    const std::string good = WriterFormat(StandardHeader(), ',', Ramp(800));
    // A bad line: its start, filled up to 100 characters, then `tail` more
    // characters that no message may show.
    auto line = [](std::string start, size_t tail) {
        // The start is padded with 'a' to exactly 100 characters, so the '#' tail begins at
        // character 101.
        start.resize(100, 'a');
        return start + std::string(tail, '#');
    };
    struct Case
    {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"row that does not scan", line("<", 500)},
        {"row beyond the length limit", line("<", 70000)},
        {"diameter that is not a number", line("nan,5 ", 500)},
        {"count beyond the int range", line("9.000,99999999999 ", 500)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(TempPath("quoted.csv"), good + c.line + "\r\n");
        // Collects the log messages written during the read.
        WxLogRecorder log;
        auto rec = Read(TempPath("quoted.csv"));
        EXPECT_FALSE(rec->m_valid);
        bool quoted = false;
        for (const auto& record : log.records)
        {
            const wxString& message = record.second;
            // Every message stays under 200 characters and holds no '#', so nothing beyond the
            // first 100 characters of the bad line is quoted.
            EXPECT_LT(message.length(), 200u) << message.Left(300);
            EXPECT_EQ(message.Find("#"), wxNOT_FOUND) << message.Left(300);
            // At least one message must quote the full first 100 characters.
            quoted = quoted || message.Contains(wxString::FromUTF8(c.line.substr(0, 100)));
        }
        EXPECT_TRUE(quoted);
    }
}

TEST(ReadHistogramData, CountsOutsideTheIntRangeAreRowErrors)
{
    const std::string good = WriterFormat(StandardHeader(), ',', Ramp(800));
    struct Case
    {
        const char* row;
        bool valid;
        double stored;
    };
    // The count must fit in an int: 2147483647 is kept and -2147483648 is stored as 0, while one
    // past either end or a far larger number is a row error. A blank and '+' before the count are
    // accepted, and text after it is ignored.
    const Case cases[] = {
        {" 9.000,2147483647", true, 2147483647.0},
        {" 9.000,-2147483648", true, 0}, // negative counts read as 0
        {" 9.000,2147483648", false, 0},
        {" 9.000,-2147483649", false, 0},
        {" 9.000,99999999999999999999999", false, 0},
        {" 9.000, +12 trailing", true, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        WriteText(TempPath("range.csv"), good + c.row + "\r\n");
        auto rec = Read(TempPath("range.csv"));
        EXPECT_EQ(rec->m_valid, c.valid);
        if (c.valid)
        {
            ASSERT_EQ(rec->m_counts.size(), 801u);
            EXPECT_EQ(rec->m_counts[800], c.stored);
        }
        else
            EXPECT_EQ(rec->m_counts.size(), 800u);
    }
}
