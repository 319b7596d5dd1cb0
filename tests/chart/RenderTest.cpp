// The chart rendered into a bitmap as the screen, clipboard and image files
// get it: colours where they matter (bars' gradient, grid, gate band, curve),
// clipping to the plot, and values that cannot be drawn.
#include "ChartTestUtil.h"

#include "SmoothGraph.h"

#include <algorithm>
#include <limits>
#include <map>

using namespace charttest;

namespace
{
bool IsBarBlue(Rgb p)
{
    return p.b > 140 && p.b - p.r > 80 && p.b - p.g > 80;
}

bool IsRed(Rgb p)
{
    return p.r > 180 && p.g < 110 && p.b < 110;
}

bool IsGreen(Rgb p)
{
    return p.g > p.r + 60 && p.g > p.b + 60;
}

class RenderTest : public ChartFixture
{
protected:
    int Top() const { return static_cast<int>(m_chart->m_marginTop); }
    int Left() const { return static_cast<int>(m_chart->m_marginLeft); }
    int Bottom() const { return static_cast<int>(m_chart->m_marginTop + m_chart->m_plotHeight); }
    int Right() const { return static_cast<int>(m_chart->m_marginLeft + m_chart->m_plotWidth); }

    // Pixels of the plot area (inside the frame) that satisfy pred.
    template <typename Pred>
    int CountInPlot(const wxImage& img, Pred pred, int x0 = -1, int x1 = -1) const
    {
        int n = 0;
        for (int y = Top() + 1; y < Bottom() - 1; ++y)
            for (int x = x0 < 0 ? Left() + 1 : x0; x < (x1 < 0 ? Right() - 1 : x1); ++x)
                if (pred(PixelAt(img, x, y)))
                    ++n;
        return n;
    }
};
}

TEST_F(RenderTest, EmptyPageShowsGridAndFrameOnly)
{
    const wxImage img = RenderImage();
    ASSERT_EQ(img.GetWidth(), 901);
    ASSERT_EQ(img.GetHeight(), 431);
    // A vertical grid line in the middle of the plot, in the grid colour.
    const int x = Left() + RoundToInt(8 * m_chart->m_plotWidth / 16);
    const int y = Top() + 15;
    bool found = false;
    for (int dx = -1; dx <= 1; ++dx)
    {
        const Rgb p = PixelAt(img, x + dx, y);
        found = found || (p.r == 220 && p.g == 220 && p.b == 255);
    }
    EXPECT_TRUE(found);
    // The frame is black, the rest of the plot white, nothing bluish.
    const Rgb frame = PixelAt(img, Left() - 1, Top() + 15);
    EXPECT_LT(frame.r + frame.g + frame.b, 3 * 60);
    EXPECT_EQ(CountInPlot(img, IsBarBlue), 0);

    m_chart->m_showGrid = false;
    const wxImage noGrid = RenderImage();
    EXPECT_EQ(CountInPlot(noGrid, [](Rgb p) { return p.r < 250 || p.g < 250; }), 0);
    EXPECT_LT(PixelAt(noGrid, Left() - 1, Top() + 15).r, 60);
}

TEST_F(RenderTest, BarsFadeFromDarkBlueAtTheTopToLightBlueAtTheAxis)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGaussian = false;
    const wxImage img = RenderImage();
    // The tallest bar: the column whose highest blue pixel is highest.
    int bestX = -1;
    int bestTop = Bottom();
    for (int x = Left() + 1; x < Right() - 1; ++x)
        for (int y = Top() + 1; y < Bottom() - 1; ++y)
            if (IsBarBlue(PixelAt(img, x, y)))
            {
                if (y < bestTop)
                {
                    bestTop = y;
                    bestX = x;
                }
                break;
            }
    ASSERT_GE(bestX, 0);
    ASSERT_LT(bestTop, Bottom() - 100);
    const Rgb top = PixelAt(img, bestX, bestTop + 1);
    const Rgb bottom = PixelAt(img, bestX, Bottom() - 2);
    EXPECT_LT(top.r, 40);
    EXPECT_LT(top.b, 200);
    EXPECT_GT(bottom.r, 110);
    EXPECT_GT(bottom.b, 230);
    EXPECT_GT(bottom.r, top.r + 80);

    // Switched off, no bar remains; the grid stays.
    m_chart->m_showHistogram = false;
    EXPECT_EQ(CountInPlot(RenderImage(), IsBarBlue), 0);
}

TEST_F(RenderTest, GaussianCurveIsRedOverAGreenFill)
{
    Load(Example("cells-55um.csv"));
    const wxImage img = RenderImage();
    EXPECT_GT(CountInPlot(img, IsRed), 100);
    const int peakX = PixelOf(static_cast<float>(m_chart->GetData()->m_fitSummary.gaussFitLocation));
    // Below the curve's peak the fill columns are green (rows lie a couple of
    // pixels apart there).
    int green = 0;
    for (int dx = -4; dx <= 4; ++dx)
        green += IsGreen(PixelAt(img, peakX + dx, Bottom() - 15)) ? 1 : 0;
    EXPECT_GE(green, 3);

    m_chart->m_showGaussian = false;
    const wxImage off = RenderImage();
    EXPECT_EQ(CountInPlot(off, IsRed), 0);
    EXPECT_EQ(CountInPlot(off, IsGreen), 0);
}

