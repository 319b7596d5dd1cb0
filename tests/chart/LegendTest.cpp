// The grid layer's texts, read back from an SVG rendering: tick labels,
// titles, axis titles and the legend's lines with their formats and places.
#include "ChartTestUtil.h"

#include "Grid.h"
#include "Utils.h"

#include <limits>

using namespace charttest;

namespace
{
class LegendTest : public ChartFixture
{
protected:
    // The value drawn to the right of a legend label (the nth such label).
    std::string ValueOf(const std::vector<SvgText>& texts, const std::string& label, int nth = 0)
    {
        return LegendValueOf(texts, label, nth);
    }

    static std::string Format(const char* format, double v)
    {
        char buf[200];
        std::snprintf(buf, sizeof buf, format, v);
        return buf;
    }
};

std::vector<std::string> TickLabels(const std::vector<SvgText>& texts, double baseline)
{
    std::vector<std::string> labels;
    for (const auto& t : texts)
        if (t.y == baseline)
            labels.push_back(t.text);
    return labels;
}
}

TEST_F(LegendTest, EmptyPageHasTickLabelsOnly)
{
    const auto texts = RenderSvg();
    ASSERT_EQ(texts.size(), 17u);
    for (int i = 0; i <= 16; ++i)
    {
        EXPECT_EQ(texts[i].text, Format("%0.1f", 2.0 + 2 * i));
        // Centred under its tick.
        const double tick = m_chart->m_marginLeft + RoundToInt(i * m_chart->m_plotWidth / 16);
        EXPECT_NEAR(texts[i].x + texts[i].width / 2, tick, 1.0) << texts[i].text;
    }
}

TEST_F(LegendTest, LoadedTestShowsTitlesAndFitLegend)
{
    Load(Example("cells-55um.csv"));
    const HistogramData& data = *m_chart->GetData();
    const auto texts = RenderSvg();
    const SvgText* first = FindText(texts, "4.0");
    ASSERT_TRUE(first);
    const std::vector<std::string> expectedTicks = {"4.0",  "5.9",  "7.8",  "9.6",  "11.5", "13.4",
                                                    "15.2", "17.1", "19.0", "20.9", "22.8", "24.6",
                                                    "26.5", "28.4", "30.2", "32.1", "34.0"};
    EXPECT_EQ(TickLabels(texts, first->y), expectedTicks);

    const SvgText* name = FindText(texts, "cells-55um.csv");
    const SvgText* date = FindText(texts, "Mar 3 2013 14:02:59");
    ASSERT_TRUE(name && date);
    EXPECT_NEAR(name->x, m_chart->m_marginLeft, 1);
    EXPECT_NEAR(date->x + date->width, m_chart->m_marginLeft + m_chart->m_plotWidth - 1, 2);
    EXPECT_LT(name->y, m_chart->m_marginTop);

    const SvgText* count = FindText(texts, "Count");
    ASSERT_TRUE(count);
    EXPECT_NE(count->transform.find("rotate(-90"), std::string::npos) << count->transform;
    EXPECT_LT(count->x, m_chart->m_marginLeft - 10);
    EXPECT_TRUE(FindText(texts, "Diameter (\xC2\xB5m)"));
    EXPECT_TRUE(FindText(texts, "0"));
    EXPECT_TRUE(FindText(texts, Format("%0.0f", m_chart->m_yMax)));

    // Column 1 ends left of the plot's middle, column 2 starts right of it,
    // each value 5 pixels after its label.
    const double middle = m_chart->m_plotWidth / 2 + m_chart->m_marginLeft - 1;
    const SvgText* heading1 = FindText(texts, "Concentrations");
    const SvgText* heading2 = FindText(texts, "Cell/Particle Size");
    ASSERT_TRUE(heading1 && heading2);
    EXPECT_LT(heading1->x + heading1->width, middle - 15);
    EXPECT_GT(heading2->x, middle + 15);
    EXPECT_EQ(heading1->y, heading2->y);
    const SvgText* fitLabel = FindText(texts, "Curve Fit Concentration: ");
    ASSERT_TRUE(fitLabel);
    EXPECT_GT(fitLabel->y, heading1->y);
    // Labels of a column end at one anchor, values start 5 pixels after it.
    const SvgText* gatedLabel = FindText(texts, "Gated Concentration: ");
    ASSERT_TRUE(gatedLabel);
    EXPECT_NEAR(fitLabel->x + fitLabel->width, gatedLabel->x + gatedLabel->width, 1);
    EXPECT_LT(fitLabel->x + fitLabel->width, middle - 15);
    for (const auto& t : texts)
        if (t.y == fitLabel->y && t.x > fitLabel->x + fitLabel->width)
        {
            EXPECT_NEAR(t.x, fitLabel->x + fitLabel->width + 5, 1) << t.text;
            break;
        }

    const FitSummary& fit = data.m_fitSummary;
    ASSERT_EQ(fit.noFit, 0);
    const double conc = data.m_fitConcentration * 1000;
    EXPECT_EQ(ValueOf(texts, "Curve Fit Concentration: "),
              Format(conc < 1000 ? "%4.3f cells/mL" : "%7.3g cells/mL", conc));
    EXPECT_EQ(ValueOf(texts, "Gated Concentration: "), "N/A");
    EXPECT_EQ(ValueOf(texts, "MPI:   "), Format("%.003g (Fit)", fit.mviAdjusted / 100));
    EXPECT_EQ(ValueOf(texts, " ", 0), "N/A (Gated)");
    EXPECT_EQ(ValueOf(texts, "Mean Cell Diameter: "), Format("%0.3f \xC2\xB5m (Fit)", data.m_fitDiameter));
    EXPECT_EQ(ValueOf(texts, "Mean Cell Volume: "), Format("%0.3f pL (Fit)", data.m_fitVolume / 1000));
    EXPECT_FALSE(FindText(texts, "Gated Range: "));
    EXPECT_FALSE(FindText(texts, "No fit found"));
}

