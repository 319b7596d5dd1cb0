/*
 * Tests each building block of the curve fit on small hand-made sequences. The blocks covered are
 * ordered walks over positions, range statistics and threshold crossings read along a walk,
 * in-place five-point smoothing, and rebinning onto an evenly spaced diameter grid. The rest are
 * the grid's smoothed slope, peak search, a 3×3 Gauss-Jordan solve and the Gaussian fit and
 * evaluation. Sequences are NUM_BINS zeros with a few values written in, so positions past those
 * values read 0, and several crossing cases depend on that.
 */
#include "CurveFitBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A zeroed sequence with room for every position, as the fit module holds.
struct Seq
{
    double v[NUM_BINS] = {};
};

// Lists the positions in the order the walk visits them, using Count and At.
std::vector<int> Visited(const Walk& w)
{
    std::vector<int> out;
    for (int k = 0; k < w.Count(); ++k)
        out.push_back(w.At(k));
    return out;
}

TEST(WalkTest, VisitsFromStartTowardEnd)
{
    struct Case
    {
        double a, b;
        std::vector<int> visited;
    };
    // A walk goes from a toward b and stops before b. Fractional ends are truncated, so 2.9 to 5.7
    // visits 2, 3, 4, and equal ends visit nothing.
    const Case cases[] = {
        {5, 2, {5, 4, 3}}, {2, 5, {2, 3, 4}}, {3, 3, {}}, {2.9, 5.7, {2, 3, 4}}, {1, 0, {1}}, {0, 3, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visited(OrderedRange(c.a, c.b)), c.visited) << c.a << " -> " << c.b;

    // The backward walk 5 to 2 visits 5, 4, 3, and its low and high bounds give the half-open span
    // [3, 6).
    const Walk back = OrderedRange(5, 2);
    EXPECT_EQ(back.low, 3);
    EXPECT_EQ(back.high, 6);
}

TEST(RangeStatsTest, LargestSmallestMeanAndTies)
{
    Seq s;
    const double values[] = {4, 9, 1, 9, 1, 6};
    for (int i = 0; i < 6; ++i)
        s.v[i] = values[i];

    // Over {4, 9, 1, 9, 1, 6} the value 9 first appears at 1 and 1 at 2, and the mean is 30/6.
    RangeStatsResult r = RangeStats(OrderedRange(0, 6), s.v);
    EXPECT_EQ(r.largest, 9);
    EXPECT_EQ(r.smallest, 1);
    EXPECT_EQ(r.posLargest, 1);   // first in walk order wins a tie
    EXPECT_EQ(r.posSmallest, 2);
    EXPECT_DOUBLE_EQ(r.mean, 30.0 / 6);

    // Walking backward, the tied 9 is met first at 3 and the tied 1 at 4. The mean of 9, 1, 9, 1,
    // 6 is 26/5.
    r = RangeStats(OrderedRange(5, 0), s.v);   // 5, 4, 3, 2, 1
    EXPECT_EQ(r.posLargest, 3);
    EXPECT_EQ(r.posSmallest, 4);
    EXPECT_DOUBLE_EQ(r.mean, 26.0 / 5);

    // A walk with no positions still reports its start position's value, 9 at position 3, for
    // every field.
    r = RangeStats(OrderedRange(3, 3), s.v);
    EXPECT_EQ(r.largest, 9);
    EXPECT_EQ(r.smallest, 9);
    EXPECT_EQ(r.mean, 9);
    EXPECT_EQ(r.posLargest, 3);
    EXPECT_EQ(r.posSmallest, 3);
}

TEST(FindCrossingTest, RisingFallingAndNotFound)
{
    Seq up;
    for (int i = 0; i < 10; ++i)
        up.v[i] = 10 + i;   // 10 .. 19, then zeros
    const Walk all = OrderedRange(0, 10);

    struct Case
    {
        CrossingMode mode;
        double t;
        int expected;
    };
    // Between two neighbouring positions, the one whose value is nearer the threshold is returned.
    // When nothing is found, position 0 is returned, so only the found flag tells that case apart
    // from a real crossing at 0.
    const Case cases[] = {
        {CrossingMode::Rising, 14, 4},     // equal to a value: that position
        {CrossingMode::Rising, 14.4, 4},   // nearer the lower one
        {CrossingMode::Rising, 14.6, 5},   // nearer the upper one
        {CrossingMode::Rising, 14.5, 5},   // a tie goes to the current position
        {CrossingMode::Rising, 9, 0},      // below the first value
        {CrossingMode::Rising, 19.5, 0},   // above the last visited value
        {CrossingMode::Falling, 14, 0},    // never falls within the walk
        {CrossingMode::Both, 14, 4},
        {CrossingMode::Rising, 10.2, 0},   // nearest position 0: same as not found
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCrossing(c.mode, all, up.v, c.t).position, c.expected) << c.t;

    EXPECT_FALSE(FindCrossing(CrossingMode::Rising, all, up.v, 9).found);
    EXPECT_TRUE(FindCrossing(CrossingMode::Rising, all, up.v, 10.2).found);

    // Backwards over the same values the walk sees them fall.
    const Walk down = OrderedRange(9, 0);
    EXPECT_EQ(FindCrossing(CrossingMode::Falling, down, up.v, 12.2).position, 2);
    EXPECT_EQ(FindCrossing(CrossingMode::Both, down, up.v, 12.2).position, 2);
    EXPECT_EQ(FindCrossing(CrossingMode::Rising, down, up.v, 12.2).position, 0);

    // Past the used part the sequence reads 0: a walk to 11 falls at 10.
    EXPECT_EQ(FindCrossing(CrossingMode::Falling, OrderedRange(0, 11), up.v, 5).position, 10);
}

TEST(FindCrossingTest, NeverReadsOutsideTheSequence)
{
    Seq s;
    s.v[NUM_BINS - 1] = 5;
    // Positions past either end read as 0.
    EXPECT_EQ(FindCrossing(CrossingMode::Both, OrderedRange(NUM_BINS - 2, NUM_BINS + 5), s.v, 4).position, NUM_BINS - 1);
    // The value falls from 5 to 0 past the end. The threshold 2 is nearer 0, so NUM_BINS is
    // returned, a position outside the array that is never read.
    EXPECT_EQ(FindCrossing(CrossingMode::Falling, OrderedRange(NUM_BINS - 1, NUM_BINS + 5), s.v, 2).position, NUM_BINS);
    // Positions -3 to -1 read 0 and v[0] is 0, so the mean is 0.
    EXPECT_EQ(RangeStats(OrderedRange(-3, 1), s.v).mean, 0);
}

TEST(Smooth5Test, LeftEdgeTakesItsNeighboursLate)
{
    // The window is clipped at the ends and works in place. v[0] = (0+0+10)/3, then v[1] =
    // (10/3+0+10+0)/4 = 10/3, using the already smoothed v[0]. The same pattern gives v[3] =
    // (10/3+10/3+0+0)/4 = 5/3.
    double v[5] = {0, 0, 10, 0, 0};
    Smooth5(1, v, 5);
    EXPECT_DOUBLE_EQ(v[0], 10.0 / 3);
    EXPECT_DOUBLE_EQ(v[1], 10.0 / 3);
    EXPECT_DOUBLE_EQ(v[2], 10.0 / 3);
    EXPECT_DOUBLE_EQ(v[3], 5.0 / 3);
    EXPECT_DOUBLE_EQ(v[4], 5.0 / 3);

    double flat[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    Smooth5(3, flat, 8);
    for (double x : flat)
        EXPECT_DOUBLE_EQ(x, 7);
}

// Lower-edge diameters of a 4 to 34 µm volume-linear axis.
void DefaultAxis(double* x)
{
    // Volumes run evenly from a 4 µm sphere to a 34 µm sphere. Each bin's lower-edge volume is
    // turned back into a diameter with a cube root.
    const double pi = 3.141592653589793;
    const double vmin = 4.0 * 4 * 4 * pi / 6;
    const double dv = (34.0 * 34 * 34 * pi / 6 - vmin) / NUM_BINS;
    for (int i = 0; i < NUM_BINS; ++i)
        x[i] = std::cbrt(6 * (vmin + i * dv) / pi);
}

TEST(RebinToGridTest, GridPointsAndMeans)
{
    Seq x, y, mean, gx;
    DefaultAxis(x.v);
    for (int i = 0; i < NUM_BINS; ++i)
        y.v[i] = 5;
    RebinToGrid(x.v, y.v, mean.v, gx.v, NUM_BINS);
    for (int k = 0; k < GRID_POINTS; ++k)
    {
        // Grid point k lies at 4 + k·(last lower edge − 4)/120, which is close to 0.25 µm steps.
        // The entry at GRID_POINTS stays 0.
        EXPECT_NEAR(gx.v[k], 4 + k * (x.v[NUM_BINS - 1] - 4) / 120, 1e-9) << k;
        EXPECT_NEAR(gx.v[k], 4 + 0.25 * k, 0.01) << k;
        EXPECT_DOUBLE_EQ(mean.v[k], 5) << k;
    }
    EXPECT_EQ(gx.v[GRID_POINTS], 0);
    EXPECT_EQ(mean.v[GRID_POINTS], 0);

    // A step in the counts rises through the smoothed grid.
    for (int i = 0; i < NUM_BINS; ++i)
        y.v[i] = x.v[i] < 20 ? 0 : 100;
    RebinToGrid(x.v, y.v, mean.v, gx.v, NUM_BINS);
    EXPECT_EQ(mean.v[10], 0);
    EXPECT_NEAR(mean.v[100], 100, 1e-6);
    EXPECT_GT(mean.v[64], 0);
    EXPECT_LT(mean.v[64], 100);
}

TEST(RebinToGridTest, AxisWithoutWidthGivesAnEmptyGrid)
{
    Seq x, y, mean, gx;
    for (int i = 0; i < NUM_BINS; ++i)
    {
        x.v[i] = 4;
        y.v[i] = 3;
        // The mean is preset to 99 so the test shows that a grid with no width overwrites it with
        // 0.
        mean.v[i] = 99;
    }
    RebinToGrid(x.v, y.v, mean.v, gx.v, NUM_BINS);
    for (int k = 0; k < GRID_POINTS; ++k)
        EXPECT_EQ(mean.v[k], 0);
}

TEST(SmoothedDerivativeTest, RampHasConstantSlope)
{
    Seq v, d;
    for (int k = 0; k < GRID_POINTS; ++k)
        v.v[k] = 3 * k;
    SmoothedDerivative(v.v, d.v, GRID_POINTS);
    for (int k = 0; k < GRID_POINTS; ++k)
        EXPECT_DOUBLE_EQ(d.v[k], 3) << k;
    EXPECT_EQ(d.v[GRID_POINTS], 0);
}

// Grid mean and slope of a Gaussian bump centred on a grid point.
void Bump(double centre, double height, double width, Seq& mean, Seq& slope)
{
    for (int k = 0; k < GRID_POINTS; ++k)
    {
        const double u = (k - centre) / width;
        mean.v[k] = height * std::exp(-0.5 * u * u);
    }
    SmoothedDerivative(mean.v, slope.v, GRID_POINTS);
}

TEST(FindPeakTest, FindsABumpAndHonoursTheLimit)
{
    Seq mean, slope;
    Bump(40, 200, 4, mean, slope);
    // The threshold is the size of the steepest fall over grid points 36..119, divided by 6.6.
    // Centres above grid point 108 are not accepted.
    const double t = std::fabs(RangeStats(OrderedRange(36, 120), slope.v).smallest / 6.6);
    PeakResult p = FindPeak(t, 0, GRID_POINTS, slope.v, mean.v, 108);
    EXPECT_TRUE(p.found);
    EXPECT_NEAR(p.centre, 40, 2.5);
    EXPECT_GT(p.leftEdge, 25);
    EXPECT_LT(p.leftEdge, 40);

    // A bump whose centre lies past the limit is never accepted.
    Bump(113, 200, 2, mean, slope);
    p = FindPeak(std::fabs(RangeStats(OrderedRange(36, 120), slope.v).smallest / 6.6), 0, GRID_POINTS, slope.v,
                 mean.v, 108);
    EXPECT_FALSE(p.found);
    EXPECT_EQ(p.leftEdge, 0);

    // Nothing there at all.
    Seq zero, zeroSlope;
    p = FindPeak(0, 0, GRID_POINTS, zeroSlope.v, zero.v, 108);
    EXPECT_FALSE(p.found);
    EXPECT_EQ(p.leftEdge, 0);
}

TEST(SolveGaussJordan3Test, SolvesWithCompletePivoting)
{
    struct Case
    {
        double m[3][3];
        double x[3];
    };
    // Each right-hand side is computed as m·x, so the known x is the exact solution.
    const Case cases[] = {
        {{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}, {4, -5, 6}},
        {{{0, 0, 5}, {0, 7, 0}, {3, 0, 0}}, {1, 2, 3}},      // every pivot off the diagonal
        {{{1e-12, 1, 0}, {1, 1, 1}, {0, 1, 4}}, {-2, 0.5, 1.25}},
        {{{4, 4, 1}, {4, 4, 2}, {1, 3, 9}}, {1, -1, 0.5}},   // a tie for the first pivot
    };
    for (const Case& c : cases)
    {
        double m[3][3];
        double rhs[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
            {
                m[r][k] = c.m[r][k];
                rhs[r] += c.m[r][k] * c.x[k];
            }
        double x[3];
        ASSERT_TRUE(SolveGaussJordan3(m, rhs, x));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(x[k], c.x[k], 1e-9) << k;
    }
}

TEST(SolveGaussJordan3Test, SingularOrNotFiniteIsRefused)
{
    double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}};
    double rhs[3] = {1, 2, 0};
    double x[3];
    // The rows are multiples of one another, so the matrix has rank 1 and is refused.
    EXPECT_FALSE(SolveGaussJordan3(singular, rhs, x));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    double notFinite[3][3] = {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
    double rhs2[3] = {1, 2, 3};
    EXPECT_FALSE(SolveGaussJordan3(notFinite, rhs2, x));
}

TEST(GaussFitTest, RecoversAnExactGaussian)
{
    std::vector<double> x, y;
    for (int i = 0; i < 60; ++i)
    {
        x.push_back(6 + 0.2 * i);
        const double u = (x.back() - 11.3) / 1.4;
        y.push_back(250 * std::exp(-0.5 * u * u));
    }
    // The fit starts from nearby guesses for the height and centre, with a starting width of 0.
    double A = 230;
    double mu = 11;
    double sigma = 0;
    GaussFit(static_cast<int>(x.size()), x.data(), y.data(), A, mu, sigma);
    EXPECT_NEAR(A, 250, 0.5);
    EXPECT_NEAR(mu, 11.3, 0.005);
    EXPECT_NEAR(sigma, 1.4, 0.005);
}

TEST(GaussFitTest, GivesUpWithoutWidth)
{
    struct Case
    {
        std::vector<double> x, y;
    };
    const Case cases[] = {
        {{5.0}, {10.0}},                          // a single point
        {{5.0, 5.0, 5.0}, {1.0, 8.0, 1.0}},       // all diameters equal
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        double A = 10, mu = 5, sigma = 3;
        // Whatever the inputs, giving up sets the height to 0, the centre to 0 and the width to 1.
        GaussFit(static_cast<int>(c.x.size()), c.x.data(), c.y.data(), A, mu, sigma);
        EXPECT_EQ(A, 0);
        EXPECT_EQ(mu, 0);
        EXPECT_EQ(sigma, 1);
    }
}

TEST(GaussFitTest, NonFiniteCountsGiveUp)
{
    // A NaN count makes the normal equations NaN; the solver refuses them
    // instead of stepping to NaN.
    std::vector<double> x, y;
    for (int i = 0; i < 20; ++i)
    {
        x.push_back(5 + 0.5 * i);
        y.push_back(i == 7 ? std::numeric_limits<double>::quiet_NaN() : 10.0);
    }
    double A = 10, mu = 9, sigma = 0;
    GaussFit(20, x.data(), y.data(), A, mu, sigma);
    EXPECT_EQ(A, 0);
    EXPECT_EQ(mu, 0);
    EXPECT_EQ(sigma, 1);
}

TEST(FitRangeTest, FitsTheWalkedBinsOnly)
{
    Seq x, y;
    DefaultAxis(x.v);
    for (int i = 0; i < NUM_BINS; ++i)
    {
        const double u = (x.v[i] - 12) / 1.5;
        y.v[i] = 300 * std::exp(-0.5 * u * u);
    }
    // Bins 0..9 hold 1000, but the walk starts at 10, so they must not pull the fit.
    for (int i = 0; i < 10; ++i)
        y.v[i] = 1000;   // junk below the walked range
    double A = 280, mu = 12.2, sigma = 0;
    FitRange(x.v, y.v, OrderedRange(10, 400), A, mu, sigma);
    EXPECT_NEAR(A, 300, 1);
    EXPECT_NEAR(mu, 12, 0.01);
    EXPECT_NEAR(sigma, 1.5, 0.01);
}

TEST(GaussEvalTest, NoHalfInTheExponentAndZeroWidth)
{
    // There is no half in the exponent, so one width from the centre gives A/e rather than A/√e. A
    // zero width gives 0 everywhere, even at the centre.
    EXPECT_DOUBLE_EQ(GaussEval(10, 50, 10, 2), 50);
    EXPECT_DOUBLE_EQ(GaussEval(12, 50, 10, 2), 50 / std::exp(1.0));
    for (double x : {-1.0, 0.0, 10.0, 1e6})
        EXPECT_EQ(GaussEval(x, 50, 10, 0), 0);
}
}