TEST_F(RenderTest, GateBandsAreGreyOutsideTheGateInTheDiameterViewOnly)
{
    Load(Example("cells-55um.csv"));
    const int inLeftBand = Left() + 25; // between grid lines, left of the low edge
    const int y = Top() + 15;
    ASSERT_LT(inLeftBand, PixelOf(m_chart->m_gateLowUm) - 3);
    const Rgb before = PixelAt(RenderImage(), inLeftBand, y);
    EXPECT_EQ(before.r + before.g + before.b, 3 * 255);

    m_chart->m_showGates = true;
    const wxImage img = RenderImage();
    const Rgb band = PixelAt(img, inLeftBand, y);
    // 150 grey at alpha 100 over white.
    EXPECT_NEAR(band.r, 214, 6);
    EXPECT_EQ(band.r, band.g);
    EXPECT_EQ(band.g, band.b);
    const Rgb right = PixelAt(img, Right() - 20, y);
    EXPECT_NEAR(right.r, 214, 6);
    const Rgb inside = PixelAt(img, (PixelOf(m_chart->m_gateLowUm) + PixelOf(m_chart->m_gateHighUm)) / 2 + 3, y);
    EXPECT_GT(inside.r, 240);

    wxCommandEvent toVolume(wxEVT_MENU, 6057);
    m_chart->GetEventHandler()->ProcessEvent(toVolume);
    const Rgb volume = PixelAt(RenderImage(), inLeftBand, y);
    EXPECT_EQ(volume.r + volume.g + volume.b, 3 * 255);
}

TEST_F(RenderTest, GateZoomedOutOfViewStaysInsideThePlot)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    m_chart->m_gateLowUm = 12;
    m_chart->m_gateHighUm = 30;
    for (int i = 0; i < 20; ++i)
        m_chart->ZoomInX(); // down to 14 um: the high edge lies far right of the plot
    const wxImage img = RenderImage();
    // The right margin and the y labels' margin stay white.
    for (int x = Right() + 2; x < img.GetWidth(); ++x)
        EXPECT_EQ(PixelAt(img, x, Top() + 15).r, 255) << x;

    // Drawn as vectors (data layers off), nothing of the gate lies beyond the
    // plot either: no band reaching back from the edge outside the axis, no
    // line for that edge.
    m_chart->m_showHistogram = m_chart->m_showGaussian = false;
    for (const SvgShape& shape : RenderSvgShapes())
    {
        if (shape.kind == "rect")
        {
            EXPECT_GE(shape.width, 0) << shape.attrs;
        }
        EXPECT_LE(shape.x1, Right() + 1) << shape.attrs;
    }
}

TEST_F(RenderTest, ZoomedCountsAreClippedAtThePlotTop)
{
    Load(Example("cells-55um.csv"));
    for (int i = 0; i < 60; ++i)
        m_chart->ZoomInY();
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 10);
    const wxImage img = RenderImage();
    int outside = 0;
    for (int y = 0; y < Top() - 1; ++y)
        for (int x = Left(); x < Right(); ++x)
        {
            const Rgb p = PixelAt(img, x, y);
            if (IsBarBlue(p) || IsRed(p) || IsGreen(p))
                ++outside;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(CountInPlot(img, IsBarBlue), 0);
}

TEST_F(RenderTest, ValuesThatAreNotNumbersAreNotDrawn)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showSmooth = true;
    HistogramData* data = m_chart->GetData();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rows that got into the record with a diameter or count that is not a
    // number, and a curve that cannot be evaluated.
    data->m_diameters[300] = nan;
    data->m_counts[301] = inf;
    data->m_diameters[302] = -inf;
    data->m_fitSummary.gaussFitAmplitude = nan;
    m_chart->Update();
    const wxImage img = RenderImage();
    EXPECT_EQ(CountInPlot(img, IsRed), 0);
    EXPECT_GT(CountInPlot(img, IsBarBlue), 100);

    // A width of 0 puts the curve on the axis; an infinite amplitude draws
    // nothing rather than a line to nowhere.
    data->m_fitSummary.gaussFitAmplitude = 500;
    data->m_fitSummary.gaussFitWidth = 0;
    EXPECT_EQ(CountInPlot(RenderImage(), IsRed), 0);
    data->m_fitSummary.gaussFitWidth = 1;
    data->m_fitSummary.gaussFitAmplitude = inf;
    RenderImage();
    data->m_fitSummary.gaussFitAmplitude = 1e300;
    RenderImage();
}

