// The chart page as the main frame drives it: construction, loading, the
// name shown for a file, y auto-scaling, zoom, the view switch and its
// context menu, and plot areas too small to draw in.
#include "ChartTestUtil.h"

#include "Gate.h"
#include "Layer.h"
#include "SmoothGraph.h"

#include <wx/filename.h>
#include <wx/menu.h>

using namespace charttest;

namespace
{
class ChartWinTest : public ChartFixture
{
};

class BareLayer : public Layer
{
public:
    void Recalc() override {}
    void Draw(wxDC&) override {}
};
}

TEST_F(ChartWinTest, NewPageHasLayersInDrawOrderAndDefaults)
{
    // The page is expected to be a ChartWin at run time, not only through its static type.
    EXPECT_TRUE(m_chart->IsKindOf(wxCLASSINFO(ChartWin)));
    std::vector<std::string> names;
    for (size_t i = 0; i < m_chart->GetLayerCount(); ++i)
        names.push_back(m_chart->GetLayer(i)->GetName().ToStdString());
    // Layers are listed by index, so this order is the order the page draws them in: the grid
    // first, the Gaussian curve last.
    EXPECT_EQ(names, (std::vector<std::string>{"Grid", "Histogram", "Gate", "Smooth", "GaussCurve"}));
    // Index 2 is the "Gate" layer in the list above, so a new page hands mouse input to the gate
    // first.
    EXPECT_EQ(m_chart->m_activeLayer, m_chart->GetLayer(2));

    // BareLayer's no-op Recalc and Draw make a Layer that can be instantiated, so the base class's
    // default name and motion handling can be checked on their own.
    BareLayer bare;
    wxMouseEvent motion(wxEVT_MOTION);
    EXPECT_EQ(bare.GetName(), "Layer");
    // The base OnMotion returns false, meaning the default layer never claims a motion event.
    EXPECT_FALSE(bare.OnMotion(motion));

    // Before any load, the record is invalid and the axis limits are the page's defaults.
    EXPECT_FALSE(m_chart->GetData()->m_valid);
    EXPECT_FLOAT_EQ(m_chart->m_xMin, 2);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 34);
    EXPECT_FLOAT_EQ(m_chart->m_yMin, 0);
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 100);
    EXPECT_TRUE(m_chart->m_showHistogram);
    EXPECT_TRUE(m_chart->m_showGrid);
    EXPECT_FALSE(m_chart->m_showGates);
    EXPECT_TRUE(m_chart->m_showGaussian);
    EXPECT_FALSE(m_chart->m_showSmooth);
    EXPECT_TRUE(m_chart->m_diameterView);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, 8);
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, 20);
    // 900 x 430 client area less the margins 60 + 25 and 30 + 200.
    EXPECT_FLOAT_EQ(m_chart->m_plotWidth, 815);
    EXPECT_FLOAT_EQ(m_chart->m_plotHeight, 200);
}

TEST_F(ChartWinTest, LoadingSetsAxisGateAndScaleFromTheTest)
{
    // Example() resolves a file among the bundled examples, and Load reads it into the page.
    Load(Example("cells-55um.csv"));
    HistogramData* data = m_chart->GetData();
    ASSERT_TRUE(data->m_valid);
    EXPECT_FLOAT_EQ(m_chart->m_xMin, 4);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 34);
    // 13 and 148 are bin indices, while the Um fields below hold the same edges as sizes.
    EXPECT_EQ(data->m_gateLow, 13);
    EXPECT_EQ(data->m_gateHigh, 148);
    // The gate edges are the bins' lower edges on the test's axis.
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, static_cast<float>(data->BinToSize(13)));
    EXPECT_FLOAT_EQ(m_chart->m_gateHighUm, static_cast<float>(data->BinToSize(148)));
    EXPECT_GT(data->m_gatedCount, 0);
    // yMax is expected to be a multiple of 10 and at least 10, matching the rounding that
    // AutoScaleY tests below.
    EXPECT_EQ(static_cast<int>(m_chart->m_yMax) % 10, 0);
    EXPECT_GE(m_chart->m_yMax, 10);
    // The smoothed curve was resampled by the load.
    EXPECT_EQ(m_chart->m_smoothGraph->GetPoints().size(), 150u);

    // The 40 um tip starts at 3 um and ends where the file says.
    Load(Example("cells-40um.csv"));
    // A second load replaces the axis taken from the first file rather than merging with it.
    EXPECT_FLOAT_EQ(m_chart->m_xMin, 3);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 26);
}

