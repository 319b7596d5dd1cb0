// Writes example chart pages as PNG files for review when
// QUOR_CHART_SCREENSHOTS names a folder (scripts/screenshot-chart.sh);
// otherwise it only checks that the pictures can be made.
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
    const wxImage diameter = RenderImage();
    wxCommandEvent toVolume(wxEVT_MENU, 6057);
    m_chart->GetEventHandler()->ProcessEvent(toVolume);
    const wxImage volume = RenderImage();
    ASSERT_TRUE(diameter.IsOk() && volume.IsOk());
    if (folder && *folder)
    {
        const wxString dir = wxString::FromUTF8(folder);
        EXPECT_TRUE(diameter.SaveFile(dir + "/chart-diameter.png", wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(volume.SaveFile(dir + "/chart-volume.png", wxBITMAP_TYPE_PNG));
    }
}
