#include "AuiFrame.h"

#include "AppSettings.h"
#include "CommandIds.h"
#include "DebugLog.h"
#include "ProcessGlobals.h"
#include "ProgramVersion.h"
#include "Resources.h"
#include "quor_defs.h"

#include <wx/artprov.h>
#include <wx/html/htmlwin.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "QuorIcon.xpm"

namespace
{
struct ToolSpec
{
    int id;
    const char* label;
    const char* shortHelp;
    const char* image;
    wxItemKind kind;
};

// The toolbar, left to right; an id of 0 is a separator.
const ToolSpec Tools[] = {
    {ID_KORVU_WEB, "Korvu", "Visit Korvu Website", "Korvu_Logo.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_TOOL_OPEN_FILE, "Open File", "Open Data File", "OpenFile.png", wxITEM_NORMAL},
    {ID_TOOL_SAVE_IMAGE, "Save Image", "Save Image", "SaveGraph.png", wxITEM_NORMAL},
    {ID_TOOL_PRINT, "Print Image", "Print Image", "PrintGraph.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_ZOOM_IN_Y, "Zoom In Y axis", "Zoom In Y", "ZoomUp.png", wxITEM_NORMAL},
    {ID_ZOOM_OUT_Y, "Zoom Out Y axis", "Zoom Out Y", "ZoomDown.png", wxITEM_NORMAL},
    {ID_ZOOM_IN_X, "Zoom In X axis", "Zoom In X", "ZoomUpX.png", wxITEM_NORMAL},
    {ID_ZOOM_OUT_X, "Zoom Out X axis", "Zoom Out X", "ZoomDownX.png", wxITEM_NORMAL},
    {ID_ZOOM_RESET, "Reset", "Reset", "ReCalc.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_TOGGLE_GRID, "Toggle Grid", "Toggle Grid", "Grid.png", wxITEM_CHECK},
    {ID_TOGGLE_HISTOGRAM, "Toggle Histogram", "Toggle Histogram", "Histogram.png", wxITEM_CHECK},
    {ID_TOGGLE_SMOOTH, "Toggle Smooth", "Toggle Smooth", "Smooth.png", wxITEM_CHECK},
    {ID_TOGGLE_CURVE_FIT, "Toggle Curve Fit", "Toggle Curve Fit", "CurveFit.png", wxITEM_CHECK},
    {ID_TOGGLE_GATING, "Toggle Manual Gating", "Toggle Gating", "Gating.png", wxITEM_CHECK},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_BLUETOOTH, "Bluetooth", "Connect with Bluetooth", "BlueTooth.png", wxITEM_NORMAL},
};
}

AuiFrame::AuiFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style), m_mgr(nullptr, wxAUI_MGR_DEFAULT)
{
    m_deviceUI = nullptr;
    Init();

    SetIcon(wxIcon(quor_icon_xpm));

    m_mgr.SetManagedWindow(this);
    m_notebookStyle = wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_TAB_EXTERNAL_MOVE | wxNO_BORDER;

    CreateMenus();
    CreateStatusBar();
    GetStatusBar()->SetStatusText(_("Ready"));
    SetMinSize(wxSize(600, 500));
    CreateToolbar();

    m_mgr.AddPane(CreateTreeView(), wxAuiPaneInfo()
                                         .Name("TreeView")
                                         .Caption(app_settings ? app_settings->GetWorkspace() : "")
                                         .Left()
                                         .Layer(0)
                                         .Row(0)
                                         .Position(0)
                                         .CloseButton(true));
    m_mgr.AddPane(CreateNotebook(),
                  wxAuiPaneInfo().Name("notebook_content").CenterPane().PaneBorder(false));
    m_mgr.GetPane("TreeView").Show();
    m_mgr.GetPane("notebook_content").Show();
    m_mgr.Update();

    SyncChartControls();

    if (debug_level != 0)
        OpenLogWindow(parent);
}

AuiFrame::~AuiFrame()
{
    m_mgr.UnInit();
    if (log_window)
        delete log_window;
}

void AuiFrame::Init()
{
    m_startPage = nullptr;
    InitTipParams();
}

void AuiFrame::CreateMenus()
{
    auto* fileMenu = new wxMenu;
    fileMenu->Append(ID_OPEN_DATA_FILE, _("Open Data File"));
    fileMenu->Append(ID_OPEN_DATA_FOLDER, _("Open Data Folder"));
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_CLOSE_CHART, _("Close"));
    fileMenu->Append(ID_CLOSE_ALL_CHARTS, _("Close All"));
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_SAVE_IMAGE, _("Save Image"));
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_PRINT, _("Print"));
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "");

    auto* editMenu = new wxMenu;
    editMenu->Append(ID_COPY_TO_CLIPBOARD, _("Copy To Clipboard"));

    auto* viewMenu = new wxMenu;
    viewMenu->Append(ID_VIEW_START_PAGE, _("Start Page"));
    viewMenu->Enable(ID_VIEW_START_PAGE, false);
    viewMenu->Append(ID_VIEW_WORKSPACE, _("Workspace"));
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(ID_SHOW_HISTOGRAM, _("Show Histogram"));
    viewMenu->Check(ID_SHOW_HISTOGRAM, true);
    viewMenu->AppendCheckItem(ID_SHOW_GRID, _("Show Grid"));
    viewMenu->Check(ID_SHOW_GRID, true);
    viewMenu->AppendCheckItem(ID_SHOW_GAUSSIAN, _("Show Gaussian"));
    viewMenu->AppendCheckItem(ID_SHOW_SMOOTH, _("Smooth Curve"));
    viewMenu->AppendCheckItem(ID_SHOW_GATES, _("Show Gates"));

    auto* toolsMenu = new wxMenu;
    toolsMenu->Append(ID_UPDATE_FIRMWARE, _("Update Firmware"));
    toolsMenu->Append(ID_CHECK_UPDATES, _("Check for Updates"));
    toolsMenu->Append(ID_REGISTRATION, _("Registration page..."));

    auto* helpMenu = new wxMenu;
    helpMenu->Append(ID_ONLINE_HELP, _("Online Help..."));
    helpMenu->Append(wxID_ABOUT, "");

    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, _("&File"));
    menuBar->Append(editMenu, _("&Edit"));
    menuBar->Append(viewMenu, _("&View"));
    menuBar->Append(toolsMenu, _("&Tools"));
    menuBar->Append(helpMenu, _("&Help"));
    SetMenuBar(menuBar);
}

