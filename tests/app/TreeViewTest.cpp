/*
 * Each test builds a real TreeView over a fresh folder tree under the test home, then reads its
 * labels, item paths and images. Mkdir and Touch lay out folders and files relative to m_base, and
 * MakeTree then points app_settings' workspace at a folder and builds the tree. Tests expand,
 * collapse, rebuild or activate items and compare the result with what is on disk. Tree events
 * propagate to the frame, whose handlers record activated paths and count selection changes.
 * Listing folders changes the working directory, so TearDown restores it before deleting the tree
 * of files.
 */
#include "AppSettings.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "TreeView.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/log.h>

#include <vector>

namespace
{
// The fixture owns the host frame, the temporary folder and the settings store; m_tree stays null
// until MakeTree is called.
class TreeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_settings.Open("QuorChartTreeTest");
        m_savedCwd = wxGetCwd();
        // The static counter gives each test in the process its own folder, so the third test uses
        // "<home>/tree3" and files left by earlier tests never show up.
        static int counter = 0;
        m_base = wxString::FromUTF8(TestEnv::Home()) + wxString::Format("/tree%d", ++counter);
        // An empty relative path creates m_base itself.
        Mkdir("");
        m_frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(400, 500));
        // Tree events are command events, so they bubble from the tree up to this frame. The
        // handler reads m_tree, which MakeTree sets before any item can be activated.
        m_frame->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& event) {
            const auto* data = dynamic_cast<AppTreeItemData*>(m_tree->GetItemData(event.GetItem()));
            // "(no data)" stands for an item that carries no AppTreeItemData, so it shows up in
            // comparisons and causes no crash.
            m_activated.push_back(data ? data->GetPath() : wxString("(no data)"));
        });
        m_frame->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) { ++m_selectionsSeen; });
        m_frame->Show();
    }

    void TearDown() override
    {
        m_frame->Destroy();
        PumpEvents();
        // The working directory must be restored before Rmdir, because listing a folder leaves the
        // process inside m_base.
        wxSetWorkingDirectory(m_savedCwd);
        wxFileName::Rmdir(m_base, wxPATH_RMDIR_RECURSIVE);
    }

    // The tree as the main frame builds it, over the given data folder.
    TreeView* MakeTree(const wxString& workspace)
    {
        // The root is taken from the workspace setting, so it must be set before the tree is
        // built.
        app_settings->SetWorkspace(workspace);
        m_tree = new TreeView(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(240, 350),
                              wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxNO_BORDER);
        // AddWorkspaceRoot returns the tree itself, so callers can ignore the return value and use
        // m_tree.
        return m_tree->AddWorkspaceRoot();
    }

    void Mkdir(const wxString& relative) const
    {
        // wxPATH_MKDIR_FULL creates missing parents, so "nested/deeper" makes both folders in one
        // call.
        wxFileName::Mkdir(m_base + "/" + relative, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }

    void Touch(const wxString& relative) const
    {
        wxFFile file(m_base + "/" + relative, "w");
        file.Write("Test\n");
    }

    // The direct children of parent in display order. The result is empty for a collapsed or
    // unlisted folder.
    std::vector<wxString> Labels(const wxTreeItemId& parent) const
    {
        std::vector<wxString> labels;
        wxTreeItemIdValue cookie;
        for (auto child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
             child = m_tree->GetNextChild(parent, cookie))
            labels.push_back(m_tree->GetItemText(child));
        return labels;
    }

    // The first child whose text matches exactly, or an invalid id if none does; callers either
    // assert IsOk or pass it straight on.
    wxTreeItemId Child(const wxTreeItemId& parent, const wxString& label) const
    {
        wxTreeItemIdValue cookie;
        for (auto child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
             child = m_tree->GetNextChild(parent, cookie))
            if (m_tree->GetItemText(child) == label)
                return child;
        return wxTreeItemId();
    }

    wxString PathOf(const wxTreeItemId& item) const
    {
        const auto* data = dynamic_cast<AppTreeItemData*>(m_tree->GetItemData(item));
        return data ? data->GetPath() : wxString("(no data)");
    }

    wxString m_base;
    TestSettingsStore m_settings;
    wxString m_savedCwd;
    wxFrame* m_frame = nullptr;
    TreeView* m_tree = nullptr;
    std::vector<wxString> m_activated;
    int m_selectionsSeen = 0;
};

using Names = std::vector<wxString>;

