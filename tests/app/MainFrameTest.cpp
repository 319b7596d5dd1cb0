/*
 * Builds the application's main frame over a test settings store and checks its menus, toolbar,
 * status text, docked panes, minimum size, log window and tolerance of odd stored workspace values
 * against fixed tables. MakeFrame parks the pointer, creates and shows the frame and pumps events,
 * so layout and pending events have run before any check reads the frame. TearDown destroys any
 * frame still held in m_frame and puts back the process-wide log window pointer, debug level and
 * wxLog settings that the debug-level tests change. A test that destroys the frame itself must
 * null m_frame, or TearDown would destroy it a second time.
 */
#include "AppSettings.h"
#include "AuiFrame.h"
#include "PointerParking.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "TreeView.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <string>
#include <vector>

namespace
{
// Builds the real main frame as QuorApp does, over a fresh settings store.
class MainFrameTest : public testing::Test
{
protected:
    // The store is opened here so that it is in place before any test calls MakeFrame.
    void SetUp() override { m_settings.Open("QuorChartFrameTest"); }
    void TearDown() override
    {
        // Destroy on a top-level window deletes it later, so the pump below is what lets the frame
        // actually go before the next test starts.
        if (m_frame)
            m_frame->Destroy();
        PumpEvents();
        // These globals are set by the debug-level tests (the log level is raised to wxLOG_Trace
        // there); putting them back here keeps later tests from starting with a log window pointer
        // or a raised level.
        log_window = nullptr;
        debug_level = 0;
        wxLog::SetLogLevel(wxLOG_Max);
        wxLog::SetVerbose(false);
    }
    AuiFrame* MakeFrame()
    {
        // A pointer over the toolbar would put its hover help into the
        // status text that these tests read.
        EXPECT_TRUE(ParkPointer());
        // The 900x700 size is above the 600x500 minimum that StatusPanesAndMinimumSize later
        // checks the frame keeps.
        m_frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700),
                               wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
        m_frame->Show(true);
        PumpEvents();
        return m_frame;
    }
    TestSettingsStore m_settings;
    AuiFrame* m_frame = nullptr;
};

// One expected menu entry; for a separator only its id is used, and checked is compared only for
// check items.
struct Item
{
    int id;            // wxID_SEPARATOR for a separator
    const char* label; // nullptr: the stock label, whatever the toolkit calls it
    wxItemKind kind;
    bool checked;
    bool enabled;
};

// Compares a menu with the table by position, so order matters as much as content. An ASSERT
// failure on the count returns from this helper only, not from the calling test, so later menus
// are still compared.
void ExpectMenu(wxMenu* menu, const std::vector<Item>& items, const char* name)
{
    ASSERT_EQ(menu->GetMenuItemCount(), items.size()) << name;
    for (size_t i = 0; i < items.size(); ++i)
    {
        wxMenuItem* got = menu->FindItemByPosition(i);
        const Item& want = items[i];
        SCOPED_TRACE(std::string(name) + " item " + std::to_string(i));
        if (want.id == wxID_SEPARATOR)
        {
            // A separator row ignores label, kind, checked and enabled, as in the Sep rows of the
            // tables below.
            EXPECT_TRUE(got->IsSeparator());
            continue;
        }
        EXPECT_EQ(got->GetId(), want.id);
        if (want.label)
        {
            // GetItemLabel keeps the mnemonic and accelerator markup, so the table labels must
            // match it exactly.
            EXPECT_EQ(got->GetItemLabel(), want.label);
        }
        else
        {
            // For stock items only a non-empty plain text is required, since the toolkit picks the
            // wording.
            EXPECT_FALSE(got->GetItemLabelText().empty());
        }
        EXPECT_EQ(got->GetKind(), want.kind);
        if (want.label)  // stock items carry the toolkit's own help text
        {
            EXPECT_EQ(got->GetHelp(), "");
        }
        if (want.kind == wxITEM_CHECK)
        {
            EXPECT_EQ(got->IsChecked(), want.checked);
        }
        EXPECT_EQ(got->IsEnabled(), want.enabled);
    }
}

