// Two chart pages side by side in the real main frame, as when a tab is
// dragged to the edge of the notebook: the frame's tools act on the page the
// user clicked into last, as they act on the page whose tab was clicked.

#include "AnalysisState.h"
#include "AuiFrame.h"
#include "ChartWin.h"
#include "CommandIds.h"
#include "TestSettingsStore.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

namespace
{
const wxString Examples = QUOR_EXAMPLES_DIR;

class SideBySidePages : public testing::Test
{
protected:
    void SetUp() override
    {
        m_settings.Open("QuorChartSideBySideFrameTest");
        m_frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxPoint(300, 300), wxSize(900, 700));
        m_frame->Show();
        PumpEvents();
        m_frame->OpenDataFile(Examples + "/cells-55um.csv");
        m_left = m_frame->GetSelectedChart();
        m_frame->OpenDataFile(Examples + "/cells-40um.csv");
        m_right = m_frame->GetSelectedChart();
        ASSERT_TRUE(m_left && m_right && m_left != m_right);

        // The second chart's tab dragged to the right-hand edge; the first
        // chart's tab then clicked.
        Notebook()->Split(Notebook()->FindPage(m_right), wxRIGHT);
        Notebook()->SetSelection(Notebook()->FindPage(m_left));
        m_frame->Raise();
        ASSERT_TRUE(PumpUntil([&] {
            return m_left->IsShownOnScreen() && m_right->IsShownOnScreen() &&
                   m_left->GetScreenRect().GetRight() < m_right->GetScreenRect().GetLeft() &&
                   m_left->m_rect.width > 100 && m_right->m_rect.width > 100;
        }));
        ASSERT_EQ(m_frame->GetSelectedChart(), m_left);
    }
    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        PumpEvents();
    }

    // A left click into the middle of a chart's plot, as the toolkit hands
    // it to the chart. Not the display's pointer: test programs running
    // beside this one on the display move it when they start.
    void Click(ChartWin* chart)
    {
        const wxPoint inside(static_cast<int>(chart->m_marginLeft + chart->m_plotWidth / 2),
                             static_cast<int>(chart->m_marginTop + chart->m_plotHeight / 2));
        for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP})
        {
            wxMouseEvent event(type);
            event.SetPosition(inside);
            event.m_leftDown = type == wxEVT_LEFT_DOWN;
            event.SetEventObject(chart);
            event.SetId(chart->GetId());
            chart->ProcessWindowEvent(event);
            PumpEvents(1);
        }
        PumpEvents();
    }

    // A menu or tool command; `checked` is the new state of a check item.
    void Command(int id, bool checked)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(checked ? 1 : 0);
        event.SetEventObject(m_frame);
        m_frame->ProcessWindowEvent(event);
        PumpEvents(1);
    }

    wxAuiNotebook* Notebook() { return m_frame->GetNotebook(); }
    bool MenuChecked(int id) { return m_frame->GetMenuBar()->IsChecked(id); }
    bool ToolPressed(int id) { return m_frame->GetToolBar()->GetToolState(id); }

    TestSettingsStore m_settings;
    AuiFrame* m_frame = nullptr;
    ChartWin* m_left = nullptr;
    ChartWin* m_right = nullptr;
};
}

TEST_F(SideBySidePages, AClickIntoAChartMakesTheToolsActOnIt)
{
    struct Step
    {
        const char* what;
        bool right;      // the chart clicked into
        int id;          // the tool or menu item then used
        bool checked;    // its new state
        bool ChartWin::*flag;
    };
    const Step steps[] = {
        {"Toggle Grid on the right", true, ID_TOGGLE_GRID, false, &ChartWin::m_showGrid},
        {"Toggle Gating on the right", true, ID_TOGGLE_GATING, true, &ChartWin::m_showGates},
        {"Show Gates on the left", false, ID_SHOW_GATES, true, &ChartWin::m_showGates},
        {"Toggle Grid on the right again", true, ID_TOGGLE_GRID, true, &ChartWin::m_showGrid},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        ChartWin* clicked = step.right ? m_right : m_left;
        ChartWin* other = step.right ? m_left : m_right;
        Click(clicked);
        EXPECT_EQ(m_frame->GetSelectedChart(), clicked);
        // The View controls show the clicked chart's switches, as after a
        // click on its tab.
        EXPECT_EQ(MenuChecked(ID_SHOW_GRID), clicked->m_showGrid);
        EXPECT_EQ(ToolPressed(ID_TOGGLE_GATING), clicked->m_showGates);
        EXPECT_EQ(AnalysisState::Current(), clicked->GetAnalysisState());

        const bool otherBefore = other->*step.flag;
        Command(step.id, step.checked);
        EXPECT_EQ(clicked->*step.flag, step.checked);
        EXPECT_EQ(other->*step.flag, otherBefore);
    }
    EXPECT_TRUE(m_left->m_showGrid);
    EXPECT_TRUE(m_left->m_showGates);
    EXPECT_TRUE(m_right->m_showGrid);
    EXPECT_TRUE(m_right->m_showGates);
}