// Both spellings of the data folder must give the same kind of root: collapsed, with an expand
// button but no listed children, and an image list of two icons.
TEST_F(TreeViewTest, RootIsTheDataFolderCollapsed)
{
    Touch("a.csv");
    for (const wxString& workspace : {m_base, m_base + "/"})
    {
        SCOPED_TRACE(workspace);
        TreeView* tree = MakeTree(workspace);
        EXPECT_EQ(tree, m_tree);
        EXPECT_EQ(tree->GetName(), "treeCtrl");
        const wxTreeItemId root = tree->GetRootItem();
        ASSERT_TRUE(root.IsOk());
        // A path ending with a separator has no last component: the whole text shows.
        EXPECT_EQ(tree->GetItemText(root),
                  workspace.EndsWith("/") ? workspace : wxFileName(m_base).GetFullName());
        // The path is stored exactly as given, trailing slash included.
        EXPECT_EQ(PathOf(root), workspace);
        EXPECT_EQ(tree->GetItemImage(root), TreeView::ImageFolder);
        EXPECT_EQ(tree->GetItemImage(root, wxTreeItemIcon_Selected), TreeView::ImageFolder);
        EXPECT_TRUE(tree->ItemHasChildren(root));
        EXPECT_FALSE(tree->IsExpanded(root));
        // The expand button is there before any child exists, so listing waits until the first
        // expand.
        EXPECT_EQ(tree->GetChildrenCount(root), 0u);
        ASSERT_NE(tree->GetImageList(), nullptr);
        EXPECT_EQ(tree->GetImageList()->GetImageCount(), 2);
        tree->Destroy();
    }
}

// Only names ending in lowercase ".csv" are listed, and names starting with "." are dropped, which
// also removes the ".git" folder. Folders come first, then files, each sorted by character code,
// so "Sub2" comes before "sub" ('S' is 0x53 and 's' is 0x73).
TEST_F(TreeViewTest, FoldersFirstThenDataFilesSortedByCharacterCode)
{
    for (const char* name : {"b.csv", "A.csv", "a.csv", "X.CSV", "x.txt", "x.csv.bak", "x.csv",
                             ".hidden.csv"})
        Touch(name);
    for (const char* folder : {"sub", "Sub2", ".git"})
        Mkdir(folder);
    Touch("sub/inner.csv");
    MakeTree(m_base);
    const wxTreeItemId root = m_tree->GetRootItem();
    m_tree->Expand(root);

    EXPECT_EQ(Labels(root), (Names{"Sub2", "sub", "A.csv", "a.csv", "b.csv", "x.csv"}));
    const wxTreeItemId sub = Child(root, "sub");
    const wxTreeItemId file = Child(root, "a.csv");
    // Folder paths end with "/" and file paths do not.
    EXPECT_EQ(PathOf(sub), m_base + "/sub/");
    EXPECT_EQ(PathOf(file), m_base + "/a.csv");
    EXPECT_EQ(m_tree->GetItemImage(sub), TreeView::ImageFolder);
    EXPECT_EQ(m_tree->GetItemImage(file), TreeView::ImageFile);
    EXPECT_EQ(m_tree->GetItemImage(file, wxTreeItemIcon_Selected), TreeView::ImageFile);
    // Listing a folder makes it the working directory, and it stays so.
    EXPECT_EQ(wxGetCwd(), m_base);

    // Expanding a sub-folder lists it below its own item, by its own path.
    m_tree->Expand(sub);
    EXPECT_EQ(Labels(sub), (Names{"inner.csv"}));
    EXPECT_EQ(PathOf(Child(sub, "inner.csv")), m_base + "/sub/inner.csv");
    // The working directory follows the most recently listed folder.
    EXPECT_EQ(wxGetCwd(), m_base + "/sub");
}

// A folder gets an expand button if it holds a sub-folder or any .csv file, hidden ones included.
// A folder holding only text files, or nothing at all, gets none.
TEST_F(TreeViewTest, ExpandButtonsFollowWhatAFolderHolds)
{
    Mkdir("textonly");
    Touch("textonly/readme.txt");
    Mkdir("hiddenonly");
    Touch("hiddenonly/.hidden.csv");
    Mkdir("nested/deeper");
    Mkdir("data");
    Touch("data/t.csv");
    Mkdir("empty");
    MakeTree(m_base);
    const wxTreeItemId root = m_tree->GetRootItem();
    m_tree->Expand(root);

    EXPECT_FALSE(m_tree->ItemHasChildren(Child(root, "textonly")));
    EXPECT_FALSE(m_tree->ItemHasChildren(Child(root, "empty")));
    EXPECT_TRUE(m_tree->ItemHasChildren(Child(root, "nested")));
    EXPECT_TRUE(m_tree->ItemHasChildren(Child(root, "data")));
    // The has-children test counts hidden files, the listing does not.
    const wxTreeItemId hidden = Child(root, "hiddenonly");
    EXPECT_TRUE(m_tree->ItemHasChildren(hidden));
    m_tree->Expand(hidden);
    EXPECT_TRUE(Labels(hidden).empty());
}