// Short name so the tables read as rows.
const int Sep = wxID_SEPARATOR;
}

TEST_F(MainFrameTest, MenusHaveEveryItemInOrder)
{
    AuiFrame* frame = MakeFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    // Titles are compared with their '&' mnemonic markers, as GetMenuLabel returns them.
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    const char* titles[] = {"&File", "&Edit", "&View", "&Tools", "&Help"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);

    const wxItemKind N = wxITEM_NORMAL, C = wxITEM_CHECK;
    ExpectMenu(bar->GetMenu(0),
               {{6009, "Open Data File", N, false, true},
                {6010, "Open Data Folder", N, false, true},
                {Sep, nullptr, N, false, true},
                {6012, "Close", N, false, true},
                {6013, "Close All", N, false, true},
                {Sep, nullptr, N, false, true},
                {6011, "Save Image", N, false, true},
                {Sep, nullptr, N, false, true},
                {6014, "Print", N, false, true},
                {Sep, nullptr, N, false, true},
                {wxID_EXIT, nullptr, N, false, true}},
               "File");
    // The first View entry is expected disabled right after start-up, and only the histogram and
    // grid switches start checked.
    ExpectMenu(bar->GetMenu(2),
               {{6002, "Start Page", N, false, false},
                {6000, "Workspace", N, false, true},
                {Sep, nullptr, N, false, true},
                {6021, "Show Histogram", C, true, true},
                {6022, "Show Grid", C, true, true},
                {6023, "Show Gaussian", C, false, true},
                {6024, "Smooth Curve", C, false, true},
                {6025, "Show Gates", C, false, true}},
               "View");
    ExpectMenu(bar->GetMenu(3),
               {{6018, "Update Firmware", N, false, true},
                {6015, "Check for Updates", N, false, true},
                {6016, "Registration page...", N, false, true}},
               "Tools");
    ExpectMenu(bar->GetMenu(4),
               {{6017, "Online Help...", N, false, true}, {wxID_ABOUT, nullptr, N, false, true}},
               "Help");
    // Only one item is listed, so just its id and label are compared, not its kind, help or state.
    wxMenu* edit = bar->GetMenu(1);
    ASSERT_EQ(edit->GetMenuItemCount(), 1u);
    EXPECT_EQ(edit->FindItemByPosition(0)->GetId(), 6056);
    EXPECT_EQ(edit->FindItemByPosition(0)->GetItemLabel(), "Copy To Clipboard");
}