TEST_F(LegendTest, GatedLinesFollowTheGate)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    const HistogramData& data = *m_chart->GetData();
    auto texts = RenderSvg();
    const double gated = data.m_gatedConcentration * 1000;
    EXPECT_EQ(ValueOf(texts, "Gated Concentration: "),
              Format(gated < 1000 ? "%4.3f cells/mL" : "%7.3g cells/mL", gated));
    char range[200];
    std::snprintf(range, sizeof range, "%0.2f to %0.2f \xC2\xB5m", data.m_diameters[data.m_gateLow],
                  data.m_diameters[data.m_gateHigh]);
    EXPECT_EQ(ValueOf(texts, "Gated Range: "), range);
    EXPECT_EQ(ValueOf(texts, " ", 1), Format("%0.3f \xC2\xB5m (Gated)", data.m_gatedMeanDiameter));

    // Dragging the low edge changes the range line on the next repaint.
    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low);
    Mouse(wxEVT_LEFT_DOWN, low);
    Mouse(wxEVT_MOTION, low + 60);
    texts = RenderSvg();
    std::snprintf(range, sizeof range, "%0.2f to %0.2f \xC2\xB5m", data.m_diameters[data.m_gateLow],
                  data.m_diameters[data.m_gateHigh]);
    EXPECT_EQ(ValueOf(texts, "Gated Range: "), range);
}

TEST_F(LegendTest, GatedShareIsAtMostOneAndNeverUndefined)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    HistogramData& data = *m_chart->GetData();
    struct Case
    {
        double gated;
        double total;
        const char* shown;
    };
    const Case cases[] = {{0, 0, "0 (Gated)"},   {5, 0, "1 (Gated)"}, {30, 20, "1 (Gated)"},
                          {10, 40, "0.25 (Gated)"}, {0, 40, "0 (Gated)"}};
    for (const Case& c : cases)
    {
        data.m_gatedConcentration = c.gated;
        data.m_totalConcentration = c.total;
        // The gated MPI line is the first line labelled with one blank.
        EXPECT_EQ(ValueOf(RenderSvg(), " ", 0), c.shown) << c.gated << "/" << c.total;
    }
}

