// Writes example chart pages as PNG files for review when
// QUOR_CHART_SCREENSHOTS names a folder (scripts/screenshot-chart.sh);
// otherwise it only checks that the pictures can be made. The page sizes are
// the chart's client area in the main frame at its minimum size (600 x 500)
// and at its default size (900 x 700).
#include "ChartTestUtil.h"

#include <cstdlib>

using namespace charttest;

namespace
{
class ChartScreenshot : public ChartFixture
{
};
}

TEST_F(ChartScreenshot, DiameterAndVolumeViewWithGateAndCurves)
{
    const char* folder = std::getenv("QUOR_CHART_SCREENSHOTS");
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    m_chart->m_showSmooth = true;
    const struct
    {
        const char* name;
        wxSize size;
    } pages[] = {{"minimum", kMinimumPage}, {"default", kDefaultPage}};
    for (const auto& page : pages)
    {
        Resize(page.size.x, page.size.y);
        m_chart->m_diameterView = true;
        const wxImage diameter = RenderImage();
        m_chart->m_diameterView = false;
        const wxImage volume = RenderImage();
        ASSERT_TRUE(diameter.IsOk() && volume.IsOk());
        if (folder && *folder)
        {
            const wxString base = wxString::FromUTF8(folder) + "/chart-" + page.name;
            EXPECT_TRUE(diameter.SaveFile(base + "-diameter.png", wxBITMAP_TYPE_PNG));
            EXPECT_TRUE(volume.SaveFile(base + "-volume.png", wxBITMAP_TYPE_PNG));
        }
    }
}