// Nineteen entries in order: fifteen tools and four separators. A separator row only requires
// IsSeparator; its id, label and tip are ignored.
TEST_F(MainFrameTest, ToolbarHasFifteenToolsAndFourSeparators)
{
    struct Tool
    {
        int id;
        const char* label;
        const char* tip;
        wxItemKind kind;
    };
    const wxItemKind N = wxITEM_NORMAL, C = wxITEM_CHECK, S = wxITEM_SEPARATOR;
    const Tool tools[] = {
        {6008, "Korvu", "Visit Korvu Website", N},
        {-1, "", "", S},
        {6029, "Open File", "Open Data File", N},
        {6028, "Save Image", "Save Image", N},
        {6030, "Print Image", "Print Image", N},
        {-1, "", "", S},
        {6031, "Zoom In Y axis", "Zoom In Y", N},
        {6032, "Zoom Out Y axis", "Zoom Out Y", N},
        {6033, "Zoom In X axis", "Zoom In X", N},
        {6034, "Zoom Out X axis", "Zoom Out X", N},
        {6035, "Reset", "Reset", N},
        {-1, "", "", S},
        {6036, "Toggle Grid", "Toggle Grid", C},
        {6037, "Toggle Histogram", "Toggle Histogram", C},
        {6038, "Toggle Smooth", "Toggle Smooth", C},
        {6039, "Toggle Curve Fit", "Toggle Curve Fit", C},
        {6040, "Toggle Manual Gating", "Toggle Gating", C},
        {-1, "", "", S},
        {6041, "Bluetooth", "Connect with Bluetooth", N},
    };
    AuiFrame* frame = MakeFrame();
    wxToolBar* bar = frame->GetToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetId(), 6027);
    EXPECT_TRUE(bar->HasFlag(wxTB_FLAT));
    EXPECT_TRUE(bar->HasFlag(wxTB_HORIZONTAL));
    // Asserted first so the position loop below never asks for a tool past the end.
    ASSERT_EQ(bar->GetToolsCount(), std::size(tools));
    for (size_t i = 0; i < std::size(tools); ++i)
    {
        const wxToolBarToolBase* got = bar->GetToolByPos(static_cast<int>(i));
        SCOPED_TRACE("tool " + std::to_string(i));
        if (tools[i].kind == S)
        {
            EXPECT_TRUE(got->IsSeparator());
            continue;
        }
        EXPECT_EQ(got->GetId(), tools[i].id);
        EXPECT_EQ(got->GetLabel(), tools[i].label);
        EXPECT_EQ(got->GetShortHelp(), tools[i].tip);
        EXPECT_EQ(got->GetLongHelp(), "");
        EXPECT_EQ(got->GetKind(), tools[i].kind);
        // Every tool must have a loaded 24x24 bitmap and start untoggled, check tools included.
        EXPECT_TRUE(got->GetNormalBitmap().IsOk());
        EXPECT_EQ(got->GetNormalBitmap().GetSize(), wxSize(24, 24));
        EXPECT_FALSE(got->IsToggled());
    }
}

TEST_F(MainFrameTest, StatusPanesAndMinimumSize)
{
    AuiFrame* frame = MakeFrame();
    // The status text is read just after showing; the pointer parked in MakeFrame keeps toolbar
    // hover help out of it.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");
    EXPECT_EQ(frame->GetMinSize(), wxSize(600, 500));
    ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetSize(), wxSize(32, 29));

    // The tree pane is docked on the left at layer, row and position 0, and its caption is
    // expected to equal the stored workspace setting.
    wxAuiPaneInfo& tree = frame->GetAuiManager().GetPane("TreeView");
    ASSERT_TRUE(tree.IsOk());
    EXPECT_EQ(tree.dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(tree.dock_layer, 0);
    EXPECT_EQ(tree.dock_row, 0);
    EXPECT_EQ(tree.dock_pos, 0);
    EXPECT_TRUE(tree.HasCloseButton());
    EXPECT_TRUE(tree.IsShown());
    EXPECT_EQ(tree.caption, app_settings->GetWorkspace());
    EXPECT_EQ(tree.window, static_cast<wxWindow*>(frame->GetTree()));

    wxAuiPaneInfo& centre = frame->GetAuiManager().GetPane("notebook_content");
    ASSERT_TRUE(centre.IsOk());
    EXPECT_EQ(centre.dock_direction, wxAUI_DOCK_CENTER);
    EXPECT_FALSE(centre.HasBorder());
    EXPECT_EQ(centre.window, static_cast<wxWindow*>(frame->GetNotebook()));

    wxAuiNotebook* notebook = frame->GetNotebook();
    ASSERT_EQ(notebook->GetPageCount(), 1u);
    EXPECT_EQ(notebook->GetPageText(0), "Welcome to QuorChart");
    EXPECT_EQ(notebook->GetSelection(), 0);
    EXPECT_TRUE(notebook->HasFlag(wxAUI_NB_TAB_EXTERNAL_MOVE));

    // Asking for 300x200, below the minimum, must leave the frame at least 600x500 once the resize
    // events have been handled.
    frame->SetSize(wxSize(300, 200));
    PumpEvents();
    EXPECT_GE(frame->GetSize().x, 600);
    EXPECT_GE(frame->GetSize().y, 500);
    // With debug_level left at 0 by TearDown, no log window is expected.
    EXPECT_EQ(log_window, nullptr);
}