TEST_F(LegendTest, ShortFileGateRangeStaysInsideItsRows)
{
    // A 900-row file whose gate ends at bin 1150, past its last row.
    const std::string path = TempPath("rows-900-gate.csv");
    WriteDataFile(path, "Test 9, Jan 5 10:11:12 2013, um=55um, m1=40, m2=1150, vo=40.0,",
                  Population(900, 10, 1.5, 300));
    Load(path);
    m_chart->m_showGates = true;
    const HistogramData& data = *m_chart->GetData();
    ASSERT_EQ(data.m_gateHigh, 1150);
    char range[200];
    std::snprintf(range, sizeof range, "%0.2f to %0.2f \xC2\xB5m", data.m_diameters[40],
                  data.BinToSize(1150));
    EXPECT_EQ(ValueOf(RenderSvg(), "Gated Range: "), range);
}

TEST_F(LegendTest, FitSwitchesAndModes)
{
    Load(Example("cells-55um.csv"));
    HistogramData& data = *m_chart->GetData();

    // A rejected fit: "No fit found" and N/A for every fit value.
    data.m_fitSummary.noFit = 1;
    auto texts = RenderSvg();
    EXPECT_TRUE(FindText(texts, "No fit found"));
    EXPECT_EQ(ValueOf(texts, "Curve Fit Concentration: "), "N/A");
    EXPECT_EQ(ValueOf(texts, "MPI:   "), "N/A (Fit)");
    EXPECT_EQ(ValueOf(texts, "Mean Cell Diameter: "), "N/A (Fit)");
    EXPECT_EQ(ValueOf(texts, "Mean Cell Volume: "), "N/A (Fit)");

    // With the curve switched off there is no "No fit found" either.
    m_chart->m_showGaussian = false;
    texts = RenderSvg();
    EXPECT_FALSE(FindText(texts, "No fit found"));
    EXPECT_EQ(ValueOf(texts, "Curve Fit Concentration: "), "N/A");

    // Small-particle mode: one MPI line, whatever the switches.
    Load(Example("small-particles-55um.csv"));
    m_chart->m_showGates = true;
    texts = RenderSvg();
    EXPECT_EQ(ValueOf(texts, "MPI: "), "SPM");
    EXPECT_FALSE(FindText(texts, "MPI:   "));
}

TEST_F(LegendTest, VolumeViewChangesTheAxisOnly)
{
    Load(Example("cells-55um.csv"));
    const auto diameterTexts = RenderSvg();
    wxCommandEvent toVolume(wxEVT_MENU, 6057);
    m_chart->GetEventHandler()->ProcessEvent(toVolume);
    const auto texts = RenderSvg();
    EXPECT_TRUE(FindText(texts, "Volume (pL)"));
    EXPECT_FALSE(FindText(texts, "Diameter (\xC2\xB5m)"));
    const SvgText* first = FindText(texts, Format("%0.2f", DiameterToPicoliters(4)));
    ASSERT_TRUE(first);
    const auto ticks = TickLabels(texts, first->y);
    ASSERT_EQ(ticks.size(), 17u);
    EXPECT_EQ(ticks.back(), Format("%0.2f", DiameterToPicoliters(34)));
    EXPECT_EQ(ticks[8], Format("%0.2f", (DiameterToPicoliters(34) + DiameterToPicoliters(4)) / 2));
    EXPECT_EQ(ValueOf(texts, "Mean Cell Diameter: "), ValueOf(diameterTexts, "Mean Cell Diameter: "));
    EXPECT_NEAR(DiameterToPicoliters(10), 0.5235987755982988, 1e-15);
}

namespace
{
// The examples, each written as the upload writes it: on the axis its test
// is analysed on.
const char* const kExamples[] = {"cells-55um.csv", "cells-40um.csv", "beads-ecc.csv", "small-particles-55um.csv"};
}

