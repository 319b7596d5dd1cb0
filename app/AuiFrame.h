#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>

class DeviceRelatedUI;
class wxHtmlWindow;
class wxTreeCtrl;

// The main window: menus, toolbar, status bar, the data-folder tree on the
// left and the notebook of the start page and the chart pages in the centre.
class AuiFrame : public wxFrame
{
public:
    AuiFrame(wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
    ~AuiFrame() override;

    // Copies the selected chart page's view switches into the View menu and
    // the toolbar; does nothing when the selected page is not a chart.
    void SyncChartControls();

    wxAuiManager& GetAuiManager() { return m_mgr; }
    wxAuiNotebook* GetNotebook() const { return m_notebook; }
    wxTreeCtrl* GetTree() const { return m_tree; }
    wxHtmlWindow* GetStartPage() const { return m_startPage; }

private:
    void Init();
    void CreateMenus();
    void CreateToolbar();
    void OpenLogWindow(wxWindow* parent);
    wxTreeCtrl* CreateTreeView();
    wxAuiNotebook* CreateNotebook();
    wxHtmlWindow* CreateStartPage(wxWindow* parent);

    wxAuiManager m_mgr;
    wxAuiNotebook* m_notebook = nullptr;
    long m_notebookStyle = 0;
    wxTreeCtrl* m_tree = nullptr;
    wxHtmlWindow* m_startPage = nullptr;
    DeviceRelatedUI* m_deviceUI = nullptr;
};