TEST_F(MainFrameTest, DebugLevelOpensTheLogWindowWithTheVersionLine)
{
    // Set before the frame is built, since the log window is expected to exist as soon as
    // MakeFrame returns.
    debug_level = 1;
    AuiFrame* frame = MakeFrame();
    ASSERT_NE(log_window, nullptr);
    wxFrame* logFrame = log_window->GetFrame();
    EXPECT_EQ(logFrame->GetTitle(), "QuorChart Debug Log");
    EXPECT_TRUE(logFrame->IsShown());
    EXPECT_EQ(logFrame->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(logFrame->GetMinSize(), wxSize(800, 800));
    EXPECT_EQ(wxLog::GetTimestamp(), "[%H:%M:%S]  ");
    EXPECT_EQ(wxLog::GetLogLevel(), wxLOG_Trace);

    // The log text is read from the log frame's text control child.
    wxString text;
    for (wxWindow* child : logFrame->GetChildren())
        if (auto* control = dynamic_cast<wxTextCtrl*>(child))
            text = control->GetValue();
    wxString version = "Version: 4.2.234 (2014-03-21);  Debug level is 1";
    int at = text.Find(version);
    ASSERT_NE(at, wxNOT_FOUND) << text.utf8_str();
    // Its line starts with the time stamp "[hh:mm:ss]  ".
    wxString line = text.Left(at).AfterLast('\n');
    // The stamp is 12 characters: '[' at 0, hh:mm:ss at 1 to 8, then "]  " at 9 to 11, for example
    // "[09:05:07]  ".
    ASSERT_GE(line.length(), 12u) << line.utf8_str();
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line.Mid(9, 3), "]  ");
    (void)frame;
}

// Nothing may reach a window through a global pointer after it is gone: the
// upload's tree refresh asks main_frame, the log goes to log_window.
TEST_F(MainFrameTest, GlobalPointersAreClearedWhenTheFrameGoes)
{
    debug_level = 1;
    // Assigned so the frame's destruction can be seen to clear main_frame.
    main_frame = MakeFrame();
    ASSERT_NE(log_window, nullptr);
    wxLogDebug("a line for the log window");
    m_frame->Destroy();
    m_frame = nullptr;
    PumpEvents();
    EXPECT_EQ(main_frame, nullptr);
    EXPECT_EQ(log_window, nullptr);
    // The log goes on without the window.
    wxLogDebug("a line after the log window");
}

TEST_F(MainFrameTest, OddStoredDataFoldersDoNotStopStartUp)
{
    wxString file = wxString(TestEnv::Home()) + "/plain-file";
    // A real file, so the stored path exists but is not a folder.
    wxFile(file, wxFile::write).Write("x");
    const wxString folders[] = {
        "",                               // never configured
        "/no/such/folder",                // removed since
        file,                             // not a folder at all
        "/tmp/%s%n%d \"odd\" <folder>",   // text that must never act as a format
        wxString('a', 5000),              // far longer than any path
    };
    for (const wxString& folder : folders)
    {
        // Each value is stored before the frame is built; the pane caption must show it unchanged
        // and the notebook still holds only its welcome page.
        app_settings->SetWorkspace(folder);
        AuiFrame* frame = MakeFrame();
        EXPECT_EQ(frame->GetAuiManager().GetPane("TreeView").caption, folder);
        EXPECT_EQ(frame->GetNotebook()->GetPageCount(), 1u);
        // Destroyed inside the loop and m_frame nulled, so MakeFrame can store the next frame and
        // TearDown never destroys one twice.
        frame->Destroy();
        m_frame = nullptr;
        PumpEvents();
    }
}