TEST_F(LegendTest, EveryExamplesDrawnGateLiesOnItsAxisAndItsLegendOnItsRows)
{
    for (const char* example : kExamples)
    {
        SCOPED_TRACE(example);
        Load(Example(example));
        m_chart->m_showGates = true;
        const HistogramData& data = *m_chart->GetData();
        double low = 0, high = 0;
        const std::string range = ValueOf(RenderSvg(), "Gated Range: ");
        ASSERT_EQ(std::sscanf(range.c_str(), "%lf to %lf", &low, &high), 2) << range;
        // The legend names the rows of the gate bins.
        char rows[200];
        std::snprintf(rows, sizeof rows, "%0.2f to %0.2f \xC2\xB5m", data.m_diameters[data.m_gateLow],
                      data.m_diameters[data.m_gateHigh]);
        EXPECT_EQ(range, rows);

        // The drawn gate: the white stretch between the two grey bands, in a
        // row near the plot's top where no data reaches.
        const wxImage img = RenderImage();
        const int y = static_cast<int>(m_chart->m_marginTop) + 3;
        const int left = static_cast<int>(m_chart->m_marginLeft);
        const int right = left + static_cast<int>(m_chart->m_plotWidth);
        // Band grey, also over a grid line; not white, not a grid line on white.
        auto isBand = [&](int x) {
            const Rgb p = PixelAt(img, x, y);
            return p.r == p.g && p.r > 185 && p.r < 225 && p.b >= p.r && p.b < 240;
        };
        int lastLeftBand = left - 1;
        while (lastLeftBand + 1 < right && (lastLeftBand + 1 < left + 2 || isBand(lastLeftBand + 1)))
            ++lastLeftBand;
        int firstRightBand = right;
        while (firstRightBand - 1 > lastLeftBand && isBand(firstRightBand - 1))
            --firstRightBand;
        ASSERT_LT(lastLeftBand, firstRightBand);
        // Both edges are drawn where the gate bins lie on the test's axis,
        // inside the plot.
        const double lowEdge = data.BinToSize(data.m_gateLow);
        const double highEdge = data.BinToSize(data.m_gateHigh);
        EXPECT_GT(lowEdge, m_chart->m_xMin);
        EXPECT_LT(highEdge, m_chart->m_xMax);
        EXPECT_NEAR(lastLeftBand + 1, PixelOf(static_cast<float>(lowEdge)), 1) << range;
        EXPECT_NEAR(firstRightBand, PixelOf(static_cast<float>(highEdge)), 1) << range;

        // The rows lie on that axis: legend and drawing agree up to the cube
        // root of the whole part of d^3 (less than 1/(3 d^2) below the edge),
        // the file's three decimals and the legend's two.
        EXPECT_NEAR(low, lowEdge, 1 / (3 * lowEdge * lowEdge) + 0.0055) << range;
        EXPECT_NEAR(high, highEdge, 1 / (3 * highEdge * highEdge) + 0.0055) << range;
    }
}

TEST_F(LegendTest, EveryExampleIsWrittenAsTheUploadWritesIt)
{
    for (const char* example : kExamples)
    {
        SCOPED_TRACE(example);
        Load(Example(example));
        const HistogramData& data = *m_chart->GetData();
        ASSERT_EQ(data.m_diameters.size(), 1200u);

        // The program's own writer, given the example's header and counts,
        // writes the example byte for byte.
        const std::string file = FileText(Example(example));
        std::vector<int> counts;
        for (double c : data.m_counts)
            counts.push_back(static_cast<int>(c));
        ASSERT_TRUE(HistogramBlockToText(StoredRecord(file.substr(0, 160), counts)));
        const std::string& written = GetHistogramTextBuffer();
        size_t differ = 0;
        while (differ < file.size() && differ < written.size() && file[differ] == written[differ])
            ++differ;
        EXPECT_EQ(differ, file.size()) << "first difference: \"" << file.substr(differ, 20) << "\" / \""
                                       << written.substr(std::min(differ, written.size()), 20) << "\"";
        EXPECT_EQ(written.size(), file.size());

        // Each row is the lower edge of its bin on the axis the program
        // analyses the test on, to the three decimals the file keeps.
        for (int i = 0; i < 1200; ++i)
        {
            const double edge = std::cbrt(6 * (data.m_minVolume + i * data.m_binVolume) / 3.141592653589793);
            ASSERT_NEAR(data.m_diameters[i], edge, 0.0015) << "row " << i;
        }
    }
}

