/*
 * Drives the real main frame through its commands as menus, toolbar, notebook and data tree send
 * them, and checks the pages, menu checks, tool states, dialogs and browser calls that follow. The
 * FrameCommands fixture opens a settings store and swaps the file-error reporter and browser
 * launcher for lambdas that record into vectors. It then builds and shows the frame, and TearDown
 * destroys it before putting the hooks back. Each modal box is answered through wxTEST_DIALOG, so
 * an expected box that never appears fails the test. The version check is pointed at a
 * LocalHttpServer on the loopback address, so it needs no outside network.
 */
#include "AppSettings.h"
#include "AuiFrame.h"
#include "ChartWin.h"
#include "CheckVersion.h"
#include "CommandIds.h"
#include "FirmwareWizard.h"
#include "HistogramData.h"
#include "HtmlWindow.h"
#include "LocalHttpServer.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "TreeView.h"
#include "WebAddresses.h"
#include "WxTestUtils.h"
#include "quor_defs.h"

#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/toolbar.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Folder of sample data files, set at build time; tests only read from it and copy its files into
// folders under the test home when they need other names or places.
const wxString Examples = QUOR_EXAMPLES_DIR;

// The real main frame over a fresh settings store, with commands sent as
// the menus and the toolbar send them.
class FrameCommands : public testing::Test
{
protected:
    // The hooks are installed before the frame is built, so any file error or browser launch from
    // the first moment is recorded instead of shown.
    void SetUp() override
    {
        // Opened under this suite's own name, so settings such as the last opened file and the
        // workspace start from the store's state rather than a user's.
        m_settings.Open("QuorChartCommandsTest");
        // Error messages are recorded rather than shown in a box; tests count them, e.g. exactly
        // one for a text file opened as data.
        SetFileErrorReporter([this](const wxString& message, const wxString&, wxWindow*) {
            m_fileErrors.push_back(message);
        });
        // Returning true reports the launch as done while only recording the URL;
        // AboutBoxAndWebPages reads m_browsed in command order.
        HtmlWindow::SetBrowserLauncher([this](const wxString& url, int) {
            m_browsed.push_back(url);
            return true;
        });
        // Shown and pumped so the start page, layout and update-UI handlers have run before any
        // test reads menu or tool states.
        m_frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition,
                               wxSize(900, 700));
        m_frame->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        // Destroy only schedules deletion of a top-level window; pumping carries it out while the
        // hooks still point at this fixture, and only then are they reset.
        m_frame->Destroy();
        PumpEvents();
        SetFileErrorReporter(nullptr);
        HtmlWindow::SetBrowserLauncher(nullptr);
    }

    // A menu or tool command; `checked` is the new state of a check item.
    void Command(int id, bool checked = false)
    {
        // The int is what a check item or toggle tool puts in the event, so `checked` plays the
        // new state of that item; processing on the frame follows the path a real menu click
        // takes.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(checked ? 1 : 0);
        event.SetEventObject(m_frame);
        m_frame->ProcessWindowEvent(event);
        // Pumping lets update-UI handlers copy chart state back to menu checks and tools before
        // the caller looks.
        PumpEvents(1);
    }

    wxAuiNotebook* Notebook() { return m_frame->GetNotebook(); }
    bool MenuChecked(int id) { return m_frame->GetMenuBar()->IsChecked(id); }
    bool MenuEnabled(int id) { return m_frame->GetMenuBar()->IsEnabled(id); }
    bool ToolPressed(int id) { return m_frame->GetToolBar()->GetToolState(id); }
    // Page texts in notebook order, so tests compare the whole tab row in one expectation.
    std::vector<wxString> Captions()
    {
        std::vector<wxString> captions;
        for (size_t i = 0; i < Notebook()->GetPageCount(); ++i)
            captions.push_back(Notebook()->GetPageText(i));
        return captions;
    }
    wxString TempFolder(const wxString& name)
    {
        wxString folder = wxString(TestEnv::Home()) + "/" + name;
        // The result is not checked; an existing folder from a previous call is simply reused.
        wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return folder;
    }

    // Presses Enter on the tree item of `relative` (a path below the data
    // folder, "/"-separated), expanding the folders on the way, as a user
    // activates it.
    void ActivateInTree(const wxString& relative)
    {
        TreeView* tree = m_frame->GetTree();
        wxTreeItemId item = tree->GetRootItem();
        for (const wxString& label : wxSplit(relative, '/'))
        {
            // Each level is expanded before its children are read, as a user would open it; the
            // root is expanded first.
            tree->Expand(item);
            PumpEvents(1);
            wxTreeItemIdValue cookie;
            wxTreeItemId child = tree->GetFirstChild(item, cookie);
            // A linear scan by label; the first child with that exact text wins.
            while (child.IsOk() && tree->GetItemText(child) != label)
                child = tree->GetNextChild(item, cookie);
            // A fatal assertion inside this helper returns from the helper only, so the calling
            // test goes on and reports its own failures too.
            ASSERT_TRUE(child.IsOk()) << relative;
            item = child;
        }
        // Focus and selection come first so the Enter key acts on this item, through the tree's
        // own key handling rather than a direct activation event.
        tree->SetFocus();
        tree->SelectItem(item);
        wxKeyEvent enter(wxEVT_CHAR);
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(enter);
        PumpEvents();
    }

    // The tip name of the test on the selected page, or "(no chart)".
    std::string SelectedTip()
    {
        ChartWin* chart = m_frame->GetSelectedChart();
        // The "(no chart)" text makes a failed comparison readable instead of crashing on a null
        // page.
        return chart ? chart->GetData()->m_um.ToStdString() : "(no chart)";
    }

    TestSettingsStore m_settings;
    AuiFrame* m_frame = nullptr;
    std::vector<wxString> m_fileErrors;
    std::vector<wxString> m_browsed;
};

