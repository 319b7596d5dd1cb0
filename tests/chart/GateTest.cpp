// Dragging the gate with synthetic mouse events on a real chart page: edge
// pick within 3 pixels, moving an edge with the statistics following,
// crossing edges, dragging past the plot, short files, and pages whose
// record has no valid test.
#include "ChartTestUtil.h"

#include "Gate.h"

using namespace charttest;

namespace
{
// A chart page that counts the repaints it asks for. Its paints would tell
// less: the display server sends the page expose events of its own whenever
// another window uncovers it (ctest runs GUI test programs side by side on one
// display), and the page's first paint after it is shown comes when the
// toolkit's frame clock gets to it, which may be well after a test began.
class RepaintCountingChart : public ChartWin
{
public:
    using ChartWin::ChartWin;

    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override
    {
        ++repaints;
        ChartWin::Refresh(eraseBackground, rect);
    }

    int repaints = 0;
};

class GateTest : public ChartFixture
{
protected:
    ChartWin* NewChart(wxWindow* parent) override
    {
        m_page = new RepaintCountingChart(parent, wxID_ANY, wxDefaultPosition, wxSize(600, 400), 0);
        return m_page;
    }

    void SetUp() override
    {
        ChartFixture::SetUp();
        Load(Example("cells-55um.csv"));
        m_chart->m_showGates = true;
        m_gate = m_chart->m_gate;
    }

    float Scale() const { return m_chart->m_plotWidth / (m_chart->m_xMax - m_chart->m_xMin); }
    float UmAt(int x) const { return m_chart->m_xMin + (x - m_chart->m_marginLeft) / Scale(); }
    int Left() const { return static_cast<int>(m_chart->m_marginLeft); }
    int Right() const { return static_cast<int>(m_chart->m_marginLeft + m_chart->m_plotWidth); }

    Gate* m_gate = nullptr;
    RepaintCountingChart* m_page = nullptr; // m_chart, counting its repaints
};
}

TEST_F(GateTest, EdgeIsPickedWithinThreePixels)
{
    const int low = PixelOf(m_chart->m_gateLowUm);
    const int high = PixelOf(m_chart->m_gateHighUm);
    struct Case
    {
        int x;
        bool left;
        bool right;
    };
    const Case cases[] = {{low, true, false},      {low + 2, true, false}, {low - 2, true, false},
                          {low + 3, false, false}, {low - 3, false, false}, {high + 2, false, true},
                          {high - 3, false, false}, {(low + high) / 2, false, false}};
    const float lo = m_chart->m_gateLowUm;
    const float hi = m_chart->m_gateHighUm;
    for (const Case& c : cases)
    {
        Mouse(wxEVT_MOTION, c.x);
        EXPECT_EQ(m_gate->IsLeftActive(), c.left) << c.x;
        EXPECT_EQ(m_gate->IsRightActive(), c.right) << c.x;
    }
    // Without the button held nothing moves.
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, lo);
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, hi);
}

TEST_F(GateTest, DraggingAnEdgeMovesTheGateAndTheStatistics)
{
    HistogramData* data = m_chart->GetData();
    const double gatedBefore = data->m_gatedCount;
    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low + 1);
    ASSERT_TRUE(m_gate->IsLeftActive());
    Mouse(wxEVT_LEFT_DOWN, low + 1);
    EXPECT_TRUE(m_chart->m_leftDown);
    for (int x = low + 5; x <= low + 80; x += 5)
        Mouse(wxEVT_MOTION, x);
    EXPECT_TRUE(m_gate->IsLeftActive());
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, UmAt(low + 80));
    EXPECT_EQ(data->m_gateLow, data->NearestBin(UmAt(low + 80)));
    // The gate now leaves out the population's left side.
    EXPECT_LT(data->m_gatedCount, gatedBefore);

    Mouse(wxEVT_LEFT_UP, low + 80);
    EXPECT_FALSE(m_chart->m_leftDown);
    Mouse(wxEVT_MOTION, low + 81);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, UmAt(low + 80));
}

