#pragma once

#include <wx/treectrl.h>

// The path of one item of the data-folder tree: a folder (ending with the
// path separator, except the root, which holds "Workspace" as stored) or a
// data file. The main frame reads it when an item is activated.
class AppTreeItemData : public wxTreeItemData
{
public:
    explicit AppTreeItemData(const wxString& path) : m_path(path) {}
    wxString GetPath() const { return m_path; }

private:
    wxString m_path;
};

// The data folder ("Workspace") as a tree: the folder itself as the root,
// sub-folders first, then the ".csv" files. A folder is listed from disk when
// it is expanded and forgotten when it is collapsed. Activating an item is
// left to the parent window.
class TreeView : public wxTreeCtrl
{
public:
    TreeView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Adds the root, collapsed; returns this tree view.
    TreeView* AddWorkspaceRoot();

    // Throws every item away and builds the root again from the current
    // "Workspace", expanded.
    void Rebuild();

    enum Image
    {
        ImageFolder = 0,
        ImageFile = 1
    };

private:
    // The label of the root: the folder's last component, or the whole text
    // when that is empty.
    static wxString RootLabel(const wxString& workspace);
    wxTreeItemId AddRootItem(const wxString& workspace);
    void DropChildren(const wxTreeItemId& item);

    void OnSelChanged(wxTreeEvent& event);
    void OnItemExpanding(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);

    wxDECLARE_EVENT_TABLE();
};