// Checks the text of the one message box a command shows, then answers OK.
class ExpectMessage : public wxExpectModal<wxMessageDialog>
{
public:
    // wxID_OK is the default answer; OnInvoked below checks the texts and returns the same answer.
    ExpectMessage(const wxString& title, const wxString& text)
        : wxExpectModal<wxMessageDialog>(wxID_OK), m_title(title), m_text(text)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        // EXPECT rather than ASSERT, so a wrong title still lets the message be compared too.
        EXPECT_EQ(dialog->GetTitle(), m_title);
        EXPECT_EQ(dialog->GetMessage(), m_text);
        return wxID_OK;
    }

private:
    wxString m_title;
    wxString m_text;
};
}

TEST_F(FrameCommands, StartPageClosesAndComesBack)
{
    // With only the start page open, copying has nothing to copy, and View Start Page is off
    // because the page is already shown.
    EXPECT_FALSE(MenuEnabled(ID_COPY_TO_CLIPBOARD));
    EXPECT_FALSE(MenuEnabled(ID_VIEW_START_PAGE));
    // Closing the chart command also closes the start page, leaving an empty notebook and the View
    // item enabled.
    Command(ID_CLOSE_CHART);
    EXPECT_EQ(Notebook()->GetPageCount(), 0u);
    EXPECT_EQ(m_frame->GetStartPage(), nullptr);
    EXPECT_TRUE(MenuEnabled(ID_VIEW_START_PAGE));
    // Run again on an empty notebook, it must simply do nothing.
    Command(ID_CLOSE_CHART);  // nothing left to close

    Command(ID_VIEW_START_PAGE);
    EXPECT_EQ(Captions(), std::vector<wxString>{"Welcome to Quor V"});
    EXPECT_EQ(Notebook()->GetSelection(), 0);
    EXPECT_NE(m_frame->GetStartPage(), nullptr);
    EXPECT_TRUE(MenuEnabled(ID_VIEW_START_PAGE));
    Command(ID_VIEW_START_PAGE);  // already shown: nothing
    EXPECT_EQ(Notebook()->GetPageCount(), 1u);
}

