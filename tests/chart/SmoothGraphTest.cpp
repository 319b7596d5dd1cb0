// Resampling of the smoothed graph onto its fixed 2 to 34 um grid.
#include "ChartTestUtil.h"

#include "SmoothGraph.h"

#include <limits>

using namespace charttest;

namespace
{
class SmoothGraphTest : public ChartFixture
{
protected:
    // Puts rows straight into the page's record and resamples.
    const std::vector<SmoothGraph::Point>& Resample(const std::vector<double>& diameters,
                                                    const std::vector<double>& counts)
    {
        HistogramData* data = m_chart->GetData();
        data->m_valid = true;
        data->m_diameters = diameters;
        data->m_counts = counts;
        m_chart->m_smoothGraph->Recalc();
        return m_chart->m_smoothGraph->GetPoints();
    }

    static double At(int point) { return 2.0 + point / 4.6875; }
};
}

TEST_F(SmoothGraphTest, PointsLieOnTheFixedGrid)
{
    EXPECT_TRUE(m_chart->m_smoothGraph->GetPoints().empty());
    const auto& points = Resample({At(10)}, {100});
    ASSERT_EQ(points.size(), 150u);
    EXPECT_FLOAT_EQ(points[0].x, 2.0f);
    EXPECT_NEAR(points[149].x, 33.7867, 1e-4);
}

TEST_F(SmoothGraphTest, GapsTakeTheValueAboveAndTheTopIsZero)
{
    // Flat counts from 4 um to 30 um: the curve is flat from 2 um (points
    // below the data take the first occupied value) and falls towards 0
    // above the data (the in-place pass carries a fading tail upwards).
    std::vector<double> d, c;
    for (double x = 4.0; x <= 30.0; x += 0.05)
    {
        d.push_back(x);
        c.push_back(50);
    }
    const auto& points = Resample(d, c);
    for (int i = 0; i <= 125; ++i)
        EXPECT_FLOAT_EQ(points[i].value, 50) << i;
    for (int i = 136; i < 150; ++i)
        EXPECT_LT(points[i].value, 2) << i;
    EXPECT_LT(points[149].value, 0.01);
}

TEST_F(SmoothGraphTest, SmoothingRunsInPlaceWithAsymmetricEdges)
{
    // Point 0 holds 100, every other point a 0 row, point 149 empty.
    std::vector<double> d, c;
    for (int i = 0; i < 149; ++i)
    {
        d.push_back(At(i));
        c.push_back(i == 0 ? 100 : 0);
    }
    const auto& points = Resample(d, c);
    EXPECT_NEAR(points[0].value, 100.0 / 3, 1e-4);
    // Point 0 never enters points 1 and 2.
    EXPECT_FLOAT_EQ(points[1].value, 0);
    EXPECT_FLOAT_EQ(points[2].value, 0);

    // A single row at point 3: point 1 sees points 1 to 3, point 2 sees 1 to
    // 4 (its left neighbour already smoothed), so the values differ.
    const auto& one = Resample({At(3)}, {120});
    EXPECT_FLOAT_EQ(one[0].value, 120); // points 0..2 filled from point 3
    EXPECT_FLOAT_EQ(one[1].value, 120);
    EXPECT_FLOAT_EQ(one[2].value, (120 + 120 + 120 + 0) / 4.0f);
}

TEST_F(SmoothGraphTest, RowsOutsideTheGridOrNotNumbersAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> base = {At(40), At(41), At(42)};
    const std::vector<double> counts = {10, 10, 10};
    const std::vector<SmoothGraph::Point> expected = Resample(base, counts);

    // Below 2 um, from 33.8933 um up, and diameters that are not numbers.
    std::vector<double> d = base;
    std::vector<double> c = counts;
    for (double extra : {1.0, 1.89, 33.8934, 40.0, 1e300, nan, inf, -inf})
    {
        d.push_back(extra);
        c.push_back(5000);
    }
    const auto& points = Resample(d, c);
    for (int i = 0; i < 150; ++i)
    {
        EXPECT_FLOAT_EQ(points[i].value, expected[i].value) << i;
        EXPECT_EQ(points[i].occupancy, expected[i].occupancy) << i;
    }
}

TEST_F(SmoothGraphTest, InvalidRecordKeepsThePreviousPoints)
{
    const auto before = Resample({At(20)}, {80});
    HistogramData* data = m_chart->GetData();
    data->m_valid = false;
    data->m_counts = {999};
    m_chart->m_smoothGraph->Recalc();
    EXPECT_FLOAT_EQ(m_chart->m_smoothGraph->GetPoints()[20].value, before[20].value);
}