TEST_F(LegendTest, DenseSampleShowsOutOfRangeNeverInfOrNan)
{
    // Tests the instrument can store whose gated concentration overflows the
    // coincidence correction: every count of cells-55um.csv times 110 (held
    // at 65535), and the example itself with a sample volume of 0.40 uL.
    const std::string example = FileText(Example("cells-55um.csv"));
    const std::string header = example.substr(0, example.find("  "));
    ASSERT_NE(header.find("vo=40.0,"), std::string::npos);
    Load(Example("cells-55um.csv"));
    std::vector<int> counts;
    for (double c : m_chart->GetData()->m_counts)
        counts.push_back(static_cast<int>(c));
    std::vector<int> dense;
    for (int c : counts)
        dense.push_back(std::min(c * 110, 65535));
    std::string smallVolume = header;
    smallVolume.replace(smallVolume.find("vo=40.0,"), 8, "vo=0.40,");

    struct Case
    {
        const char* file;
        std::string header;
        std::vector<int> counts;
    };
    const Case cases[] = {{"dense-x110.csv", header, dense}, {"vo-0.40.csv", smallVolume, counts}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = TempPath(c.file);
        WriteUploadedTest(path, c.header, c.counts);
        Load(path);
        m_chart->m_showGates = true;
        const HistogramData& data = *m_chart->GetData();
        ASSERT_FALSE(std::isfinite(data.m_gatedConcentration)) << data.m_gatedConcentration;

        const auto texts = RenderSvg();
        EXPECT_EQ(ValueOf(texts, "Gated Concentration: "), "out of range");
        // The gated MPI line: no share of an infinite concentration.
        EXPECT_EQ(ValueOf(texts, " ", 0), "out of range (Gated)");
        // The numbers that stay finite are shown as ever.
        EXPECT_EQ(ValueOf(texts, " ", 1), Format("%0.3f \xC2\xB5m (Gated)", data.m_gatedMeanDiameter));
        for (const auto& t : texts)
        {
            std::string lower = t.text;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_EQ(lower.find("inf"), std::string::npos) << t.text;
            EXPECT_EQ(lower.find("nan"), std::string::npos) << t.text;
        }
    }
}

TEST_F(LegendTest, EveryValueThatIsNotFiniteShowsOutOfRange)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    HistogramData& data = *m_chart->GetData();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double* field;
        double value;
        const char* label;
        int nth;
        const char* shown;
    };
    const Case cases[] = {
        {&data.m_fitConcentration, inf, "Curve Fit Concentration: ", 0, "out of range"},
        {&data.m_fitConcentration, nan, "Curve Fit Concentration: ", 0, "out of range"},
        {&data.m_gatedConcentration, nan, "Gated Concentration: ", 0, "out of range"},
        {&data.m_fitSummary.mviAdjusted, nan, "MPI:   ", 0, "out of range (Fit)"},
        {&data.m_totalConcentration, inf, " ", 0, "out of range (Gated)"},
        {&data.m_fitDiameter, nan, "Mean Cell Diameter: ", 0, "out of range (Fit)"},
        {&data.m_gatedMeanDiameter, inf, " ", 1, "out of range (Gated)"},
        {&data.m_fitVolume, inf, "Mean Cell Volume: ", 0, "out of range (Fit)"},
        {&data.m_gatedMeanVolume, nan, " ", 2, "out of range (Gated)"},
    };
    for (const Case& c : cases)
    {
        const double kept = *c.field;
        *c.field = c.value;
        EXPECT_EQ(ValueOf(RenderSvg(), c.label, c.nth), c.shown) << c.label << " " << c.value;
        *c.field = kept;
    }
}