TEST_F(FrameCommands, ClosingTheStartPageTabShowsTheHint)
{
    // The close event the notebook sends when the cross on tab 0 is clicked.
    wxAuiNotebookEvent event(wxEVT_AUINOTEBOOK_PAGE_CLOSE, Notebook()->GetId());
    event.SetSelection(0);
    event.SetEventObject(Notebook());
    wxTEST_DIALOG(Notebook()->GetEventHandler()->ProcessEvent(event),
                  ExpectMessage("Start Page", "Click 'View/Start Page' to view this page again."));
    // The hint box does not veto the close; the page goes and can be brought back from the View
    // menu.
    EXPECT_TRUE(event.IsAllowed());
    EXPECT_EQ(m_frame->GetStartPage(), nullptr);
    EXPECT_TRUE(MenuEnabled(ID_VIEW_START_PAGE));
}

TEST_F(FrameCommands, OpeningFilesMakesOneChartPagePerName)
{
    m_frame->OpenDataFile(Examples + "/cells-55um.csv");
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Welcome to QuorChart", "cells-55um.csv"}));
    ChartWin* chart = m_frame->GetSelectedChart();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->GetData()->m_valid);
    EXPECT_TRUE(MenuEnabled(ID_COPY_TO_CLIPBOARD));

    // The same file again selects its page; a file of the same name from
    // another folder is another test and gets a page of its own, captioned
    // with the same name.
    Notebook()->SetSelection(0);
    // The same path again adds no page; the existing chart is reselected even though the start
    // page was selected.
    m_frame->OpenDataFile(Examples + "/cells-55um.csv");
    EXPECT_EQ(Notebook()->GetPageCount(), 2u);
    EXPECT_EQ(m_frame->GetSelectedChart(), chart);
    wxString other = TempFolder("other");
    // The copy holds the 40um data under the first file's name, so the tip check below proves the
    // new page read the other file.
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-40um.csv", other + "/cells-55um.csv"));
    m_frame->OpenDataFile(other + "/cells-55um.csv");
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Welcome to QuorChart", "cells-55um.csv",
                                                 "cells-55um.csv"}));
    EXPECT_EQ(Notebook()->GetSelection(), 2);
    EXPECT_EQ(SelectedTip(), "40um");

    // A file that is not a data file still gets its page, with an empty chart.
    wxString junk = other + "/notes.txt";
    // The temporary wxFile is closed at the end of this statement, so the text is on disk before
    // the open.
    wxFile(junk, wxFile::write).Write("just some notes\n");
    m_frame->OpenDataFile(junk);
    EXPECT_EQ(Captions().back(), "notes.txt");
    ASSERT_NE(m_frame->GetSelectedChart(), nullptr);
    EXPECT_FALSE(m_frame->GetSelectedChart()->GetData()->m_valid);
    // The unreadable file gives exactly one error report, yet its page is kept.
    EXPECT_EQ(m_fileErrors.size(), 1u);

    Command(ID_CLOSE_ALL_CHARTS);
    EXPECT_EQ(Notebook()->GetPageCount(), 0u);
    EXPECT_TRUE(MenuEnabled(ID_VIEW_START_PAGE));
    Command(ID_VIEW_START_PAGE);
    EXPECT_EQ(Captions(), std::vector<wxString>{"Welcome to Quor V"});
}