TEST_F(ChartWinTest, FailedLoadKeepsLimitsAndShowsOnlyTheRowsRead)
{
    // From the defaults, ZoomInX takes xMax 34 to 33 and ZoomOutY takes yMax 100 to 120; the
    // failed load must leave both as they are.
    m_chart->ZoomInX();
    m_chart->ZoomOutY();
    EXPECT_FALSE(m_chart->LoadData(wxString::FromUTF8(TempPath("no-such-file.csv"))));
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 33);
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 120);
    EXPECT_TRUE(m_chart->GetData()->m_diameters.empty());

    // Too few rows: invalid, but the rows read are kept for the histogram.
    const std::string shortFile = TempPath("short-500.csv");
    // The first argument is the file's header line and the second the rows written under it.
    WriteDataFile(shortFile, "Test 1, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,",
                  Population(500, 6, 1, 80));
    EXPECT_FALSE(m_chart->LoadData(wxString::FromUTF8(shortFile)));
    EXPECT_EQ(m_chart->GetData()->m_diameters.size(), 500u);
    // Neither limit comes from the short file: xMin is still the default and xMax still the zoomed
    // 33.
    EXPECT_FLOAT_EQ(m_chart->m_xMin, 2);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 33);
}

// NameForPath is static, so no page is needed to test it.
TEST(ChartName, DataFolderIsRemovedOnlyInFront)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
    };
    // Each case lists the path, the data folder and the expected display name. The "Quor Data2"
    // case shows that a prefix match must end at a separator to count.
    const Case cases[] = {
        {"/home/u/Quor Data/a.csv", "/home/u/Quor Data", "a.csv"},
        {"/home/u/Quor Data/sub/a.csv", "/home/u/Quor Data", "sub/a.csv"},
        {"/home/u/Quor Data/sub/a.csv", "/home/u/Quor Data/", "sub/a.csv"},
        // The folder's text further on in the path stays where it is.
        {"/home/u/Quor Data/x/home/u/Quor Data/a.csv", "/home/u/Quor Data",
         "x/home/u/Quor Data/a.csv"},
        {"/mnt/home/u/Quor Data/a.csv", "/home/u/Quor Data", "/mnt/home/u/Quor Data/a.csv"},
        {"/home/u/Quor Data2/a.csv", "/home/u/Quor Data", "/home/u/Quor Data2/a.csv"},
        // Without a data folder every separator goes.
        {"/home/u/a.csv", "", "homeua.csv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartWin::NameForPath(c.path, c.folder).ToStdString(), c.name) << c.path;
}

TEST_F(ChartWinTest, LoadedTestIsNamedRelativeToTheDataFolder)
{
    // The workspace is a global setting, so it is saved here and put back below so that later
    // tests see it unchanged.
    const wxString saved = app_settings->GetWorkspace();
    app_settings->SetWorkspace(QUOR_SOURCE_DIR);
    Load(Example("cells-55um.csv"));
    EXPECT_EQ(m_chart->GetData()->m_name, "examples/cells-55um.csv");
    app_settings->SetWorkspace(saved);
}

TEST_F(ChartWinTest, AutoScaleLooksAroundTheFittedPeak)
{
    HistogramData* data = m_chart->GetData();
    // The rows outside the fitted window carry the largest counts (500, 900), so a result of 40
    // shows that they were ignored.
    data->m_diameters = {1.9, 2.0, 2.5, 5.0, 9.9, 10.0, 20.0};
    data->m_counts = {500, 500, 10, 37, 20, 500, 900};
    data->m_fitSummary.noFit = 0;
    data->m_fitSummary.gaussFitLocation = 5; // taken as 6: rows strictly between 2 and 10
    m_chart->AutoScaleY();
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 40); // 1.2 x 37 = 44.4

    // With all counts zero, the scale falls to its floor of 10.
    data->m_counts.assign(data->m_diameters.size(), 0);
    m_chart->AutoScaleY();
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 10);

    data->m_fitSummary.noFit = 1;
    data->m_counts = {1, 2, 3, 4, 5, 6, 99};
    m_chart->AutoScaleY();
    EXPECT_FLOAT_EQ(m_chart->m_yMax, 110); // 118.8 over every row

    // A count near the int limit must not overflow the conversion.
    data->m_counts = {1, 2, 3, 4, 5, 6, 2147483647.0};
    // 2147483647 x 1.2 is beyond int range. The check uses long long so the test's own cast cannot
    // overflow.
    m_chart->AutoScaleY();
    EXPECT_GT(m_chart->m_yMax, 1e8);
    EXPECT_EQ(static_cast<long long>(m_chart->m_yMax) % 10, 0);
}