TEST_F(GateTest, HighEdgeDraggedPastTheLowEdgePushesIt)
{
    HistogramData* data = m_chart->GetData();
    const int low = PixelOf(m_chart->m_gateLowUm);
    const int high = PixelOf(m_chart->m_gateHighUm);
    Mouse(wxEVT_MOTION, high);
    ASSERT_TRUE(m_gate->IsRightActive());
    Mouse(wxEVT_LEFT_DOWN, high);
    Mouse(wxEVT_MOTION, (low + high) / 2);
    Mouse(wxEVT_MOTION, low - 20);
    EXPECT_TRUE(m_gate->IsRightActive());
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, UmAt(low - 20));
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, UmAt(low - 21));
    EXPECT_LT(data->m_gateLow, data->m_gateHigh);
    EXPECT_EQ(data->m_gateHigh, data->NearestBin(UmAt(low - 20)));
}

TEST_F(GateTest, EdgesCloseTogetherGiveTheLowEdgeFirst)
{
    m_chart->m_gateLowUm = 10;
    m_chart->m_gateHighUm = 10 + 4 / Scale();
    Mouse(wxEVT_MOTION, PixelOf(10) + 2);
    EXPECT_TRUE(m_gate->IsLeftActive());
    EXPECT_FALSE(m_gate->IsRightActive());
    // Bins that round together are kept apart: low below high.
    Mouse(wxEVT_LEFT_DOWN, PixelOf(10) + 2);
    Mouse(wxEVT_MOTION, PixelOf(10) + 3);
    EXPECT_LT(m_chart->GetData()->m_gateLow, m_chart->GetData()->m_gateHigh);
}

TEST_F(GateTest, DraggingPastThePlotStopsInsideTheAxis)
{
    HistogramData* data = m_chart->GetData();
    const int high = PixelOf(m_chart->m_gateHighUm);
    Mouse(wxEVT_MOTION, high);
    Mouse(wxEVT_LEFT_DOWN, high);
    // Two pixels beyond the last plot pixel the edge still follows...
    Mouse(wxEVT_MOTION, Right() + 1);
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, m_chart->m_xMax - 1 / Scale());
    EXPECT_TRUE(m_gate->IsRightActive());
    EXPECT_EQ(data->m_gateHigh, data->NearestBin(m_chart->m_xMax - 1 / Scale()));
    // ...three pixels beyond it the drag ends.
    Mouse(wxEVT_MOTION, Right() + 2);
    EXPECT_FALSE(m_gate->IsRightActive());
    Mouse(wxEVT_MOTION, Right() - 100);
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, m_chart->m_xMax - 1 / Scale());
    Mouse(wxEVT_LEFT_UP, Right());

    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low);
    EXPECT_TRUE(m_gate->IsLeftActive());
    Mouse(wxEVT_LEFT_DOWN, low);
    Mouse(wxEVT_MOTION, Left() - 50);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, m_chart->m_xMin + 1 / Scale());
    EXPECT_GE(data->m_gateLow, 0);
    EXPECT_FALSE(m_gate->IsLeftActive());
}

TEST_F(GateTest, ShortFileLimitsTheGateToItsRows)
{
    const std::string path = TempPath("rows-900.csv");
    WriteDataFile(path, "Test 9, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,",
                  Population(900, 10, 1.5, 300));
    Load(path);
    HistogramData* data = m_chart->GetData();
    ASSERT_EQ(data->m_diameters.size(), 900u);
    const int high = PixelOf(m_chart->m_gateHighUm);
    Mouse(wxEVT_MOTION, high);
    Mouse(wxEVT_LEFT_DOWN, high);
    Mouse(wxEVT_MOTION, Right());
    EXPECT_EQ(data->m_gateHigh, 899);
    Mouse(wxEVT_LEFT_UP, Right());

    // The high edge was still active on the last motion, so the low edge is
    // picked up on the motion after.
    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low);
    EXPECT_FALSE(m_gate->IsLeftActive());
    Mouse(wxEVT_MOTION, low);
    EXPECT_TRUE(m_gate->IsLeftActive());
    Mouse(wxEVT_LEFT_DOWN, low);
    Mouse(wxEVT_MOTION, Right() - 1);
    EXPECT_EQ(data->m_gateLow, 898);
    EXPECT_EQ(data->m_gateHigh, 899);
}

TEST_F(GateTest, HiddenGateIgnoresMotion)
{
    m_chart->m_showGates = false;
    HistogramData* data = m_chart->GetData();
    data->m_gatedCount = -1; // recomputing would overwrite it
    const int low = PixelOf(m_chart->m_gateLowUm);
    wxMouseEvent motion(wxEVT_MOTION);
    motion.m_x = low;
    EXPECT_FALSE(m_gate->OnMotion(motion));
    Mouse(wxEVT_MOTION, low);
    Mouse(wxEVT_LEFT_DOWN, low);
    Mouse(wxEVT_MOTION, low + 40);
    EXPECT_FALSE(m_gate->IsLeftActive());
    EXPECT_EQ(data->m_gatedCount, -1);
    EXPECT_EQ(PixelOf(m_chart->m_gateLowUm), low);
}