TEST_F(FrameCommands, ViewChecksFollowTheSelectedChart)
{
    m_frame->OpenDataFile(Examples + "/cells-55um.csv");
    ChartWin* first = m_frame->GetSelectedChart();
    m_frame->OpenDataFile(Examples + "/cells-40um.csv");
    ChartWin* second = m_frame->GetSelectedChart();
    ASSERT_TRUE(first && second && first != second);

    Notebook()->SetSelection(1);
    PumpEvents(1);
    // Grid is on by default here, so the released tool turns it off on the first chart and
    // unchecks the menu twin.
    Command(ID_TOGGLE_GRID, false);  // the tool, released
    EXPECT_FALSE(first->m_showGrid);
    EXPECT_FALSE(MenuChecked(ID_SHOW_GRID));
    // The menu path the other way round: the item checked turns gates on and presses the matching
    // tool.
    Command(ID_SHOW_GATES, true);    // the menu item, checked
    EXPECT_TRUE(first->m_showGates);
    EXPECT_TRUE(ToolPressed(ID_TOGGLE_GATING));

    Notebook()->SetSelection(2);
    PumpEvents(1);
    // Switching pages copies the second chart's own switches into the menu and toolbar.
    EXPECT_TRUE(MenuChecked(ID_SHOW_GRID));
    EXPECT_EQ(ToolPressed(ID_TOGGLE_GRID), second->m_showGrid);
    EXPECT_FALSE(MenuChecked(ID_SHOW_GATES));
    EXPECT_FALSE(ToolPressed(ID_TOGGLE_GATING));

    Notebook()->SetSelection(1);
    PumpEvents(1);
    EXPECT_FALSE(MenuChecked(ID_SHOW_GRID));
    EXPECT_FALSE(ToolPressed(ID_TOGGLE_GRID));
    EXPECT_TRUE(MenuChecked(ID_SHOW_GATES));

    // The start page selected: chart commands and switches change no chart.
    Notebook()->SetSelection(0);
    PumpEvents(1);
    EXPECT_FALSE(MenuEnabled(ID_COPY_TO_CLIPBOARD));
    // With the start page selected, zoom and grid commands must leave the first chart untouched;
    // its axis maximum is saved to compare.
    float yMax = first->m_yMax;
    Command(ID_ZOOM_IN_Y);
    Command(ID_TOGGLE_GRID, true);
    EXPECT_EQ(first->m_yMax, yMax);
    EXPECT_FALSE(first->m_showGrid);
}

// Every switch with its menu item and its tool: either one sets the chart's
// switch and its twin, and a page change copies the chart's switches back.
TEST_F(FrameCommands, EveryViewSwitchPairsItsMenuItemAndTool)
{
    // One switch: a pointer to the chart's bool member, plus the raw ids of its menu item and its
    // tool.
    struct Row
    {
        const char* name;
        bool ChartWin::*flag;
        int menuId;
        int toolId;
    };
    const Row rows[] = {
        {"histogram", &ChartWin::m_showHistogram, 6021, 6037},
        {"grid", &ChartWin::m_showGrid, 6022, 6036},
        {"gaussian", &ChartWin::m_showGaussian, 6023, 6039},
        {"smooth", &ChartWin::m_showSmooth, 6024, 6038},
        {"gates", &ChartWin::m_showGates, 6025, 6040},
    };
    m_frame->OpenDataFile(Examples + "/cells-55um.csv");
    ChartWin* first = m_frame->GetSelectedChart();
    m_frame->OpenDataFile(Examples + "/cells-40um.csv");
    ChartWin* second = m_frame->GetSelectedChart();
    ASSERT_TRUE(first && second && first != second);

    for (const Row& row : rows)
    {
        Notebook()->SetSelection(1);
        PumpEvents(1);
        // Each row starts from the chart's current value, so the test holds whatever the defaults
        // are.
        const bool before = first->*row.flag;
        // Trace for a switch that starts true: the tool makes it false and unchecks the menu; the
        // menu makes it true and presses the tool; the menu makes it false again.
        Command(row.toolId, !before);
        EXPECT_EQ(first->*row.flag, !before) << row.name;
        EXPECT_EQ(MenuChecked(row.menuId), !before) << row.name;
        Command(row.menuId, before);
        EXPECT_EQ(first->*row.flag, before) << row.name;
        EXPECT_EQ(ToolPressed(row.toolId), before) << row.name;
        // The first chart is left at the opposite of the second, so the page switches below must
        // show different states for the same switch.
        Command(row.menuId, !before);
        EXPECT_EQ(second->*row.flag, before) << row.name << ": the other chart keeps its own";

        Notebook()->SetSelection(2);
        PumpEvents(1);
        EXPECT_EQ(MenuChecked(row.menuId), second->*row.flag) << row.name;
        EXPECT_EQ(ToolPressed(row.toolId), second->*row.flag) << row.name;
        Notebook()->SetSelection(1);
        PumpEvents(1);
        EXPECT_EQ(MenuChecked(row.menuId), !before) << row.name;
        EXPECT_EQ(ToolPressed(row.toolId), !before) << row.name;
    }
}