TEST_F(ChartWinTest, ZoomSteps)
{
    struct YCase
    {
        float from;
        float in;
        float out;
    };
    // Each entry is a start value, the result of zooming in and the result of zooming out. The
    // steps are 20 times from/1000 rounded up: 1000 gives 20, 1020 gives 40, 2001 gives 60. A yMax
    // of 10 does not shrink.
    const YCase yCases[] = {{1000, 980, 1020}, {1020, 980, 1060}, {2001, 1941, 2061},
                            {3001, 2921, 3081}, {30, 10, 50},    {10, 10, 30}};
    for (const YCase& c : yCases)
    {
        // Each direction starts from the same value, because zooming changes yMax in place.
        m_chart->m_yMax = c.from;
        m_chart->ZoomInY();
        EXPECT_FLOAT_EQ(m_chart->m_yMax, c.in) << c.from;
        m_chart->m_yMax = c.from;
        m_chart->ZoomOutY();
        EXPECT_FLOAT_EQ(m_chart->m_yMax, c.out) << c.from;
    }

    struct XCase
    {
        float xMin;
        float xMax;
        float in;
        float out;
    };
    // The steps are one unit, and zooming out stops at 34. With xMin 4, an xMax of 5 stays 5 on
    // zoom in.
    const XCase xCases[] = {{4, 5, 5, 6}, {2, 4.5f, 4, 5.5f}, {2, 34, 33, 34}, {3, 33.5f, 32.5f, 34},
                            {2, 20, 19, 21}};
    for (const XCase& c : xCases)
    {
        m_chart->m_xMin = c.xMin;
        m_chart->m_xMax = c.xMax;
        m_chart->ZoomInX();
        EXPECT_FLOAT_EQ(m_chart->m_xMax, c.in) << c.xMax;
        // Only xMax is restored, so the zoom-out case relies on ZoomInX leaving xMin alone.
        m_chart->m_xMax = c.xMax;
        m_chart->ZoomOutX();
        EXPECT_FLOAT_EQ(m_chart->m_xMax, c.out) << c.xMax;
    }

    // Zoom out stops at 34 even for a 26 um test; reset goes back to the test.
    Load(Example("cells-40um.csv"));
    const float yMax = m_chart->m_yMax;
    // Twelve one-unit steps from 26 would reach 38 without the cap.
    for (int i = 0; i < 12; ++i)
        m_chart->ZoomOutX();
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 34);
    m_chart->ZoomInY();
    // ResetZoom undoes both the x zoom-outs and the y zoom-in, going back to what the load set.
    m_chart->ResetZoom();
    EXPECT_FLOAT_EQ(m_chart->m_xMin, 3);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, 26);
    EXPECT_FLOAT_EQ(m_chart->m_yMax, yMax);
}