// The first build gives the root a button for any file at all. Expanding it then lists nothing,
// and Rebuild applies the stricter test, leaving the root alone with a count of 1.
TEST_F(TreeViewTest, StartUpCountsAnyFileRebuildOnlyDataFiles)
{
    Touch("notes.txt");
    MakeTree(m_base);
    wxTreeItemId root = m_tree->GetRootItem();
    EXPECT_TRUE(m_tree->ItemHasChildren(root));
    m_tree->Expand(root);
    EXPECT_TRUE(Labels(root).empty());

    m_tree->Rebuild();
    root = m_tree->GetRootItem();
    EXPECT_FALSE(m_tree->ItemHasChildren(root));
    EXPECT_EQ(m_tree->GetCount(), 1u);
}

// Collapsing deletes the children but keeps the button, so the next expand lists the disk again
// and picks up changes made in between.
TEST_F(TreeViewTest, CollapsingForgetsExpandingListsAgain)
{
    Mkdir("sub");
    Touch("sub/one.csv");
    MakeTree(m_base);
    const wxTreeItemId root = m_tree->GetRootItem();
    m_tree->Expand(root);
    const wxTreeItemId sub = Child(root, "sub");
    m_tree->Expand(sub);
    EXPECT_EQ(Labels(sub), (Names{"one.csv"}));

    m_tree->Collapse(sub);
    EXPECT_TRUE(Labels(sub).empty());
    EXPECT_TRUE(m_tree->ItemHasChildren(sub));

    Touch("sub/two.csv");
    wxRemoveFile(m_base + "/sub/one.csv");
    m_tree->Expand(sub);
    EXPECT_EQ(Labels(sub), (Names{"two.csv"}));

    // A folder that vanished from disk expands to nothing.
    m_tree->Collapse(sub);
    // The item stays in the tree after its folder is gone, and expanding it yields no children.
    wxFileName::Rmdir(m_base + "/sub", wxPATH_RMDIR_RECURSIVE);
    m_tree->Expand(sub);
    EXPECT_TRUE(Labels(sub).empty());
}

// Rebuild replaces the whole tree with the current workspace and expands its root.
TEST_F(TreeViewTest, RebuildShowsTheCurrentDataFolderExpanded)
{
    Touch("old.csv");
    Mkdir("other/inner");
    Touch("other/new.csv");
    MakeTree(m_base);
    m_tree->Expand(m_tree->GetRootItem());
    EXPECT_EQ(Labels(m_tree->GetRootItem()), (Names{"other", "old.csv"}));

    app_settings->SetWorkspace(m_base + "/other");
    m_tree->Rebuild();
    const wxTreeItemId root = m_tree->GetRootItem();
    EXPECT_EQ(m_tree->GetItemText(root), "other");
    EXPECT_EQ(PathOf(root), m_base + "/other");
    EXPECT_TRUE(m_tree->IsExpanded(root));
    EXPECT_EQ(Labels(root), (Names{"inner", "new.csv"}));
    // Three items: the root "other", plus "inner" and "new.csv".
    EXPECT_EQ(m_tree->GetCount(), 3u);

    // An unreadable data folder gives a bare root.
    app_settings->SetWorkspace(m_base + "/missing");
    {
        // wxLogNull silences the error that listing a missing folder logs, for as long as this
        // scope lasts.
        wxLogNull quiet;
        m_tree->Rebuild();
    }
    EXPECT_EQ(m_tree->GetCount(), 1u);
    EXPECT_FALSE(m_tree->ItemHasChildren(m_tree->GetRootItem()));
}

// Pressing Enter sends each activated item's path to the frame. Selection changes never reach it,
// and activation leaves the root's listing as it was.
TEST_F(TreeViewTest, ActivationReachesTheParentSelectionDoesNot)
{
    Mkdir("sub");
    Touch("run1.csv");
    MakeTree(m_base);
    const wxTreeItemId root = m_tree->GetRootItem();
    m_tree->Expand(root);
    // Events still pending from building and expanding are handled before the loop, so they cannot
    // be taken for effects of the key presses.
    PumpEvents();

    for (const char* label : {"run1.csv", "sub"})
    {
        const wxTreeItemId item = Child(root, label);
        ASSERT_TRUE(item.IsOk());
        // Focus and selection are set the way a user would set them before the key event is
        // delivered.
        m_tree->SetFocus();
        m_tree->SelectItem(item);
        EXPECT_EQ(m_tree->GetSelection(), item);

        // Enter on the selected item, as the user presses it.
        wxKeyEvent enter(wxEVT_CHAR);
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(m_tree);
        m_tree->GetEventHandler()->ProcessEvent(enter);
        PumpEvents();
    }
    // The folder's activation path keeps its trailing slash.
    EXPECT_EQ(m_activated, (std::vector<wxString>{m_base + "/run1.csv", m_base + "/sub/"}));
    EXPECT_EQ(m_selectionsSeen, 0);
    EXPECT_EQ(Labels(root), (Names{"sub", "run1.csv"}));
}
}