void AuiFrame::CreateToolbar()
{
    wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL, ID_TOOLBAR);
    for (const ToolSpec& tool : Tools)
    {
        if (tool.kind == wxITEM_SEPARATOR)
        {
            toolbar->AddSeparator();
            continue;
        }
        wxBitmap image = GetBitmapResource(tool.image);
        toolbar->AddTool(tool.id, tool.label, image, image, tool.kind, tool.shortHelp, "");
    }
    toolbar->Realize();
    SetToolBar(toolbar);
}

wxTreeCtrl* AuiFrame::CreateTreeView()
{
    // Stand-in until the data-folder tree arrives: the workspace root alone.
    m_tree = new wxTreeCtrl(this, wxID_ANY, wxPoint(0, 0), wxSize(240, 350),
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxNO_BORDER);
    m_tree->AddRoot(app_settings ? app_settings->GetWorkspace() : wxString());
    return m_tree;
}

wxAuiNotebook* AuiFrame::CreateNotebook()
{
    wxSize client = GetClientSize();
    m_notebook = new wxAuiNotebook(this, wxID_ANY, wxPoint(client.x, client.y), wxSize(430, 200),
                                   m_notebookStyle);
    m_notebook->Freeze();
    wxBitmap pageBitmap = wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16));
    m_notebook->AddPage(CreateStartPage(m_notebook), _("Welcome to QuorChart"), true, pageBitmap);
    m_notebook->Thaw();
    return m_notebook;
}

wxHtmlWindow* AuiFrame::CreateStartPage(wxWindow* parent)
{
    // Stand-in until the start page arrives.
    m_startPage = new wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
    m_startPage->SetPage(wxString::Format("<html><body><h2>QuorChart %s</h2></body></html>",
                                          ProgramVersion::Text));
    return m_startPage;
}

void AuiFrame::SyncChartControls()
{
    // Chart pages arrive with the chart window; until then no page is a chart.
}

void AuiFrame::OpenLogWindow(wxWindow* parent)
{
    log_window = new wxLogWindow(parent, _("QuorChart Debug Log"), true, true);
    wxFrame* logFrame = log_window->GetFrame();
    logFrame->SetMinSize(wxSize(800, 800));
    logFrame->Move(0, 0);
    wxLog::SetLogLevel(wxLOG_Trace);
    wxLog::SetVerbose(true);
    wxLog::SetTimestamp("[%H:%M:%S]  ");
    get_log_file();
    wxLogDebug("Version: %s (%s);  Debug level is %d", ProgramVersion::Text, ProgramVersion::Date,
               debug_level);
}