TEST_F(ChartWinTest, ViewSwitchesThroughItsOwnMenu)
{
    // The caller owns the popup menu, and unique_ptr deletes it.
    std::unique_ptr<wxMenu> menu(m_chart->CreateContextMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), "&Switch to Volume View");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), "&Switch to Diameter View");
    EXPECT_TRUE(menu->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(3)->GetItemLabel(), "&Copy to Clipboard");
    // In the diameter view, only the item with id 6057, the switch to volume used below, is
    // enabled; 6058 is the switch back.
    EXPECT_TRUE(menu->IsEnabled(6057));
    EXPECT_FALSE(menu->IsEnabled(6058));
    EXPECT_TRUE(menu->IsEnabled(6056));

    Load(Example("cells-55um.csv"));
    const float xMax = m_chart->m_xMax;
    const float gateLow = m_chart->m_gateLowUm;
    wxCommandEvent toVolume(wxEVT_MENU, 6057);
    // ProcessEvent runs the menu handler synchronously, so its effects are visible on the next
    // line.
    m_chart->GetEventHandler()->ProcessEvent(toVolume);
    EXPECT_FALSE(m_chart->m_diameterView);
    EXPECT_FLOAT_EQ(m_chart->m_xMax, xMax);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, gateLow);

    // Assigning to the unique_ptr deletes the first menu before the new one is inspected.
    menu = m_chart->CreateContextMenu();
    EXPECT_FALSE(menu->IsEnabled(6057));
    EXPECT_TRUE(menu->IsEnabled(6058));

    wxCommandEvent toDiameter(wxEVT_MENU, 6058);
    m_chart->GetEventHandler()->ProcessEvent(toDiameter);
    EXPECT_TRUE(m_chart->m_diameterView);
}

TEST_F(ChartWinTest, ResizingRecalculatesTheLayers)
{
    Load(Example("cells-55um.csv"));
    HistogramData* data = m_chart->GetData();
    // Change the rows behind the smoothed curve; only a resize resamples it.
    const float before = m_chart->m_smoothGraph->GetPoints()[60].value;
    for (double& c : data->m_counts)
        c *= 2;
    // Writing the flag directly runs no recalculation, so the sampled points stay stale.
    m_chart->m_showSmooth = false;
    m_chart->m_showSmooth = true;
    EXPECT_FLOAT_EQ(m_chart->m_smoothGraph->GetPoints()[60].value, before);
    // The same 85 and 230 margins as the 900 x 430 page give 715 x 190.
    Resize(800, 420);
    EXPECT_FLOAT_EQ(m_chart->m_plotWidth, 715);
    EXPECT_FLOAT_EQ(m_chart->m_plotHeight, 190);
    EXPECT_FLOAT_EQ(m_chart->m_smoothGraph->GetPoints()[60].value, 2 * before);
}

TEST_F(ChartWinTest, PlotAreaTooSmallDrawsNothing)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    m_chart->m_showSmooth = true;
    // A width of 80 is less than the 85 pixels of side margins, so the plot width becomes zero or
    // negative.
    Resize(80, 200);
    EXPECT_LE(m_chart->m_plotWidth, 0);
    const wxImage img = RenderImage();
    int nonWhite = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) != 255 || img.GetGreen(x, y) != 255 || img.GetBlue(x, y) != 255)
                ++nonWhite;
    EXPECT_EQ(nonWhite, 0);
    // An empty result means the SVG rendering holds no text at all.
    EXPECT_TRUE(RenderSvg().empty());

    // Nor does a pixel stand for a diameter: the gate ignores the mouse.
    const float lo = m_chart->m_gateLowUm;
    const int low = m_chart->GetData()->m_gateLow;
    // x = 40 falls inside the left margin. With no plot width, a press and a drag there must leave
    // both the gate's size and its bin unchanged.
    Mouse(wxEVT_MOTION, 40);
    Mouse(wxEVT_LEFT_DOWN, 40);
    Mouse(wxEVT_MOTION, 30);
    EXPECT_FLOAT_EQ(m_chart->m_gateLowUm, lo);
    EXPECT_EQ(m_chart->GetData()->m_gateLow, low);
}