TEST_F(GateTest, PageWithoutAValidTestIgnoresMotion)
{
    // An empty page and a page whose file stopped after 500 rows: the gate
    // shown, the mouse moving over the plot must not touch the record's bins
    // nor recompute statistics from them.
    const std::string shortFile = TempPath("short-500.csv");
    WriteDataFile(shortFile, "Test 1, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,",
                  Population(500, 6, 1, 80));
    for (const std::string& path : {TempPath("missing.csv"), shortFile})
    {
        EXPECT_FALSE(m_chart->LoadData(wxString::FromUTF8(path)));
        m_chart->m_showGates = true;
        HistogramData* data = m_chart->GetData();
        data->m_gatedCount = -1;
        const float lo = m_chart->m_gateLowUm;
        const int x = PixelOf(lo);
        wxMouseEvent motion(wxEVT_MOTION);
        motion.m_x = x;
        EXPECT_FALSE(m_gate->OnMotion(motion)) << path;
        Mouse(wxEVT_MOTION, x);
        Mouse(wxEVT_LEFT_DOWN, x);
        Mouse(wxEVT_MOTION, x + 30);
        Mouse(wxEVT_MOTION, Right() + 40);
        EXPECT_EQ(data->m_gateLow, 0) << path;
        EXPECT_EQ(data->m_gateHigh, 0) << path;
        EXPECT_EQ(data->m_gatedCount, -1) << path;
        EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, lo) << path;
        Mouse(wxEVT_LEFT_UP, x);
    }
}

namespace
{
// Every text of a rendering with its place, for comparing two renderings.
std::vector<std::string> Placed(const std::vector<SvgText>& texts)
{
    std::vector<std::string> out;
    for (const auto& t : texts)
        out.push_back(t.text + " @" + std::to_string(t.x) + "," + std::to_string(t.y));
    return out;
}

struct GateState
{
    int low, high;
    float lowUm, highUm;
    double gatedConcentration, gatedMeanVolume;

    bool operator==(const GateState& o) const
    {
        return low == o.low && high == o.high && lowUm == o.lowUm && highUm == o.highUm &&
               gatedConcentration == o.gatedConcentration && gatedMeanVolume == o.gatedMeanVolume;
    }
};

std::ostream& operator<<(std::ostream& os, const GateState& s)
{
    return os << "bins " << s.low << ".." << s.high << ", " << s.lowUm << ".." << s.highUm << " um, "
              << s.gatedConcentration << " per uL, " << s.gatedMeanVolume << " fL";
}
}

class GateHoverTest : public GateTest
{
protected:
    GateState State() const
    {
        const HistogramData& d = *m_chart->GetData();
        return {d.m_gateLow, d.m_gateHigh, m_chart->m_gateLowUm, m_chart->m_gateHighUm,
                d.m_gatedConcentration, d.m_gatedMeanVolume};
    }

    // The mouse moved over the whole page, no button held, at three heights,
    // left to right and back, one pixel at a time.
    void HoverEverywhere()
    {
        const int bottom = static_cast<int>(m_chart->m_marginTop + m_chart->m_plotHeight);
        for (int y : {static_cast<int>(m_chart->m_marginTop) + 10, bottom - 40, bottom - 3})
        {
            for (int x = 0; x < m_chart->m_rect.width; ++x)
                Mouse(wxEVT_MOTION, x, y);
            for (int x = m_chart->m_rect.width - 1; x >= 0; --x)
                Mouse(wxEVT_MOTION, x, y);
        }
        PumpEvents();
    }

    void ZoomXTo(float xMax)
    {
        while (m_chart->m_xMax > xMax)
            m_chart->ZoomInX();
        ASSERT_FLOAT_EQ(m_chart->m_xMax, xMax);
    }
};

