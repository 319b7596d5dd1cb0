// Two chart pages visible side by side in one frame, as when a notebook tab
// is dragged beside another: each page computes and draws with its own
// test's analysis state, whichever test was made active last.
#include "ChartTestUtil.h"

#include "AnalysisState.h"
#include "Gate.h"
#include "ScopedAnalysisState.h"

using namespace charttest;

namespace
{
class PagesSideBySideTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitTipParams(); }

    void SetUp() override
    {
        m_settings.Open("QuorChartSideBySideTest");
        m_frame = new wxFrame(nullptr, wxID_ANY, "two pages", wxDefaultPosition, wxSize(1400, 500));
        m_small = new ChartWin(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, kHeight), 0);
        m_cells = new ChartWin(m_frame, wxID_ANY, wxPoint(kWidth, 0), wxSize(kWidth, kHeight), 0);
        m_frame->SetClientSize(2 * kWidth, kHeight);
        m_frame->Show();
        PumpUntil([&] { return m_small->m_rect.width == kWidth && m_cells->m_rect.width == kWidth; });
        ASSERT_EQ(m_cells->m_rect.width, kWidth);
        ASSERT_EQ(m_cells->m_rect.height, kHeight);

        // Small particles of a 55 um tip (2 to 12 um) and cells of a 55 um
        // tip (4 to 34 um), gated; the small-particle test is then selected.
        ASSERT_TRUE(m_small->LoadData(wxString::FromUTF8(Example("small-particles-55um.csv"))));
        ASSERT_TRUE(m_cells->LoadData(wxString::FromUTF8(Example("cells-55um.csv"))));
        m_cells->m_showGates = true;
        m_loaded = Numbers();
        m_loadedLegend = Texts(m_cells, "loaded.svg");
        m_small->SetGlobals();
        ASSERT_EQ(small_particle_mode, 1);
        ASSERT_EQ(adj_scale_max, 12);
    }

    void TearDown() override
    {
        m_frame->Destroy();
        PumpEvents();
    }

    struct GatedNumbers
    {
        int low, high;
        float lowUm, highUm;
        double count, meanDiameter, meanVolume, concentration;

        bool operator==(const GatedNumbers& o) const
        {
            return low == o.low && high == o.high && lowUm == o.lowUm && highUm == o.highUm && count == o.count &&
                   meanDiameter == o.meanDiameter && meanVolume == o.meanVolume && concentration == o.concentration;
        }
    };

    GatedNumbers Numbers() const
    {
        const HistogramData& d = *m_cells->GetData();
        return {d.m_gateLow,      d.m_gateHigh,           m_cells->m_gateLowUm, m_cells->m_gateHighUm,
                d.m_gatedCount, d.m_gatedMeanDiameter, d.m_gatedMeanVolume, d.m_gatedConcentration};
    }

    // A page's texts as its clipboard image, image file and printout draw them.
    std::vector<std::string> Texts(ChartWin* chart, const std::string& name)
    {
        const std::string path = TempPath(name);
        {
            wxSVGFileDC svg(wxString::FromUTF8(path), chart->m_rect.width, chart->m_rect.height);
            chart->Render(svg, chart->m_rect.GetSize());
        }
        std::vector<std::string> out;
        for (const auto& t : ReadSvgTexts(path))
            out.push_back(t.text + " @" + std::to_string(t.x) + "," + std::to_string(t.y));
        return out;
    }

    static bool Shows(const std::vector<std::string>& texts, const std::string& text)
    {
        for (const auto& t : texts)
            if (t.compare(0, text.size() + 2, text + " @") == 0)
                return true;
        return false;
    }

    void Mouse(ChartWin* chart, wxEventType type, int x, int y)
    {
        wxMouseEvent event(type);
        event.SetEventObject(chart);
        event.SetId(chart->GetId());
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = chart->m_leftDown || type == wxEVT_LEFT_DOWN;
        chart->GetEventHandler()->ProcessEvent(event);
    }

    int PixelOf(const ChartWin* chart, float um) const
    {
        const float scale = chart->m_plotWidth / (chart->m_xMax - chart->m_xMin);
        return static_cast<int>(chart->m_marginLeft + RoundToInt((um - chart->m_xMin) * scale));
    }

    float UmAt(const ChartWin* chart, int x) const
    {
        const float scale = chart->m_plotWidth / (chart->m_xMax - chart->m_xMin);
        return chart->m_xMin + (x - chart->m_marginLeft) / scale;
    }

    static constexpr int kWidth = 650;
    static constexpr int kHeight = 430;
    TestSettingsStore m_settings;
    wxFrame* m_frame = nullptr;
    ChartWin* m_small = nullptr;
    ChartWin* m_cells = nullptr;
    GatedNumbers m_loaded{};
    std::vector<std::string> m_loadedLegend;
};
}

