#include "AnalysisStateTest.h"
#include "CurveFit.h"
#include "Utils.h"
#include "quor_defs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class CurveFitTest : public AnalysisStateTest
{
protected:
    void SetUp() override
    {
        AnalysisStateTest::SetUp();
        Activate(TIP_55UM, 0, 34, 40);
    }

    // Lower-edge diameters of the active axis.
    static std::vector<double> Diameters()
    {
        std::vector<double> d(NUM_BINS);
        const double vmin = axis_min_volume();
        const double dv = axis_bin_volume();
        for (int i = 0; i < NUM_BINS; ++i)
            d[i] = VolumeToDiameter(vmin + i * dv);
        return d;
    }

    struct Population
    {
        double amplitude;   // counts per bin at the centre
        double centre;      // µm
        double width;       // σ, µm
    };

    // Whole counts of Gaussian populations on a falling noise ramp below
    // noiseEnd µm, as the instrument records them.
    static std::vector<double> Histogram(std::initializer_list<Population> pops, double noise = 60,
                                         double noiseEnd = 6)
    {
        const std::vector<double> d = Diameters();
        std::vector<double> counts(NUM_BINS);
        for (int i = 0; i < NUM_BINS; ++i)
        {
            double c = 0;
            if (d[i] < noiseEnd)
                c += noise * (noiseEnd - d[i]) / (noiseEnd - d[0]);
            for (const Population& p : pops)
            {
                const double u = (d[i] - p.centre) / p.width;
                c += p.amplitude * std::exp(-0.5 * u * u);
            }
            counts[i] = std::floor(c + 0.5);
        }
        return counts;
    }

    static FitSummary Fit(const std::vector<double>& counts)
    {
        FitSummary s;
        RunCurveFit(adj_scale_max, counts, Diameters(), s);
        return s;
    }

    static double Sum(const std::vector<double>& v)
    {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }

};