TEST_F(RenderTest, SmoothCurveIsGreenAndDrawnOnlyWhenShown)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGaussian = false;
    auto isSmoothGreen = [](Rgb p) { return p.r < 60 && p.g > 110 && p.g < 180 && p.b > 50 && p.b < 120; };
    EXPECT_EQ(CountInPlot(RenderImage(), isSmoothGreen), 0);
    m_chart->m_showSmooth = true;
    EXPECT_GT(CountInPlot(RenderImage(), isSmoothGreen), 100);
}

namespace
{
// The bars (and fill columns) of an SVG rendering: one-pixel-wide rectangles.
std::vector<SvgShape> Columns(const std::vector<SvgShape>& shapes)
{
    std::vector<SvgShape> columns;
    for (const SvgShape& s : shapes)
        if (s.kind == "rect" && s.width == 1)
            columns.push_back(s);
    return columns;
}
}

TEST_F(RenderTest, DataLayersDrawOnlyRowsInsideThePlot)
{
    // 4000 rows: the axis of 4 to 34 um, then on beyond it.
    const std::string path = TempPath("rows-beyond.csv");
    WriteDataFile(path, "Test 9, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,",
                  Population(4000, 11, 1.5, 300));
    Load(path);
    ASSERT_EQ(m_chart->GetData()->m_counts.size(), 4000u);
    while (m_chart->m_xMax > 15)
        m_chart->ZoomInX();
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const auto shapes = RenderSvgShapes();
        const auto columns = Columns(shapes);
        EXPECT_GT(columns.size(), 100u);
        for (const SvgShape& s : columns)
        {
            EXPECT_GE(s.x0, Left()) << s.attrs;
            EXPECT_LT(s.x0, Right()) << s.attrs;
        }
        // Curve segments start inside the plot (the last may run on past it).
        for (const SvgShape& s : shapes)
        {
            if (s.kind == "path")
            {
                EXPECT_LE(s.x0, Right()) << s.attrs;
            }
        }
    };
    check("diameter view, rows ascending");
    m_chart->m_diameterView = false;
    check("volume view, rows ascending");

    // Rows in any order are looked at one by one, with the same result.
    HistogramData* data = m_chart->GetData();
    std::reverse(data->m_diameters.begin(), data->m_diameters.end());
    std::reverse(data->m_counts.begin(), data->m_counts.end());
    m_chart->Update();
    check("volume view, rows descending");
    m_chart->m_diameterView = true;
    check("diameter view, rows descending");
}

TEST_F(RenderTest, ManyRowsToAPixelColumnDrawTheTallestBarOfEach)
{
    // The same 1200 rows once, and ten times over (out of order as a whole).
    const std::string once = TempPath("once.csv");
    WriteDataFile(once, "Test 9, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,",
                  Population(1200, 11, 1.5, 300));
    const std::string content = FileText(once);
    const size_t rowsStart = content.find("Counts\r\n") + 8;
    std::string repeated = content;
    for (int i = 0; i < 9; ++i)
        repeated += content.substr(rowsStart);
    const std::string tenTimes = TempPath("ten-times.csv");
    std::ofstream(tenTimes, std::ios::binary) << repeated;

    auto tops = [&](const std::string& path, size_t rows) {
        Load(path);
        EXPECT_EQ(m_chart->GetData()->m_counts.size(), rows);
        m_chart->m_showGaussian = false;
        // Drawn once on the full axis, then zoomed: the columns follow.
        RenderImage();
        for (int i = 0; i < 10; ++i)
            m_chart->ZoomInX();
        std::map<int, double> top;
        const auto columns = Columns(RenderSvgShapes());
        for (const SvgShape& s : columns)
        {
            const double y = std::atof(Attribute(s.attrs, "y").c_str());
            const int x = static_cast<int>(s.x0);
            top[x] = top.count(x) ? std::min(top[x], y) : y;
        }
        // At most one bar per pixel column once rows outnumber the columns.
        if (rows > 8 * static_cast<size_t>(m_chart->m_plotWidth))
        {
            EXPECT_EQ(columns.size(), top.size());
        }
        return top;
    };
    EXPECT_EQ(tops(tenTimes, 12000), tops(once, 1200));
}

TEST_F(RenderTest, FailedReadAfterAValidOneDrawsItsRowsInAnyOrder)
{
    Load(Example("cells-55um.csv")); // rows in ascending order
    // 500 rows (too few for a valid test) out of order: one at 5 um, 300
    // beyond the axis, then 199 rising from 6 um.
    std::string text = "Test 1, Jan 5 10:11:12 2013, um=55um,\r\nDiameter,Counts\r\n 5.000,50\r\n";
    for (int i = 0; i < 300; ++i)
        text += "40.000,50\r\n";
    for (int i = 0; i < 199; ++i)
        text += std::to_string(6 + i * 0.12) + ",50\r\n";
    const std::string path = TempPath("out-of-order.csv");
    std::ofstream(path, std::ios::binary) << text;
    Load(path, false);
    ASSERT_EQ(m_chart->GetData()->m_counts.size(), 500u);
    m_chart->m_showGaussian = false;
    EXPECT_GT(Columns(RenderSvgShapes()).size(), 150u);
}