TEST_F(FrameCommands, TreeOpensOnlyFilesThatRead)
{
    wxString folder = TempFolder("tree-data");
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-40um.csv", folder + "/good.csv"));
    // A file holding only a header line; the next one is CSV of another shape. Both are expected
    // to fail to open.
    wxFile(folder + "/bad.csv", wxFile::write).Write("Test 1 , Jan 5 10:00:00 2013 , um=40um,\n");
    wxFile(folder + "/other.csv", wxFile::write).Write("Name,Value\r\nbeads,12\r\n");

    // Neither a folder nor a path that no longer exists opens, and neither adds a page beside the
    // start page.
    EXPECT_FALSE(m_frame->OpenTreeFile(folder));                 // a folder
    EXPECT_FALSE(m_frame->OpenTreeFile(folder + "/gone.csv"));   // deleted since listed
    EXPECT_EQ(Notebook()->GetPageCount(), 1u);

    EXPECT_TRUE(m_frame->OpenTreeFile(folder + "/good.csv"));
    ChartWin* good = m_frame->GetSelectedChart();
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->IsShownOnScreen());
    // The good chart's axis maximum, compared below with the global scale after the failed opens.
    int axisMax = good->GetData()->m_xm;

    // A file that fails gets no page, shows nothing of one while its box is
    // up, and the selected chart keeps its axis.
    std::vector<wxWindow*> shownDuringTheBox;
    // Replaces the fixture's reporter so that, while the error box would be up, it also records
    // any other chart page that is shown.
    SetFileErrorReporter([&](const wxString& message, const wxString&, wxWindow*) {
        m_fileErrors.push_back(message);
        for (wxWindow* child : Notebook()->GetChildren())
            if (dynamic_cast<ChartWin*>(child) && child != good && child->IsShown())
                shownDuringTheBox.push_back(child);
    });
    EXPECT_FALSE(m_frame->OpenTreeFile(folder + "/bad.csv"));
    EXPECT_FALSE(m_frame->OpenTreeFile(folder + "/other.csv"));
    // Two failed opens yield exactly one report, with the message below.
    ASSERT_EQ(m_fileErrors.size(), 1u);
    EXPECT_EQ(m_fileErrors[0], "Could not open file. Does not appear to be a QuorV data file.");
    EXPECT_TRUE(shownDuringTheBox.empty());
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Welcome to QuorChart", "good.csv"}));
    EXPECT_EQ(m_frame->GetSelectedChart(), good);
    EXPECT_EQ(adj_scale_max, axisMax);
}

// c00.csv (a 55um test) and sub/c00.csv (a 40um test) in the data folder.
TEST_F(FrameCommands, TreeOpensSameNamedFilesOfTwoFoldersOnTwoPages)
{
    wxString folder = TempFolder("same-names");
    wxFileName::Mkdir(folder + "/sub");
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-55um.csv", folder + "/c00.csv"));
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-40um.csv", folder + "/sub/c00.csv"));
    // Makes this folder the tree's root, so items are found by paths below it.
    m_frame->UseDataFolder(folder);

    struct Step
    {
        const char* item;
        size_t pages;     // afterwards, start page included
        int selected;     // page index
        const char* tip;  // of the selected page's test
    };
    // First activation opens page 1; the sub-folder file gets page 2; activating either again
    // reselects its page without adding one.
    const Step steps[] = {
        {"c00.csv", 2, 1, "55um"},
        {"sub/c00.csv", 3, 2, "40um"},
        {"c00.csv", 3, 1, "55um"},
        {"sub/c00.csv", 3, 2, "40um"},
    };
    for (const Step& step : steps)
    {
        ActivateInTree(step.item);
        EXPECT_EQ(Notebook()->GetPageCount(), step.pages) << step.item;
        EXPECT_EQ(Notebook()->GetSelection(), step.selected) << step.item;
        EXPECT_EQ(SelectedTip(), step.tip) << step.item;
    }
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Welcome to QuorChart", "c00.csv", "c00.csv"}));
}

