// The analysis of a read test: making it the active state, settling the
// gate, the fit driver and the gated statistics.

#include "DataFileTestUtil.h"
#include "Utils.h"
#include "quor_defs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numeric>

using namespace testutil;

namespace
{
// The fixture only fills the calibration table. Unlike AnalysisStateTest, it leaves the
// process-wide analysis state as each test leaves it.
class Analysis : public testing::Test
{
protected:
    void SetUp() override { InitTipParams(); }

    // A record as the reader leaves it, built in code.
    static std::unique_ptr<HistogramData> Record(const std::vector<int>& counts, const char* um = "55um",
                                                 int xm = 34, int mvi = 0, float vo = 40.0f)
    {
        // Row i gets diameter 4 + 0.025·i, so a full 1200-row record ends at 33.975. The default
        // gate is bins 20 to 1180.
        auto rec = std::make_unique<HistogramData>();
        rec->m_um = um;
        rec->m_xm = xm;
        rec->m_mvi = mvi;
        rec->m_vo = vo;
        rec->m_m1 = 20;
        rec->m_m2 = 1180;
        for (size_t i = 0; i < counts.size(); ++i)
        {
            rec->m_diameters.push_back(4.0 + 0.025 * static_cast<double>(i));
            rec->m_counts.push_back(counts[i]);
        }
        rec->m_valid = true;
        return rec;
    }

    // The upper end is clipped to the number of rows, because rows past the end count as zero.
    static double Sum(const std::vector<int>& counts, int from, int to)
    {
        double sum = 0;
        for (int i = from; i <= to && i < static_cast<int>(counts.size()); ++i)
            sum += counts[static_cast<size_t>(i)];
        return sum;
    }
};
}

TEST_F(Analysis, SetGlobalsMakesTheTestActive)
{
    // No rows are needed: only the header fields chosen here are checked.
    auto rec = Record({}, "55um", 34, 0, 62.5f);
    rec->SetGlobals();
    EXPECT_EQ(last_tip_type, 0);
    EXPECT_EQ(small_particle_mode, 0);
    EXPECT_EQ(adj_scale_max, 34);
    EXPECT_FLOAT_EQ(sample_volume, 62.5f);
    EXPECT_EQ(noise_bin, 3);

    // mvi 101 turns on small-particle mode and lowers the noise bin from 3 to 1. The next step
    // shows that mvi 100 does not turn it on.
    rec->m_mvi = 101;
    rec->SetGlobals();
    EXPECT_EQ(small_particle_mode, 1);
    EXPECT_EQ(noise_bin, 1);

    rec->m_um = "40um";
    rec->m_mvi = 100;
    rec->m_xm = 26;
    rec->SetGlobals();
    EXPECT_EQ(last_tip_type, 1);
    EXPECT_EQ(small_particle_mode, 0);
    EXPECT_EQ(adj_scale_max, 26);
}

TEST_F(Analysis, TheGateIsSettledInsideTheAxis)
{
    struct Case
    {
        int m1, m2, low, high;
    };
    // Each row gives the raw m1 and m2 and the gate that CurveFitData must settle to. For example,
    // {900, 800} drops the low end to one bin below the high end, giving 799..800, and {0, 0}
    // raises the high end to give 0..1. INT_MIN and INT_MAX must land on the same 1..1097 fallback
    // as -5 and 1500.
    const Case cases[] = {
        {40, 800, 40, 800},
        {0, 1199, 0, 1199},
        {-5, 1500, 1, 1097},     // 1 µm above the axis minimum, 1 µm below its maximum
        {-1, -1, 1, 1097},
        {1150, 1500, 1150, 1199}, // the high bin found lies below the low bin
        {900, 800, 799, 800},
        {0, 0, 0, 1},
        {1199, 1199, 1198, 1199},
        {40, 0, 40, 1097},       // "m2" absent: a missing high bin, not a gate at -1
        {1199, 0, 1198, 1199},
        {5000, 6000, 1198, 1199},
        {INT_MIN, INT_MAX, 1, 1097},
    };
    // The same counts are used for every case, so only the gate changes from case to case.
    const std::vector<int> counts = CellCounts(11, 1.2, 20000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "m1=" << c.m1 << " m2=" << c.m2);
        auto rec = Record(counts);
        rec->m_m1 = c.m1;
        rec->m_m2 = c.m2;
        rec->CurveFitData();
        EXPECT_EQ(rec->m_gateLow, c.low);
        EXPECT_EQ(rec->m_gateHigh, c.high);
        rec->GatedStatistics();
        // The gated count must be the sum of exactly the bins in the gate, including both ends.
        EXPECT_DOUBLE_EQ(rec->m_gatedCount, Sum(counts, c.low, c.high));
    }
}