TEST_F(GateHoverTest, HoveringZoomingAndResettingChangeNoGatedNumber)
{
    const GateState loaded = State();
    const auto legend = Placed(RenderSvg());
    // The gate's high edge (about 17 um) lies beyond the zoomed axis.
    ZoomXTo(15);
    ASSERT_GT(m_chart->m_gateHighUm, m_chart->m_xMax);
    EXPECT_EQ(State(), loaded);
    const auto zoomed = Placed(RenderSvg());

    HoverEverywhere();
    EXPECT_EQ(State(), loaded);
    EXPECT_EQ(Placed(RenderSvg()), zoomed);
    EXPECT_FALSE(m_gate->IsRightActive());

    m_chart->ResetZoom();
    HoverEverywhere();
    EXPECT_EQ(State(), loaded);
    EXPECT_EQ(Placed(RenderSvg()), legend);
}

TEST_F(GateHoverTest, OnAZoomedAxisOnlyTheDraggedEdgeMoves)
{
    const GateState loaded = State();
    ZoomXTo(15);
    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low);
    ASSERT_TRUE(m_gate->IsLeftActive());
    Mouse(wxEVT_LEFT_DOWN, low);
    for (int x = low; x <= low + 60; x += 3)
        Mouse(wxEVT_MOTION, x);
    Mouse(wxEVT_LEFT_UP, low + 60);
    const GateState dragged = State();
    EXPECT_FLOAT_EQ(dragged.lowUm, UmAt(low + 60));
    EXPECT_EQ(dragged.low, m_chart->GetData()->NearestBin(UmAt(low + 60)));
    EXPECT_NE(dragged.gatedConcentration, loaded.gatedConcentration);
    // The high edge outside the axis keeps its place and its bin.
    EXPECT_EQ(dragged.high, loaded.high);
    EXPECT_FLOAT_EQ(dragged.highUm, loaded.highUm);

    // Dragging the low edge past the plot's right end stops it inside the
    // axis; the high edge, beyond, still stays.
    Mouse(wxEVT_MOTION, low + 60);
    Mouse(wxEVT_LEFT_DOWN, low + 60);
    Mouse(wxEVT_MOTION, Right() + 1);
    Mouse(wxEVT_LEFT_UP, Right() + 1);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, m_chart->m_xMax - 1 / Scale());
    EXPECT_EQ(State().high, loaded.high);
    EXPECT_FLOAT_EQ(State().highUm, loaded.highUm);
}

TEST_F(GateHoverTest, InTheVolumeViewMotionDoesNotMoveTheGate)
{
    const GateState loaded = State();
    const int low = PixelOf(m_chart->m_gateLowUm);
    Mouse(wxEVT_MOTION, low);
    ASSERT_TRUE(m_gate->IsLeftActive());
    wxCommandEvent toVolume(wxEVT_MENU, ID_CHART_VOLUME_VIEW);
    m_chart->GetEventHandler()->ProcessEvent(toVolume);
    ASSERT_FALSE(m_chart->m_diameterView);

    // A drag across the plot where the diameter view has the low edge.
    Mouse(wxEVT_MOTION, low);
    Mouse(wxEVT_LEFT_DOWN, low);
    for (int x = low; x <= Right(); x += 4)
        Mouse(wxEVT_MOTION, x);
    Mouse(wxEVT_LEFT_UP, Right());
    EXPECT_EQ(State(), loaded);
    EXPECT_FALSE(m_gate->IsLeftActive());

    wxCommandEvent toDiameter(wxEVT_MENU, ID_CHART_DIAMETER_VIEW);
    m_chart->GetEventHandler()->ProcessEvent(toDiameter);
    HoverEverywhere();
    EXPECT_EQ(State(), loaded);
}