TEST_F(CurveFitTest, CleanPopulationIsRecovered)
{
    struct Case
    {
        int tip;
        Population pop;
    };
    const Case cases[] = {
        {TIP_55UM, {200, 10, 1.0}},
        {TIP_55UM, {120, 14, 1.6}},
        {TIP_55UM, {400, 8, 0.8}},
        {TIP_ECC, {200, 12, 1.2}},
        {TIP_NONE, {150, 11, 1.1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tip " << c.tip << " centre " << c.pop.centre);
        Activate(c.tip, 0, 34, 40);
        const std::vector<double> counts = Histogram({c.pop});
        const FitSummary s = Fit(counts);
        ASSERT_EQ(s.noFit, 0) << curve_fit_result().errorCode;
        EXPECT_NEAR(s.gaussFitLocation, c.pop.centre, 0.02 * c.pop.centre);
        EXPECT_NEAR(s.gaussFitWidth, c.pop.width, 0.1 * c.pop.width);
        EXPECT_NEAR(s.gaussFitAmplitude, c.pop.amplitude, 0.1 * c.pop.amplitude);

        // The noise below the population is replaced by the fitted curve,
        // so the raw count is the population's own.
        const double population = Sum(Histogram({c.pop}, 0));
        EXPECT_NEAR(s.rawCount, population, 0.05 * population);
        EXPECT_GE(s.correctedCount, s.rawCount);
        EXPECT_NEAR(s.correctedCoincidence, s.correctedCount / 40.0, 1.0 / 40);
        EXPECT_GT(s.mviAdjusted, 0);
        EXPECT_LE(s.mviAdjusted, 100);

        const CurveFitResult& r = curve_fit_result();
        EXPECT_EQ(r.fitFound, 1);
        EXPECT_EQ(r.errorCode, 0);
        EXPECT_NEAR(Diameters()[static_cast<int>(r.peakLocation)], c.pop.centre, 0.1);
        EXPECT_LT(r.fitRangeStart, r.peakLocation);
        EXPECT_GT(r.fitRangeEnd, r.peakLocation);
    }
}

TEST_F(CurveFitTest, TotalConcentrationCountsAboveTheNoiseBin)
{
    const std::vector<double> counts = Histogram({{200, 10, 1.0}});
    const FitSummary s = Fit(counts);
    ASSERT_EQ(s.noFit, 0);
    double above = 0;
    for (int i = noise_bin + 1; i < NUM_BINS; ++i)
        above += counts[i];
    EXPECT_DOUBLE_EQ(curve_fit_total_concentration(), CorrectCount(above / 40));
}

TEST_F(CurveFitTest, TwoPopulationsFitTheUpperOne)
{
    // The peak scan runs down from the top of the axis, so of two clear
    // populations the larger particles are fitted.
    const FitSummary s = Fit(Histogram({{250, 9, 0.9}, {120, 18, 1.4}}));
    ASSERT_EQ(s.noFit, 0);
    EXPECT_NEAR(s.gaussFitLocation, 18, 0.4);
    EXPECT_NEAR(s.gaussFitWidth, 1.4, 0.2);
}

TEST_F(CurveFitTest, EmptyHistogramHasNoFit)
{
    // A good fit first, so nothing of it may linger.
    Fit(Histogram({{200, 10, 1.0}}));
    ASSERT_GT(curve_fit_total_concentration(), 0);

    const FitSummary s = Fit(std::vector<double>(NUM_BINS, 0.0));
    EXPECT_EQ(s.noFit, 1);
    EXPECT_EQ(s.gaussFitWidth, 0.6);
    EXPECT_EQ(s.gaussFitAmplitude, 0);
    EXPECT_EQ(s.gaussFitLocation, 0);
    EXPECT_EQ(s.mviAdjusted, 0);
    EXPECT_EQ(s.rawCount, 0u);
    EXPECT_EQ(s.correctedCount, 0u);
    EXPECT_EQ(s.correctedCoincidence, 0);
    EXPECT_EQ(curve_fit_total_concentration(), 0);
}

TEST_F(CurveFitTest, FlatAndNoiseOnlyHistogramsHaveNoFit)
{
    struct Case
    {
        const char* name;
        std::vector<double> counts;
    };
    const Case cases[] = {
        {"flat", std::vector<double>(NUM_BINS, 5.0)},
        {"noise ramp only", Histogram({}, 80)},
        {"single count", [] {
             std::vector<double> c(NUM_BINS, 0.0);
             c[500] = 1;
             return c;
         }()},
    };
    for (const Case& c : cases)
    {
        const FitSummary s = Fit(c.counts);
        EXPECT_EQ(s.noFit, 1) << c.name;
        EXPECT_NE(curve_fit_result().errorCode, 0) << c.name;
        EXPECT_EQ(s.mviAdjusted, 0) << c.name;
    }
}

TEST_F(CurveFitTest, NoFitStillReportsItsOwnTotalConcentration)
{
    Fit(Histogram({{200, 10, 1.0}}));
    const double earlier = curve_fit_total_concentration();

    const std::vector<double> flat(NUM_BINS, 5.0);
    const FitSummary s = Fit(flat);
    ASSERT_EQ(s.noFit, 1);
    const double expected = CorrectCount(5.0 * (NUM_BINS - 1 - noise_bin) / 40);
    EXPECT_DOUBLE_EQ(curve_fit_total_concentration(), expected);
    EXPECT_NE(curve_fit_total_concentration(), earlier);
}

TEST_F(CurveFitTest, PeakAboveTheSearchLimitIsNotFitted)
{
    // Grid point 108 is 31 µm on this axis; a population above it is never
    // taken by the peak search, and what is left to fit fails the checks.
    const FitSummary s = Fit(Histogram({{300, 32.5, 0.4}}, 0));
    EXPECT_EQ(s.noFit, 1);
    EXPECT_LT(Diameters()[static_cast<int>(curve_fit_result().pmaxloc)], 31);
    EXPECT_EQ(s.mviAdjusted, 0);
}

TEST_F(CurveFitTest, SmallParticleModeWeakPeak)
{
    // Tip 0 in small-particle mode on a 2 to 34 µm axis: weak populations
    // (grid mean below 30) below 6 µm take the small-particle edge search
    // and are still fitted.
    Activate(TIP_55UM, 1, 34, 40);
    EXPECT_EQ(GetScaleMin(), 2);
    struct Case
    {
        Population pop;
        double noise;
    };
    const Case cases[] = {{{25, 4.5, 0.35}, 0}, {{25, 5, 0.4}, 400}, {{20, 5, 0.4}, 1500}};
    for (const Case& c : cases)
    {
        const FitSummary s = Fit(Histogram({c.pop}, c.noise, 3.5));
        ASSERT_EQ(s.noFit, 0) << c.pop.centre << " noise " << c.noise;
        EXPECT_NEAR(s.gaussFitLocation, c.pop.centre, 0.05);
        EXPECT_NEAR(s.gaussFitWidth, c.pop.width, 0.05);
        EXPECT_LE(s.mviAdjusted, 100);
    }

    // A strong small-particle population is fitted as usual.
    const FitSummary strong = Fit(Histogram({{300, 5, 0.4}}, 0));
    ASSERT_EQ(strong.noFit, 0) << curve_fit_result().errorCode;
    EXPECT_NEAR(strong.gaussFitLocation, 5, 0.1);
}

TEST_F(CurveFitTest, EccStartsBelowTheAxis)
{
    // 2.5 µm is below the 4 µm axis: grid start and start bin are both 0.
    Activate(TIP_ECC, 0, 34, 40);
    const FitSummary s = Fit(Histogram({{200, 12, 1.2}}, 0));
    ASSERT_EQ(s.noFit, 0);
    EXPECT_NEAR(s.gaussFitLocation, 12, 0.2);
}

TEST_F(CurveFitTest, TipNoneMviDenominatorIsClamped)
{
    // With p0 = 1 the coincidence correction of tip type 7 runs to about
    // huge values; heavy noise below the population (replaced by the curve
    // in the raw counts, kept in the total) drives the MVI denominator far
    // past 32 bits, where it is clamped.
    Activate(TIP_NONE, 0, 34, 40);
    const FitSummary s = Fit(Histogram({{300, 14, 1.2}}, 20000, 10));
    ASSERT_EQ(s.noFit, 0) << curve_fit_result().errorCode;
    const CurveFitResult& r = curve_fit_result();
    const double denominator =
        40 * curve_fit_total_concentration() * (r.correctedCoincidence / CorrectCount(r.rawCoincidence));
    ASSERT_GT(denominator, 4294967295.0);
    EXPECT_DOUBLE_EQ(s.mviAdjusted, 100 * r.correctedCount / 4294967295.0);
}

TEST_F(CurveFitTest, FewCountsMviStaysWithinRange)
{
    // Tip 0 takes 20 counts off the denominator; with fewer counts than that
    // above the noise the denominator would go negative.
    std::vector<double> counts(NUM_BINS, 0.0);
    const std::vector<double> d = Diameters();
    for (int i = 0; i < NUM_BINS; ++i)
        if (std::fabs(d[i] - 10) < 0.02)
            counts[i] = 1;
    const FitSummary s = Fit(counts);
    EXPECT_GE(s.mviAdjusted, 0);
    EXPECT_LE(s.mviAdjusted, 100);
}

TEST_F(CurveFitTest, NegativeAndHugeCountsStayDefined)
{
    struct Case
    {
        const char* name;
        std::vector<double> counts;
    };
    std::vector<double> huge = Histogram({{200, 10, 1.0}});
    huge[900] = 1e15;
    const Case cases[] = {
        {"negative", std::vector<double>(NUM_BINS, -5.0)},
        {"one huge count", huge},
    };
    for (const Case& c : cases)
    {
        const FitSummary s = Fit(c.counts);
        EXPECT_LE(s.mviAdjusted, 100) << c.name;
        EXPECT_GE(s.mviAdjusted, 0) << c.name;
    }
    EXPECT_EQ(Fit(std::vector<double>(NUM_BINS, -5.0)).noFit, 1);
    EXPECT_EQ(Fit(huge).rawCount, UINT32_MAX);
}

TEST_F(CurveFitTest, NonFiniteCountIsNoFit)
{
    // A NaN far above a clean population leaves the peak search and the fit
    // intact but makes the sums NaN; the acceptance checks must not let that
    // through as a found fit. (Counts above it keep the histogram non-empty.)
    std::vector<double> counts = Histogram({{200, 10, 1.0}});
    counts[1100] = std::numeric_limits<double>::quiet_NaN();
    for (int i = 1101; i < NUM_BINS; ++i)
        counts[i] = 1;
    const FitSummary s = Fit(counts);
    EXPECT_NEAR(s.gaussFitLocation, 10, 0.1);
    EXPECT_EQ(s.noFit, 1);
    EXPECT_EQ(s.mviAdjusted, 0);
}

TEST_F(CurveFitTest, ShortRecordCountsMissingBinsAsZero)
{
    std::vector<double> counts = Histogram({{200, 10, 1.0}});
    std::vector<double> full = counts;
    counts.resize(800);
    for (size_t i = 800; i < full.size(); ++i)
        full[i] = 0;
    const FitSummary a = Fit(counts);
    const FitSummary b = Fit(full);
    EXPECT_EQ(a.noFit, b.noFit);
    EXPECT_EQ(a.gaussFitLocation, b.gaussFitLocation);
    EXPECT_EQ(a.rawCount, b.rawCount);
}

TEST_F(CurveFitTest, AxisWithoutWidthHasNoFit)
{
    for (int xm : {0, 4, 3})
    {
        Activate(TIP_55UM, 0, xm, 40);
        const FitSummary s = Fit(Histogram({}, 0) = std::vector<double>(NUM_BINS, 10.0));
        EXPECT_EQ(s.noFit, 1) << xm;
        EXPECT_EQ(s.gaussFitWidth, 0.6) << xm;
    }
}

TEST_F(CurveFitTest, NoSampleVolumeGivesNoConcentration)
{
    Activate(TIP_55UM, 0, 34, 0);
    const FitSummary s = Fit(Histogram({{200, 10, 1.0}}));
    EXPECT_EQ(s.correctedCoincidence, 0);
    EXPECT_TRUE(std::isfinite(curve_fit_total_concentration()));
    EXPECT_LE(s.mviAdjusted, 100);
}

TEST(FitErrorCodeTest, ChecksAddUpAndRefuseNonFiniteValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double mu, start, residual, A, sigma, curveSum, countSum;
        int expected;
    };
    const Case cases[] = {
        {10, 5, 1, 100, 1, 900, 1000, 0},
        {3.9, 5, 1, 100, 1, 900, 1000, 1},           // centre below 0.8 of the start
        {10, 5, 21, 100, 1, 900, 1000, 10},          // |mean residual| above A/5
        {10, 5, -21, 100, 1, 900, 1000, 10},
        {10, 5, 1, 100, 10.5, 900, 1000, 100},       // too wide
        {10, 5, 30, 100, 12, 900, 1000, 110},        // wide with a large residual
        {10, 5, 0, -1, 1, 900, 1000, 1010},          // negative amplitude: residual 0 > -0.2 too
        {10, 5, 1, 100, 1, 1300, 1000, 10000},       // curve larger than the counts
        {10, 5, 1, 100, 10, 1250, 1000, 0},          // both limits are inclusive
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_error_code(c.mu, c.start, c.residual, c.A, c.sigma, c.curveSum, c.countSum), c.expected)
            << c.mu << ' ' << c.residual << ' ' << c.A << ' ' << c.sigma << ' ' << c.curveSum;

    // Each non-finite value fails, even where every plain comparison with
    // it would pass.
    const double good[7] = {10, 5, 1, 100, 1, 900, 1000};
    for (int field = 0; field < 7; ++field)
        for (double bad : {nan, inf, -inf})
        {
            double v[7];
            for (int k = 0; k < 7; ++k)
                v[k] = good[k];
            v[field] = bad;
            EXPECT_NE(fit_error_code(v[0], v[1], v[2], v[3], v[4], v[5], v[6]), 0)
                << "field " << field << " value " << bad;
        }
}

TEST(GaussianValueTest, ChartFormWithoutTheHalf)
{
    EXPECT_DOUBLE_EQ(GaussianValue(10, 80, 10, 2), 80);
    EXPECT_NEAR(GaussianValue(12, 80, 10, 2), 80 * 0.3679, 0.01);
    EXPECT_NEAR(GaussianValue(8, 80, 10, 2), 80 * 0.3679, 0.01);
    for (double x : {0.0, 10.0, 33.0})
        EXPECT_EQ(GaussianValue(x, 80, 10, 0), 0) << x;
}
}