TEST_F(Analysis, ShortFilesCountZeroPastTheLastRow)
{
    // 800 rows and the default gate up to bin 1180: the bins past row 799
    // are never read from storage (the assertion build checks the indexing).
    const std::vector<int> counts = CellCounts(9, 1.0, 15000, 800);
    auto rec = Record(counts);
    rec->CurveFitData();
    rec->GatedStatistics();
    EXPECT_EQ(rec->m_gateHigh, 1180);
    EXPECT_DOUBLE_EQ(rec->m_gatedCount, Sum(counts, 20, 799));
    EXPECT_EQ(rec->CountAt(799), counts[799]);
    // CountAt reads 0 outside rows 0..799, at either end.
    EXPECT_EQ(rec->CountAt(800), 0);
    EXPECT_EQ(rec->CountAt(-1), 0);
    EXPECT_EQ(rec->m_fitSummary.noFit, 0);
    EXPECT_NEAR(rec->m_fitDiameter, 9.0, 0.5);
}

TEST_F(Analysis, GatedStatisticsByHand)
{
    std::vector<int> counts(1200, 0);
    counts[100] = 10;
    counts[200] = 30;
    auto rec = Record(counts);
    // SetGlobals makes this record's tip and scale active, since the gate here is set by hand and
    // CurveFitData is not run.
    rec->SetGlobals();
    rec->m_gateLow = 50;
    rec->m_gateHigh = 300;
    rec->GatedStatistics();

    // Bin i has lower-edge volume vmin + i·bin, with the volume span from 4 to 34 µm divided over
    // 1200 bins.
    const double vmin = Volume(4), vmax = Volume(34), bin = (vmax - vmin) / 1200;
    EXPECT_DOUBLE_EQ(rec->m_minVolume, vmin);
    EXPECT_DOUBLE_EQ(rec->m_maxVolume, vmax);
    EXPECT_DOUBLE_EQ(rec->m_volumeRange, vmax - vmin);
    EXPECT_DOUBLE_EQ(rec->m_binVolume, bin);
    EXPECT_DOUBLE_EQ(rec->m_gatedCount, 40);
    // Lower-edge volumes, and a mean kept as a whole number of fL.
    const double mean = std::trunc((10 * (100 * bin + vmin) + 30 * (200 * bin + vmin)) / 40);
    EXPECT_DOUBLE_EQ(rec->m_gatedMeanVolume, mean);
    EXPECT_NEAR(rec->m_gatedMeanDiameter, Diameter(mean), 1e-12);
    // Coincidence correction with single-precision powers and p0 = 800.
    double expected = 1.0;
    // A count of 40 over the default volume of 40 gives a raw concentration of 1.0. The correction
    // then adds 1/(i·800^(i−1)) for i from 2 to 8.
    for (int i = 2; i <= 8; ++i)
        expected += std::pow(1.0f, static_cast<float>(i)) / (i * std::pow(800.0f, static_cast<float>(i - 1)));
    EXPECT_DOUBLE_EQ(rec->m_gatedConcentration, expected);

    // A gate over empty bins.
    rec->m_gateLow = 300;
    // Bins 300..1199 hold no counts. Every statistic must then be 0, not the result of dividing by
    // a zero count.
    rec->m_gateHigh = 1199;
    rec->GatedStatistics();
    EXPECT_EQ(rec->m_gatedCount, 0);
    EXPECT_EQ(rec->m_gatedMeanVolume, 0);
    EXPECT_EQ(rec->m_gatedMeanDiameter, 0);
    EXPECT_EQ(rec->m_gatedConcentration, 0);
}

TEST_F(Analysis, TheEccTipIsNotCorrectedForCoincidence)
{
    auto rec = Record(CellCounts(12, 1.5, 60000), "ecc", 34, 0, 37.5f);
    rec->CurveFitData();
    rec->GatedStatistics();
    ASSERT_GT(rec->m_gatedCount, 0);
    // For the ecc tip the concentration is exactly the count divided by the volume, compared here
    // as floats.
    EXPECT_EQ(rec->m_gatedConcentration, rec->m_gatedCount / 37.5f);
}

