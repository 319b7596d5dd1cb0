// Every text the shell shows goes through the translation catalogue, and the
// extraction a translator runs finds it: under a pseudo-translation made
// from the sources every such text carries the marker.

#include "AuiFrame.h"
#include "CheckVersion.h"
#include "CommandIds.h"
#include "PointerParking.h"
#include "PseudoTranslation.h"
#include "TestSettingsStore.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/toolbar.h>

namespace
{
// Each test runs under a pseudo-translation built for the listed domains. If the gettext tools are
// missing, the test is skipped before any window exists. Only MakeFrame creates the frame, and
// TearDown destroys it.
class TranslationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown still runs after a skip; m_frame is null then, so nothing is destroyed.
        if (!PseudoTranslation::ToolsAvailable())
            GTEST_SKIP() << "the gettext tools are not installed";
        m_pseudo = std::make_unique<PseudoTranslation>("app chart data");
        ASSERT_TRUE(m_pseudo->Ready());
        m_settings.Open("QuorChartTranslationTest");
    }
    void TearDown() override
    {
        // Destroy only schedules deletion of a top-level window. PumpEvents lets the deletion
        // happen before the next test starts.
        if (m_frame)
            m_frame->Destroy();
        PumpEvents();
    }

    AuiFrame* MakeFrame()
    {
        // A pointer over the toolbar would put its hover help into the
        // status text that these tests read.
        EXPECT_TRUE(ParkPointer());
        // The frame is built at its default size of 900 x 700.
        m_frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700));
        m_frame->Show();
        PumpEvents();
        return m_frame;
    }

    // The menu event is handled at once by the frame's own handlers, just as if the item had been
    // chosen. MakeFrame must have been called first.
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(m_frame);
        m_frame->ProcessWindowEvent(event);
    }

    std::unique_ptr<PseudoTranslation> m_pseudo;
    TestSettingsStore m_settings;
    // This stays null for tests that never call MakeFrame, such as the version check test.
    AuiFrame* m_frame = nullptr;
};

// A folder chooser whose message carries the marker; cancelled.
struct ExpectMarkedDirDialog : wxExpectModalBase<wxDirDialog, ExpectMarkedDirDialog>
{
    // The modal-dialog checker calls this instead of showing the dialog. Returning wxID_CANCEL
    // makes ShowModal return that value, so the command ends with no folder chosen.
    int OnInvoked(wxDirDialog* dialog) const override
    {
        EXPECT_TRUE(Marked(dialog->GetMessage())) << dialog->GetMessage();
        return wxID_CANCEL;
    }
};
}

// Checks every menu title, every non-stock menu item, every toolbar label and tooltip, the status
// text and the first page caption.
TEST_F(TranslationTest, MenusToolsAndStatusOfTheMainFrame)
{
    AuiFrame* frame = MakeFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
    {
        EXPECT_TRUE(Marked(bar->GetMenuLabel(m))) << bar->GetMenuLabel(m);
        for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
        {
            // Exit and About show the toolkit's own stock labels.
            if (item->IsSeparator() || wxIsStockID(item->GetId()))
                continue;
            EXPECT_TRUE(Marked(item->GetItemLabel())) << item->GetItemLabel();
        }
    }
    wxToolBar* toolbar = frame->GetToolBar();
    for (size_t i = 0; i < toolbar->GetToolsCount(); ++i)
    {
        // GetToolByPos takes an int position, hence the cast from the size_t counter.
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(i));
        if (tool->IsSeparator())
            continue;
        EXPECT_TRUE(Marked(tool->GetLabel())) << tool->GetLabel();
        EXPECT_TRUE(Marked(tool->GetShortHelp())) << tool->GetShortHelp();
    }
    EXPECT_TRUE(Marked(frame->GetStatusBar()->GetStatusText()));
    EXPECT_TRUE(Marked(frame->GetNotebook()->GetPageText(0)));
}

// Each wxTEST_DIALOG runs its code and fails unless exactly the expected modal dialog appears.
TEST_F(TranslationTest, BoxesAndDialogsOfTheMainFrame)
{
    AuiFrame* frame = MakeFrame();
    wxTEST_DIALOG(Command(wxID_ABOUT), ExpectMarkedBox());
    wxTEST_DIALOG(frame->SelectFile(), ExpectMarkedFileDialog());
    wxTEST_DIALOG(Command(ID_OPEN_DATA_FOLDER), ExpectMarkedDirDialog());

    wxAuiNotebook* notebook = frame->GetNotebook();
    // A close request for page 0, sent straight to the notebook, makes the frame show a message
    // box that must carry the marker.
    wxAuiNotebookEvent close(wxEVT_AUINOTEBOOK_PAGE_CLOSE, notebook->GetId());
    close.SetSelection(0);
    close.SetEventObject(notebook);
    wxTEST_DIALOG(notebook->GetEventHandler()->ProcessEvent(close), ExpectMarkedBox());
    // The start page put back has its own caption.
    Command(ID_VIEW_START_PAGE);
    EXPECT_TRUE(Marked(notebook->GetPageText(0))) << notebook->GetPageText(0);
}

// The dialog needs no frame and is destroyed before the static page builders are checked.
TEST_F(TranslationTest, VersionCheckDialogAndPages)
{
    auto* dialog = new CheckVersion(nullptr);
    EXPECT_TRUE(Marked(dialog->GetTitle())) << dialog->GetTitle();
    // dynamic_cast returns null unless the window with wxID_CLOSE is a button, and the ASSERT then
    // stops the test.
    auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CLOSE));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(Marked(close->GetLabel())) << close->GetLabel();
    dialog->Destroy();
    EXPECT_TRUE(Marked(CheckVersion::LatestVersionPage()));
    EXPECT_TRUE(Marked(CheckVersion::ErrorPage()));
    // Both link strings must give a marked page, so the check does not depend on which link is
    // passed.
    EXPECT_TRUE(Marked(CheckVersion::NewVersionPage(5, 0, 0, "http://dl.example/x.exe", "")));
    EXPECT_TRUE(Marked(CheckVersion::NewVersionPage(5, 0, 0, "javascript:x", "")));
}