// Found by the test framework through the type's namespace.
static std::ostream& operator<<(std::ostream& os, const AnalysisState& s)
{
    return os << "tip " << s.tipType << ", small " << s.smallParticleMode << ", xm " << s.scaleMax << ", vo "
              << s.sampleVolume << ", noise bin " << s.noiseBin;
}

TEST_F(PagesSideBySideTest, PointerOverThePageNotSelectedChangesNoneOfItsNumbers)
{
    // Hovering over the whole cells page, edges included, at three heights.
    const int top = static_cast<int>(m_cells->m_marginTop);
    for (int y : {top + 10, top + 100, top + 190})
        for (int x = 0; x < kWidth; ++x)
            Mouse(m_cells, wxEVT_MOTION, x, y);
    PumpEvents();
    EXPECT_TRUE(Numbers() == m_loaded);
    EXPECT_EQ(m_cells->GetData()->m_gatedMeanDiameter, m_loaded.meanDiameter);

    // Its legend is its own: two MPI lines, no "SPM"; every text as loaded.
    const auto legend = Texts(m_cells, "hovered.svg");
    EXPECT_TRUE(Shows(legend, "MPI:   "));
    EXPECT_FALSE(Shows(legend, "SPM"));
    EXPECT_EQ(legend, m_loadedLegend);

    // The selected page's test is still the one in force, and it still draws
    // its own legend.
    EXPECT_EQ(AnalysisState::Current(), m_small->GetAnalysisState());
    const auto small = Texts(m_small, "small.svg");
    EXPECT_TRUE(Shows(small, "SPM"));
    EXPECT_FALSE(Shows(small, "MPI:   "));
}

TEST_F(PagesSideBySideTest, DragAndZoomOnThePageNotSelectedUseItsOwnAxis)
{
    HistogramData& data = *m_cells->GetData();
    const int low = PixelOf(m_cells, m_cells->m_gateLowUm);
    const int y = static_cast<int>(m_cells->m_marginTop) + 50;
    Mouse(m_cells, wxEVT_MOTION, low, y);
    ASSERT_TRUE(m_cells->m_gate->IsLeftActive());
    Mouse(m_cells, wxEVT_LEFT_DOWN, low, y);
    for (int x = low; x <= low + 60; x += 4)
        Mouse(m_cells, wxEVT_MOTION, x, y);
    Mouse(m_cells, wxEVT_LEFT_UP, low + 60, y);
    const GatedNumbers dragged = Numbers();
    EXPECT_EQ(AnalysisState::Current(), m_small->GetAnalysisState());

    // The bin and the statistics are those of the cells test's own axis.
    {
        const ScopedAnalysisState own(m_cells->GetAnalysisState());
        EXPECT_EQ(dragged.low, data.NearestBin(UmAt(m_cells, low + 60)));
        data.GatedStatistics();
    }
    EXPECT_TRUE(Numbers() == dragged);
    EXPECT_LT(dragged.count, m_loaded.count);
    EXPECT_EQ(dragged.high, m_loaded.high);

    // Zooming and resetting keep the cells test's axis, 4 to 34 um.
    m_cells->ZoomInX();
    m_cells->ResetZoom();
    EXPECT_FLOAT_EQ(m_cells->m_xMin, 4);
    EXPECT_FLOAT_EQ(m_cells->m_xMax, 34);
    EXPECT_EQ(AnalysisState::Current(), m_small->GetAnalysisState());

    // Selected again, the cells test is in force as it was loaded.
    m_cells->SetGlobals();
    EXPECT_EQ(AnalysisState::Current(), m_cells->GetAnalysisState());
    EXPECT_EQ(small_particle_mode, 0);
    EXPECT_EQ(adj_scale_max, 34);
}