TEST_F(GateTest, UploadedEccTestsLowEdgeIsDraggedToNarrowTheGate)
{
    // An ecc tip's test as the upload writes it: the rows on the ecc tip's
    // axis from 4 um, the one the test is analysed on.
    const std::string path = TempPath("uploaded-ecc.csv");
    WriteUploadedTest(path, "Test 5, Jun 21 16:45:10 2014, um=ecc, uA=27.5, m1=1, m2=300, mvi=0, xm=34, vo=40.0,",
                      Population(1200, 10, 1.5, 300));
    Load(path);
    HistogramData* data = m_chart->GetData();
    ASSERT_EQ(data->m_diameters[0], 4.0);
    ASSERT_FLOAT_EQ(m_chart->m_xMin, 4);
    ASSERT_EQ(data->m_gateLow, 1);
    ASSERT_EQ(data->m_gateHigh, 300);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, static_cast<float>(data->BinToSize(1)));
    const double gatedBefore = data->m_gatedCount;
    double lowBefore = 0, highBefore = 0;
    ASSERT_EQ(std::sscanf(LegendValueOf(RenderSvg(), "Gated Range: ").c_str(), "%lf to %lf", &lowBefore, &highBefore),
              2);
    // The legend names the row where the edge is drawn, up to the cube root
    // of the whole part of d^3 and the legend's two decimals.
    EXPECT_NEAR(lowBefore, m_chart->m_gateLowUm, 1 / (3 * lowBefore * lowBefore) + 0.0055);

    const int low = PixelOf(m_chart->m_gateLowUm);
    ASSERT_GE(low, Left());
    Mouse(wxEVT_MOTION, low);
    ASSERT_TRUE(m_gate->IsLeftActive());
    Mouse(wxEVT_LEFT_DOWN, low);
    for (int x = low; x <= low + 150; x += 5)
        Mouse(wxEVT_MOTION, x);
    Mouse(wxEVT_LEFT_UP, low + 150);
    PumpEvents();

    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, UmAt(low + 150));
    EXPECT_EQ(data->m_gateLow, data->NearestBin(UmAt(low + 150)));
    EXPECT_EQ(data->m_gateHigh, 300);
    EXPECT_LT(data->m_gatedCount, gatedBefore);
    double lowAfter = 0, highAfter = 0;
    ASSERT_EQ(std::sscanf(LegendValueOf(RenderSvg(), "Gated Range: ").c_str(), "%lf to %lf", &lowAfter, &highAfter),
              2);
    EXPECT_GT(lowAfter, lowBefore + 4);
    EXPECT_EQ(highAfter, highBefore);
}

TEST_F(GateTest, MotionThatMovesNothingComputesNothing)
{
    HistogramData* data = m_chart->GetData();
    const int low = PixelOf(m_chart->m_gateLowUm);
    const int top = static_cast<int>(m_chart->m_marginTop);
    // Hovering over the page, and over an edge, without the button.
    data->m_gatedCount = -1; // recomputing would overwrite it
    for (int x = 0; x < m_chart->m_rect.width; ++x)
        Mouse(wxEVT_MOTION, x, top + 20);
    Mouse(wxEVT_MOTION, low, top + 20);
    EXPECT_TRUE(m_gate->IsLeftActive());
    EXPECT_EQ(data->m_gatedCount, -1);

    // The button held on the edge: the first motion puts the edge under the
    // mouse; moving up and down there moves it no further.
    Mouse(wxEVT_LEFT_DOWN, low, top + 20);
    Mouse(wxEVT_MOTION, low, top + 21);
    const float held = m_chart->m_gateLowUm;
    EXPECT_FLOAT_EQ(held, UmAt(low));
    data->m_gatedCount = -1;
    for (int y = top; y < top + 150; y += 3)
        Mouse(wxEVT_MOTION, low, y);
    EXPECT_TRUE(m_gate->IsLeftActive());
    EXPECT_EQ(m_chart->m_gateLowUm, held);
    EXPECT_EQ(data->m_gatedCount, -1);

    // One pixel sideways moves it, and the statistics follow.
    Mouse(wxEVT_MOTION, low + 1, top + 150);
    EXPECT_GT(data->m_gatedCount, 0);
    Mouse(wxEVT_LEFT_UP, low + 1, top + 150);
}

TEST_F(GateTest, HoverRepaintsOnlyWhenAnEdgeLightsUpOrGoesOut)
{
    const int low = PixelOf(m_chart->m_gateLowUm);
    const int high = PixelOf(m_chart->m_gateHighUm);
    const int middle = (low + high) / 2;
    Mouse(wxEVT_MOTION, middle);
    m_page->repaints = 0;

    // Moving between the edges changes nothing on the page.
    for (int x = middle - 20; x <= middle + 20; ++x)
        Mouse(wxEVT_MOTION, x);
    EXPECT_EQ(m_page->repaints, 0);

    // Onto the low edge: it turns red and the cursor changes.
    Mouse(wxEVT_MOTION, low + 1);
    EXPECT_EQ(m_page->repaints, 1);
    EXPECT_TRUE(m_gate->IsLeftActive());
    // Along it, then off it again: back to grey.
    Mouse(wxEVT_MOTION, low, 150);
    EXPECT_EQ(m_page->repaints, 1);
    Mouse(wxEVT_MOTION, low + 10);
    EXPECT_EQ(m_page->repaints, 2);
    EXPECT_FALSE(m_gate->IsLeftActive());
}