// File > Open once the dialog gave a path (GTK's file chooser cannot be
// answered headless): a page is found again only for the same file, however
// its path is written.
TEST_F(FrameCommands, FileOpenSelectsAPageOnlyForTheSameFile)
{
    wxString folder = TempFolder("open-same");
    wxFileName::Mkdir(folder + "/sub");
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-55um.csv", folder + "/c00.csv"));
    ASSERT_TRUE(wxCopyFile(Examples + "/cells-40um.csv", folder + "/sub/c00.csv"));
    wxString linked = wxString(TestEnv::Home()) + "/linked";
    // Removes a link left by an earlier run, since symlink fails when the name already exists.
    unlink(linked.fn_str());
    ASSERT_EQ(symlink(folder.fn_str(), linked.fn_str()), 0);

    struct Step
    {
        wxString path;
        size_t pages;
        int selected;
        const char* tip;
    };
    // The same two files written with ".", "..", a doubled slash and a symlinked folder; every
    // spelling must find its existing page, so the count stays 3.
    const Step steps[] = {
        {folder + "/c00.csv", 2, 1, "55um"},
        {folder + "/sub/c00.csv", 3, 2, "40um"},
        {folder + "/./c00.csv", 3, 1, "55um"},
        {folder + "/sub/../sub/c00.csv", 3, 2, "40um"},
        {folder + "//c00.csv", 3, 1, "55um"},
        {linked + "/sub/c00.csv", 3, 2, "40um"},  // through a symlinked folder
        {linked + "/c00.csv", 3, 1, "55um"},
    };
    for (const Step& step : steps)
    {
        m_frame->OpenDataFile(step.path);
        EXPECT_EQ(Notebook()->GetPageCount(), step.pages) << step.path;
        EXPECT_EQ(Notebook()->GetSelection(), step.selected) << step.path;
        EXPECT_EQ(SelectedTip(), step.tip) << step.path;
    }
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Welcome to QuorChart", "c00.csv", "c00.csv"}));
}

TEST_F(FrameCommands, FileDialogStartsInTheLastFolderAndCancelChangesNothing)
{
    // With no last file set, the dialog starts in the workspace folder.
    EXPECT_EQ(m_frame->SelectFileStartFolder(), app_settings->GetWorkspace());
    // The start folder is the last file's path up to and including its last separator, either
    // slash or backslash; without a separator it is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/run 1/a.csv", "/data/run 1/"},
        {"C:\\Quor\\b.csv", "C:\\Quor\\"},
        {"plain.csv", ""},
    };
    for (const auto& [last, folder] : cases)
    {
        app_settings->SetLastOpenedFile(last);
        EXPECT_EQ(m_frame->SelectFileStartFolder(), folder) << last;
    }
    wxString path;
    // A cancelled dialog returns an empty path and leaves the last opened file as the loop set it.
    wxTEST_DIALOG(path = m_frame->SelectFile(), wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));
    EXPECT_EQ(path, "");
    EXPECT_EQ(app_settings->GetLastOpenedFile(), "plain.csv");
    // The same cancel through the toolbar's open tool adds no page.
    wxTEST_DIALOG(Command(ID_TOOL_OPEN_FILE), wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));
    EXPECT_EQ(Notebook()->GetPageCount(), 1u);
}

TEST_F(FrameCommands, DataFolderChoiceRebuildsTheTree)
{
    wxString before = app_settings->GetWorkspace();
    // Cancelling the folder dialog keeps the workspace unchanged.
    wxTEST_DIALOG(Command(ID_OPEN_DATA_FOLDER), wxExpectDismissableModal<wxDirDialog>(wxID_CANCEL));
    EXPECT_EQ(app_settings->GetWorkspace(), before);

    wxString folder = TempFolder("chosen");
    m_frame->UseDataFolder(folder);
    EXPECT_EQ(app_settings->GetWorkspace(), folder);
    // The tree pane's caption shows the full chosen path, and the root item shows the folder's
    // name.
    EXPECT_EQ(m_frame->GetAuiManager().GetPane("TreeView").caption, folder);
    TreeView* tree = m_frame->GetTree();
    EXPECT_NE(tree->GetItemText(tree->GetRootItem()).Find("chosen"), wxNOT_FOUND);
}

