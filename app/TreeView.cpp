/*
 * Shows the workspace folder as a tree that is read from disk lazily. Each item carries its path
 * in an AppTreeItemData. Expanding a folder item lists its sub-folders, then its data files, from
 * that path. Collapsing it deletes those children together with their data. Before an item is
 * listed, HasListableContent decides whether it shows an expand button at all.
 */
#include "TreeView.h"

#include "AppSettings.h"
#include "ProcessGlobals.h"

#include <wx/artprov.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <memory>

namespace
{
// Opens a folder for listing. An unset, removed or unreadable data folder
// just lists nothing: the toolkit would otherwise assert on an empty name
// and put an error box in front of the user for a missing one.
bool OpenFolder(wxDir& dir, const wxString& folder)
{
    // The checks come first because the toolkit would complain otherwise; wxLogNull silences the
    // toolkit's log only while Open runs.
    if (folder.empty() || !wxDir::Exists(folder))
        return false;
    wxLogNull quiet;
    return dir.Open(folder);
}

// The names of the entries of one kind (wxDIR_FILES or wxDIR_DIRS, hidden
// ones left out), sorted by character code, upper case before lower case.
wxArrayString ListNames(const wxString& folder, int kind)
{
    wxArrayString names;
    wxDir dir;
    if (!OpenFolder(dir, folder))
        return names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, kind); more; more = dir.GetNext(&name))
        names.Add(name);
    names.Sort();
    return names;
}

bool HasListableContent(const wxString& folder, const wxString& filePattern)
{
    wxDir dir;
    // With an empty pattern any file counts. A folder holding neither a matching file nor a
    // sub-folder gets no button.
    return OpenFolder(dir, folder) && (dir.HasFiles(filePattern) || dir.HasSubDirs());
}
}

wxBEGIN_EVENT_TABLE(TreeView, wxTreeCtrl)
    EVT_TREE_SEL_CHANGED(wxID_ANY, TreeView::OnSelChanged)
    EVT_TREE_ITEM_EXPANDING(wxID_ANY, TreeView::OnItemExpanding)
    EVT_TREE_ITEM_COLLAPSED(wxID_ANY, TreeView::OnItemCollapsed)
wxEND_EVENT_TABLE()

TreeView::TreeView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxTreeCtrl(parent, id, pos, size, style, wxDefaultValidator, "treeCtrl")
{
    const wxSize iconSize(16, 16);
    auto* images = new wxImageList(iconSize.x, iconSize.y, true);
    // The order of these two Add calls must match ImageFolder = 0 and ImageFile = 1.
    // AssignImageList hands the list to the control, which deletes it.
    images->Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, iconSize));
    images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, iconSize));
    AssignImageList(images);
}

wxString TreeView::RootLabel(const wxString& workspace)
{
    // Example: "/data/work" gives "work"; "/data/work/" has an empty last component, so the whole
    // text is shown.
    const wxString last = wxFileName(workspace).GetFullName();
    return last.empty() ? workspace : last;
}

wxTreeItemId TreeView::AddRootItem(const wxString& workspace)
{
    return AddRoot(RootLabel(workspace), ImageFolder, ImageFolder, new AppTreeItemData(workspace));
}

TreeView* TreeView::AddWorkspaceRoot()
{
    // app_settings must be set before the tree is built.
    const wxString workspace = app_settings->GetWorkspace();
    const wxTreeItemId root = AddRootItem(workspace);
    // At start-up any file counts, so the root may show a button that
    // expands to nothing; the rebuild is stricter.
    if (HasListableContent(workspace, wxEmptyString))
        SetItemHasChildren(root, true);
    return this;
}

void TreeView::Rebuild()
{
    // The root's direct children have their data taken and deleted before every item is removed.
    CollapseAll();
    const wxTreeItemId oldRoot = GetRootItem();
    if (oldRoot.IsOk())
        DropChildren(oldRoot);
    DeleteAllItems();

    const wxString workspace = app_settings->GetWorkspace();
    // The data-file extension, such as ".csv", becomes the pattern "*.csv".
    const wxString pattern = wxString::Format("*%s", app_settings->GetDataFileExtension());
    const wxTreeItemId root = AddRootItem(workspace);
    if (HasListableContent(workspace, pattern))
        SetItemHasChildren(root, true);
    // Expanding the root sends the expanding event, so OnItemExpanding lists it; a root without a
    // button does not expand.
    Expand(root);
}

void TreeView::DropChildren(const wxTreeItemId& item)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk();
         child = GetNextChild(item, cookie))
    {
        // Taken back from the control and dropped; the item keeps none.
        const std::unique_ptr<wxTreeItemData> data(GetItemData(child));
        // The control must not delete the data a second time, so the item is cleared before the
        // unique_ptr deletes it.
        SetItemData(child, nullptr);
    }
}

void TreeView::OnSelChanged(wxTreeEvent&)
{
}

void TreeView::OnItemExpanding(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    const auto* data = dynamic_cast<AppTreeItemData*>(GetItemData(item));
    const wxString extension = app_settings->GetDataFileExtension();
    const wxString pattern = wxString::Format("*%s", extension);
    // Items without path data, and folders removed since they were listed, get no children.
    if (!data)
        return;
    const wxString path = data->GetPath();
    if (!wxFileName::DirExists(path))
        return;
    // This changes the working directory of the whole process to the expanded folder.
    wxSetWorkingDirectory(path);

    for (const wxString& name : ListNames(path, wxDIR_DIRS))
    {
        if (name.StartsWith("."))
            continue;
        // The path is read as a folder, so the result ends with a separator. Example: "/w/" with
        // "a" gives "/w/a/".
        wxFileName folder(path, wxEmptyString);
        folder.AppendDir(name);
        const wxString folderPath = folder.GetFullPath();
        const wxTreeItemId child =
            AppendItem(item, name, ImageFolder, ImageFolder, new AppTreeItemData(folderPath));
        // The folder is looked into one level ahead so that only a folder with something to list
        // gets a button.
        if (HasListableContent(folderPath, pattern))
            SetItemHasChildren(child, true);
    }

    for (const wxString& name : ListNames(path, wxDIR_FILES))
    {
        // EndsWith compares case-sensitively: "x.CSV" is skipped when the extension is ".csv".
        if (name.StartsWith(".") || !name.EndsWith(extension))
            continue;
        wxFileName file(path, wxEmptyString);
        file.SetFullName(name);
        AppendItem(item, name, ImageFile, ImageFile, new AppTreeItemData(file.GetFullPath()));
    }
}

void TreeView::OnItemCollapsed(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    const auto* data = dynamic_cast<AppTreeItemData*>(GetItemData(item));
    if (!data)
        return;
    DropChildren(item);
    DeleteChildren(item);

    wxDir dir;
    // Here any file restores the button; a folder holding only sub-folders does not get it back.
    if (OpenFolder(dir, data->GetPath()) && dir.HasFiles("*"))
        SetItemHasChildren(item, true);
}