TEST_F(Analysis, AnEmptyHistogramHasNoFit)
{
    // A fit from an earlier test must not leak into this one.
    auto earlier = Record(CellCounts(11, 1.2, 20000));
    // The earlier fit runs first, so any fit state it left behind would show up in the empty
    // record's results below.
    earlier->CurveFitData();
    ASSERT_EQ(earlier->m_fitSummary.noFit, 0);
    ASSERT_GT(earlier->m_totalConcentration, 0);

    auto rec = Record(std::vector<int>(1200, 0));
    rec->CurveFitData();
    rec->GatedStatistics();
    EXPECT_EQ(rec->m_fitSummary.noFit, 1);
    EXPECT_EQ(rec->m_fitDiameter, 0);
    EXPECT_EQ(rec->m_fitVolume, 0);
    EXPECT_EQ(rec->m_fitCount, 0);
    EXPECT_EQ(rec->m_fitConcentration, 0);
    EXPECT_EQ(rec->m_totalConcentration, 0);
    EXPECT_EQ(rec->m_gatedCount, 0);
    EXPECT_EQ(rec->m_gatedConcentration, 0);
}

TEST_F(Analysis, ExampleFilesGiveAFitAndSaneGatedStatistics)
{
    struct Case
    {
        const char* file;
        int tip;
        int small;
        double diameter; // the population the example was made with
    };
    // The tip codes are 0 for 55um, 1 for 40um and 6 for ecc. A fitted diameter passes if it is
    // within 10% of the population.
    const Case cases[] = {
        {"cells-55um.csv", 0, 0, 11.5},
        {"cells-40um.csv", 1, 0, 8.0},
        {"beads-ecc.csv", 6, 0, 10.0},
        {"small-particles-55um.csv", 0, 1, 4.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        ReporterCapture reporter;
        HistogramData rec;
        // ReporterCapture collects the reader's messages so they can be shown if the file turns
        // out not to be valid.
        rec.ReadHistogramData(wxString::FromUTF8(std::string(QUOR_EXAMPLES_DIR) + "/" + c.file));
        ASSERT_TRUE(rec.m_valid) << reporter.Messages();
        ASSERT_EQ(rec.m_counts.size(), 1200u);
        rec.CurveFitData();
        rec.GatedStatistics();
        EXPECT_EQ(last_tip_type, c.tip);
        EXPECT_EQ(small_particle_mode, c.small);

        const FitSummary& fit = rec.m_fitSummary;
        EXPECT_EQ(fit.noFit, 0);
        EXPECT_NEAR(rec.m_fitDiameter, c.diameter, 0.1 * c.diameter);
        // The fit volume follows from the fit diameter, the fit count is the corrected count, and
        // the fit concentration is that count divided by the volume.
        EXPECT_DOUBLE_EQ(rec.m_fitVolume, DiameterToVolume(rec.m_fitDiameter));
        EXPECT_DOUBLE_EQ(rec.m_fitCount, fit.correctedCount);
        EXPECT_DOUBLE_EQ(rec.m_fitConcentration, rec.m_fitCount / rec.m_vo);
        EXPECT_GT(rec.m_totalConcentration, 0);
        EXPECT_GT(fit.mviAdjusted, 0);
        EXPECT_LE(fit.mviAdjusted, 100);

        const double total = std::accumulate(rec.m_counts.begin(), rec.m_counts.end(), 0.0);
        EXPECT_GT(rec.m_gatedCount, 0);
        EXPECT_LE(rec.m_gatedCount, total);
        // The gated mean diameter must lie between the sizes of the gate's two end bins, with 0.01
        // of slack at the top.
        EXPECT_GE(rec.m_gatedMeanDiameter, rec.BinToSize(rec.m_gateLow));
        EXPECT_LE(rec.m_gatedMeanDiameter, rec.BinToSize(rec.m_gateHigh) + 0.01);
        // The corrected concentration may not fall below the raw count over volume. For the ecc
        // tip the two are equal.
        EXPECT_GE(rec.m_gatedConcentration, rec.m_gatedCount / rec.m_vo);
    }
}