TEST_F(FrameCommands, TreePaneClosesAndComesBackOnLayerOne)
{
    wxAuiPaneInfo& pane = m_frame->GetAuiManager().GetPane("TreeView");
    // The close event the manager sends when the pane's close button is pressed; its handler
    // prints a line, caught here from stdout.
    wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
    close.SetManager(&m_frame->GetAuiManager());
    close.SetPane(&pane);
    testing::internal::CaptureStdout();
    m_frame->GetAuiManager().ProcessEvent(close);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OnPaneClose\n");
    // The test then hides the pane itself and relays out, leaving it closed as after a real click.
    pane.Hide();
    m_frame->GetAuiManager().Update();

    Command(ID_VIEW_WORKSPACE);
    EXPECT_TRUE(pane.IsShown());
    EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_LEFT);
    // The pane returns docked left on layer 1, whatever position the layout gives it within that
    // layer.
    EXPECT_EQ(pane.dock_layer, 1);  // the position is renumbered by the layout
}

TEST_F(FrameCommands, AboutBoxAndWebPages)
{
    wxTEST_DIALOG(Command(wxID_ABOUT),
                  ExpectMessage("About QuorChart", "QuorChart\nA charting application for the "
                                                   "Quor V Device.\n\n4.2.234 (2014-03-21)"));
    // Each web command launches one URL through the recording launcher, so the order in m_browsed
    // matches these three calls.
    Command(ID_KORVU_WEB);
    Command(ID_ONLINE_HELP);
    Command(ID_REGISTRATION);
    ASSERT_EQ(m_browsed.size(), 3u);
    EXPECT_TRUE(m_browsed[0].StartsWith("http://"));
    EXPECT_TRUE(m_browsed[1].StartsWith("http://"));
    EXPECT_TRUE(m_browsed[1].EndsWith("/help/quorchart/"));
    EXPECT_TRUE(m_browsed[2].StartsWith("http://"));
    EXPECT_TRUE(m_browsed[2].EndsWith("/registration"));
}

TEST_F(FrameCommands, UpdateFirmwareRunsTheWizard)
{
    // The wizard's window id is 6066.
    struct ExpectWizard : wxExpectModalBase<FirmwareWizard, ExpectWizard>
    {
        // Checks the wizard's window id, then cancels it.
        int OnInvoked(FirmwareWizard* wizard) const override
        {
            EXPECT_EQ(wizard->GetId(), 6066);
            return wxID_CANCEL;
        }
    };
    wxTEST_DIALOG(Command(ID_UPDATE_FIRMWARE), ExpectWizard());
    // Lets the first run's cleanup finish before the command runs the wizard a second time.
    PumpEvents();
    // A second run starts from a fresh device selection on the same object.
    wxTEST_DIALOG(Command(ID_UPDATE_FIRMWARE),
                  wxExpectDismissableModal<FirmwareWizard>(wxID_CANCEL));
}

TEST_F(FrameCommands, CheckForUpdatesShowsTheVersionCheck)
{
    // The exchange itself runs as the dialog is initialised, after this
    // look at it; a local server keeps it short.
    LocalHttpServer server(200, "4.2.234\n\n\n");
    WebAddresses::SetUpdateServerForTesting("127.0.0.1", server.Port());
    struct ExpectVersionCheck : wxExpectModalBase<CheckVersion, ExpectVersionCheck>
    {
        int OnInvoked(CheckVersion* dialog) const override
        {
            EXPECT_EQ(dialog->GetId(), 10000);
            EXPECT_EQ(dialog->GetTitle(), "Version Check");
            EXPECT_EQ(dialog->GetParent(), nullptr);
            EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
            // Any closing id ends the modal; the dialog's checks above are all that is needed
            // here.
            return wxID_CLOSE;
        }
    };
    wxTEST_DIALOG(Command(ID_CHECK_UPDATES), ExpectVersionCheck());
    WebAddresses::SetUpdateServerForTesting(wxEmptyString, 0);
}
