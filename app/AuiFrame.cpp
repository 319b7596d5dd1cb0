#include "AuiFrame.h"

#include "AppSettings.h"
#include "BootLoaderWrite.h"
#include "ChartWin.h"
#include "DeviceProtocol.h"
#include "DeviceRelatedUI.h"
#include "ExternalQuit.h"
#include "FirmwareIds.h"
#include "FirmwareSender.h"
#include "FirmwareWizard.h"
#include "CheckVersion.h"
#include "CommandIds.h"
#include "DebugLog.h"
#include "ProcessGlobals.h"
#include "ProgramVersion.h"
#include "Resources.h"
#include "StartPage.h"
#include "HtmlWindow.h"
#include "TreeView.h"
#include "WebAddresses.h"
#include "quor_defs.h"

#include <wx/artprov.h>
#include <wx/clntdata.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "QuorIcon.xpm"

AuiFrame* main_frame = nullptr;
wxLogWindow* log_window = nullptr;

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

// The toolbar, left to right; an id of 0 is a separator. Label and tooltip
// are looked up in the translation catalogue when the tool is added.
const ToolSpec Tools[] = {
    {ID_KORVU_WEB, wxTRANSLATE("Korvu"), wxTRANSLATE("Visit Korvu Website"),
     "Korvu_Logo.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_TOOL_OPEN_FILE, wxTRANSLATE("Open File"), wxTRANSLATE("Open Data File"),
     "OpenFile.png", wxITEM_NORMAL},
    {ID_TOOL_SAVE_IMAGE, wxTRANSLATE("Save Image"), wxTRANSLATE("Save Image"),
     "SaveGraph.png", wxITEM_NORMAL},
    {ID_TOOL_PRINT, wxTRANSLATE("Print Image"), wxTRANSLATE("Print Image"),
     "PrintGraph.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_ZOOM_IN_Y, wxTRANSLATE("Zoom In Y axis"), wxTRANSLATE("Zoom In Y"),
     "ZoomUp.png", wxITEM_NORMAL},
    {ID_ZOOM_OUT_Y, wxTRANSLATE("Zoom Out Y axis"), wxTRANSLATE("Zoom Out Y"),
     "ZoomDown.png", wxITEM_NORMAL},
    {ID_ZOOM_IN_X, wxTRANSLATE("Zoom In X axis"), wxTRANSLATE("Zoom In X"),
     "ZoomUpX.png", wxITEM_NORMAL},
    {ID_ZOOM_OUT_X, wxTRANSLATE("Zoom Out X axis"), wxTRANSLATE("Zoom Out X"),
     "ZoomDownX.png", wxITEM_NORMAL},
    {ID_ZOOM_RESET, wxTRANSLATE("Reset"), wxTRANSLATE("Reset"), "ReCalc.png", wxITEM_NORMAL},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_TOGGLE_GRID, wxTRANSLATE("Toggle Grid"), wxTRANSLATE("Toggle Grid"),
     "Grid.png", wxITEM_CHECK},
    {ID_TOGGLE_HISTOGRAM, wxTRANSLATE("Toggle Histogram"), wxTRANSLATE("Toggle Histogram"),
     "Histogram.png", wxITEM_CHECK},
    {ID_TOGGLE_SMOOTH, wxTRANSLATE("Toggle Smooth"), wxTRANSLATE("Toggle Smooth"),
     "Smooth.png", wxITEM_CHECK},
    {ID_TOGGLE_CURVE_FIT, wxTRANSLATE("Toggle Curve Fit"), wxTRANSLATE("Toggle Curve Fit"),
     "CurveFit.png", wxITEM_CHECK},
    {ID_TOGGLE_GATING, wxTRANSLATE("Toggle Manual Gating"), wxTRANSLATE("Toggle Gating"),
     "Gating.png", wxITEM_CHECK},
    {0, nullptr, nullptr, nullptr, wxITEM_SEPARATOR},
    {ID_BLUETOOTH, wxTRANSLATE("Bluetooth"), wxTRANSLATE("Connect with Bluetooth"),
     "BlueTooth.png", wxITEM_NORMAL},
};

// A chart's view switch and the View menu item and toolbar tool that mirror
// it; the two are always set together.
struct ViewSwitch
{
    bool ChartWin::*flag;
    int menuId;
    int toolId;
};

const ViewSwitch ViewSwitches[] = {
    {&ChartWin::m_showHistogram, ID_SHOW_HISTOGRAM, ID_TOGGLE_HISTOGRAM},
    {&ChartWin::m_showGrid, ID_SHOW_GRID, ID_TOGGLE_GRID},
    {&ChartWin::m_showGaussian, ID_SHOW_GAUSSIAN, ID_TOGGLE_CURVE_FIT},
    {&ChartWin::m_showSmooth, ID_SHOW_SMOOTH, ID_TOGGLE_SMOOTH},
    {&ChartWin::m_showGates, ID_SHOW_GATES, ID_TOGGLE_GATING},
};

// The one text every path of a file gives: absolute, without "." and "..",
// symbolic links resolved as far as the path exists. Where that fails (a
// folder that cannot be searched), the path made absolute without them.
wxString SameFileKey(const wxString& path)
{
    std::error_code error;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(std::string(path.fn_str()), error);
    if (!error && real.is_absolute())
        return wxString(real.c_str(), *wxConvFileName);
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

// Every tab of the notebook shows this bitmap.
wxBitmap TabBitmap()
{
    return wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16));
}
}

wxBEGIN_EVENT_TABLE(AuiFrame, wxFrame)
    EVT_WINDOW_CREATE(AuiFrame::OnWindowCreate)
    EVT_ERASE_BACKGROUND(AuiFrame::OnEraseBackground)
    EVT_SIZE(AuiFrame::OnSize)
    EVT_MENU(ID_OPEN_DATA_FILE, AuiFrame::OnOpenDataFile)
    EVT_MENU(ID_TOOL_OPEN_FILE, AuiFrame::OnOpenDataFile)
    EVT_MENU(ID_OPEN_DATA_FOLDER, AuiFrame::OnOpenDataFolder)
    EVT_MENU(ID_SAVE_IMAGE, AuiFrame::OnSaveImage)
    EVT_MENU(ID_TOOL_SAVE_IMAGE, AuiFrame::OnSaveImage)
    EVT_MENU(ID_CLOSE_CHART, AuiFrame::OnCloseChart)
    EVT_MENU(ID_CLOSE_ALL_CHARTS, AuiFrame::OnCloseAllCharts)
    EVT_MENU(ID_PRINT, AuiFrame::OnPrint)
    EVT_MENU(ID_TOOL_PRINT, AuiFrame::OnPrint)
    EVT_MENU(ID_COPY_TO_CLIPBOARD, AuiFrame::OnCopyToClipboard)
    EVT_MENU(ID_VIEW_WORKSPACE, AuiFrame::OnShowWorkspace)
    EVT_MENU(ID_VIEW_START_PAGE, AuiFrame::OnShowStartPage)
    EVT_MENU(ID_SHOW_HISTOGRAM, AuiFrame::OnToggleHistogram)
    EVT_MENU(ID_TOGGLE_HISTOGRAM, AuiFrame::OnToggleHistogram)
    EVT_MENU(ID_SHOW_GRID, AuiFrame::OnToggleGrid)
    EVT_MENU(ID_TOGGLE_GRID, AuiFrame::OnToggleGrid)
    EVT_MENU(ID_SHOW_GAUSSIAN, AuiFrame::OnToggleGaussian)
    EVT_MENU(ID_TOGGLE_CURVE_FIT, AuiFrame::OnToggleGaussian)
    EVT_MENU(ID_SHOW_SMOOTH, AuiFrame::OnToggleSmooth)
    EVT_MENU(ID_TOGGLE_SMOOTH, AuiFrame::OnToggleSmooth)
    EVT_MENU(ID_SHOW_GATES, AuiFrame::OnToggleGates)
    EVT_MENU(ID_TOGGLE_GATING, AuiFrame::OnToggleGates)
    EVT_MENU(ID_UPDATE_FIRMWARE, AuiFrame::OnUpdateFirmware)
    EVT_MENU(ID_CHECK_UPDATES, AuiFrame::OnCheckForUpdates)
    EVT_MENU(ID_REGISTRATION, AuiFrame::OnRegistrationPage)
    EVT_MENU(ID_ONLINE_HELP, AuiFrame::OnOnlineHelp)
    EVT_TREE_ITEM_ACTIVATED(wxID_ANY, AuiFrame::OnTreeItemActivated)
    EVT_MENU(ID_KORVU_WEB, AuiFrame::OnVisitWebsite)
    EVT_MENU(ID_ZOOM_IN_Y, AuiFrame::OnZoomInY)
    EVT_MENU(ID_ZOOM_OUT_Y, AuiFrame::OnZoomOutY)
    EVT_MENU(ID_ZOOM_IN_X, AuiFrame::OnZoomInX)
    EVT_MENU(ID_ZOOM_OUT_X, AuiFrame::OnZoomOutX)
    EVT_MENU(ID_ZOOM_RESET, AuiFrame::OnResetZoom)
    EVT_MENU(ID_BLUETOOTH, AuiFrame::OnConnectBluetooth)
    EVT_AUINOTEBOOK_PAGE_CHANGED(wxID_ANY, AuiFrame::OnPageChanged)
    EVT_AUINOTEBOOK_ALLOW_DND(wxID_ANY, AuiFrame::OnAllowNotebookDnD)
    EVT_AUINOTEBOOK_PAGE_CLOSE(wxID_ANY, AuiFrame::OnPageClose)
    EVT_AUINOTEBOOK_PAGE_CLOSED(wxID_ANY, AuiFrame::OnNotebookPageClosed)
    EVT_MENU(wxID_EXIT, AuiFrame::OnExit)
    EVT_CLOSE(AuiFrame::OnClose)
    EVT_MENU(wxID_ABOUT, AuiFrame::OnAbout)
    EVT_AUI_PANE_CLOSE(AuiFrame::OnPaneClose)
wxEND_EVENT_TABLE()

AuiFrame::AuiFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style), m_mgr(nullptr, wxAUI_MGR_DEFAULT),
      m_bootLoaderWatch(*this, *this, FirmwareSender::RECORD_TRIES), m_bootLoaderTicks(this)
{
    Init();
    Bind(wxEVT_TIMER, &AuiFrame::OnBootLoaderWatch, this, m_bootLoaderTicks.GetId());
    Bind(wxEVT_MENU, &AuiFrame::OnAnyCommand, this);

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
    log_window = nullptr;
    m_logWindow.reset();
    m_deviceUI.reset();  // ends the device worker thread
    if (main_frame == this)
        main_frame = nullptr;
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
        toolbar->AddTool(tool.id, wxGetTranslation(tool.label), image, image, tool.kind,
                         wxGetTranslation(tool.shortHelp), "");
    }
    toolbar->Realize();
    SetToolBar(toolbar);
}

TreeView* AuiFrame::CreateTreeView()
{
    auto* tree = new TreeView(this, wxID_ANY, wxPoint(0, 0), wxSize(240, 350),
                              wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxNO_BORDER);
    m_tree = tree->AddWorkspaceRoot();
    return m_tree;
}

wxAuiNotebook* AuiFrame::CreateNotebook()
{
    wxSize client = GetClientSize();
    m_notebook = new wxAuiNotebook(this, wxID_ANY, wxPoint(client.x, client.y), wxSize(430, 200),
                                   m_notebookStyle);
    m_notebook->Freeze();
    m_notebook->AddPage(CreateStartPage(m_notebook), _("Welcome to QuorChart"), true, TabBitmap());
    m_notebook->Thaw();
    return m_notebook;
}

HtmlWindow* AuiFrame::CreateStartPage(wxWindow* parent)
{
    m_startPage = StartPage::Create(parent ? parent : this);
    return m_startPage;
}

ChartWin* AuiFrame::GetSelectedChart() const
{
    if (!m_notebook)
        return nullptr;
    int selection = m_notebook->GetSelection();
    if (selection < 0)
        return nullptr;
    wxWindow* page = m_notebook->GetPage(static_cast<size_t>(selection));
    if (!page || !page->IsKindOf(wxCLASSINFO(ChartWin)))
        return nullptr;
    return static_cast<ChartWin*>(page);
}

void AuiFrame::ForwardToChart(void (ChartWin::*command)())
{
    if (ChartWin* chart = GetSelectedChart())
        (chart->*command)();
}

void AuiFrame::SyncChartControls()
{
    ChartWin* chart = GetSelectedChart();
    if (!chart)
        return;
    for (const ViewSwitch& view : ViewSwitches)
    {
        GetMenuBar()->Check(view.menuId, chart->*view.flag);
        GetToolBar()->ToggleTool(view.toolId, chart->*view.flag);
    }
}

// ---- Opening files and folders ------------------------------------------

wxString AuiFrame::SelectFileStartFolder() const
{
    wxString last = app_settings->GetLastOpenedFile();
    if (last.empty())
        return app_settings->GetWorkspace();
    size_t cut = last.find_last_of("/\\");
    wxString folder = cut == wxString::npos ? wxString() : last.Left(cut + 1);
    wxLogDebug("Last Folder used: %s", folder);
    return folder;
}

wxString AuiFrame::SelectFile()
{
    wxFileDialog dialog(this, _("Open Quor data file"), SelectFileStartFolder(), "",
                        _("Quor data files (*.txt;*.csv)|*.txt;*.csv"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxString path;
    if (dialog.ShowModal() == wxID_OK)
    {
        path = dialog.GetPath();
        app_settings->SetLastOpenedFile(path);
    }
    wxLogDebug("Open File: %s", path);
    return path;
}

bool AuiFrame::SelectPageShowing(const wxString& path)
{
    // Captions are only file names: a file of the same name from another
    // folder is another test and must not select this page.
    const wxString file = SameFileKey(path);
    for (size_t i = 0; i < m_notebook->GetPageCount(); ++i)
    {
        auto* shown = dynamic_cast<wxStringClientData*>(m_notebook->GetPage(i)->GetClientObject());
        if (shown && shown->GetData() == file)
        {
            m_notebook->SetSelection(i);
            return true;
        }
    }
    return false;
}

ChartWin* AuiFrame::NewChartPage(bool hidden)
{
    auto* chart = new ChartWin;
    // A window is shown when it is made unless it is hidden before.
    if (hidden)
        chart->Hide();
    chart->Create(m_notebook, wxID_ANY, wxDefaultPosition, wxSize(600, 400), wxBORDER_SIMPLE);
    return chart;
}

void AuiFrame::AddChartPage(ChartWin* chart, const wxString& path)
{
    // The page keeps the file it shows (and deletes it with itself).
    chart->SetClientObject(new wxStringClientData(SameFileKey(path)));
    // Added selected, so the View controls take its switches and its test
    // becomes the analysis state.
    m_notebook->AddPage(chart, wxFileName(path).GetFullName(), true, TabBitmap());
}

void AuiFrame::OpenDataFile(const wxString& path)
{
    if (SelectPageShowing(path))
        return;
    ChartWin* chart = NewChartPage(false);
    // The page comes before the read: a file that cannot be read keeps it,
    // showing what the chart keeps of a failed read.
    AddChartPage(chart, path);
    chart->LoadData(path);
    chart->Refresh(true);
}

bool AuiFrame::OpenTreeFile(const wxString& path)
{
    wxLogDebug("Selected item: '%s'\n", path);
    if (!wxFileName::FileExists(path))
        return false;
    if (SelectPageShowing(path))
        return true;
    // The read comes before the page: a file that cannot be read gets none,
    // and nothing of it shows while the reader's box is up.
    ChartWin* chart = NewChartPage(true);
    if (!chart->LoadData(path))
    {
        chart->Destroy();
        // The failed read reset the analysis state; the chart that stays
        // selected must be analysed on its own axis again.
        if (ChartWin* selected = GetSelectedChart())
            selected->SetGlobals();
        return false;
    }
    AddChartPage(chart, path);
    chart->Refresh(true);
    return true;
}

void AuiFrame::OnOpenDataFile(wxCommandEvent&)
{
    wxString path = SelectFile();
    if (!path.empty())
        OpenDataFile(path);
}

void AuiFrame::OnTreeItemActivated(wxTreeEvent& event)
{
    auto* tree = dynamic_cast<wxTreeCtrl*>(event.GetEventObject());
    if (!tree)
        return;
    auto* data = dynamic_cast<AppTreeItemData*>(tree->GetItemData(event.GetItem()));
    if (!data)
        return;
    OpenTreeFile(data->GetPath());
}

void AuiFrame::UseDataFolder(const wxString& folder)
{
    if (folder.empty())
        return;
    app_settings->SetWorkspace(folder);
    RefreshWorkspaceTree();
}

void AuiFrame::OnOpenDataFolder(wxCommandEvent&)
{
    UseDataFolder(wxDirSelector(_("Choose a data folder..."), app_settings->GetWorkspace(),
                                wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition,
                                nullptr));
}

void AuiFrame::RefreshWorkspaceTree()
{
    m_tree->Rebuild();
    m_mgr.GetPane("TreeView").Caption(app_settings->GetWorkspace());
    m_mgr.Update();
}

// ---- Chart commands ------------------------------------------------------

void AuiFrame::OnSaveImage(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::SaveBitmapToFile);
    // Also without a chart.
    app_settings->Flush();
}

void AuiFrame::OnPrint(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::Print);
}

void AuiFrame::OnCopyToClipboard(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::CopyToClipboard);
}

void AuiFrame::OnZoomInY(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::ZoomInY);
}

void AuiFrame::OnZoomOutY(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::ZoomOutY);
}

void AuiFrame::OnZoomInX(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::ZoomInX);
}

void AuiFrame::OnZoomOutX(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::ZoomOutX);
}

void AuiFrame::OnResetZoom(wxCommandEvent&)
{
    ForwardToChart(&ChartWin::ResetZoom);
}

void AuiFrame::ToggleSwitch(wxCommandEvent& event, bool ChartWin::*flag)
{
    ChartWin* chart = GetSelectedChart();
    if (!chart)
        return;
    // The new state is that of the item or tool that was clicked; its twin
    // follows, as the controls show the chart's switches.
    chart->*flag = event.IsChecked();
    SyncChartControls();
    chart->Refresh(false);
}

void AuiFrame::OnToggleHistogram(wxCommandEvent& event)
{
    ToggleSwitch(event, &ChartWin::m_showHistogram);
}

void AuiFrame::OnToggleGrid(wxCommandEvent& event)
{
    ToggleSwitch(event, &ChartWin::m_showGrid);
}

void AuiFrame::OnToggleGaussian(wxCommandEvent& event)
{
    ToggleSwitch(event, &ChartWin::m_showGaussian);
}

void AuiFrame::OnToggleSmooth(wxCommandEvent& event)
{
    ToggleSwitch(event, &ChartWin::m_showSmooth);
}

void AuiFrame::OnToggleGates(wxCommandEvent& event)
{
    ToggleSwitch(event, &ChartWin::m_showGates);
}

// ---- Notebook pages ------------------------------------------------------

void AuiFrame::OnPageChanged(wxAuiNotebookEvent&)
{
    ChartWin* chart = GetSelectedChart();
    if (!chart)
    {
        GetMenuBar()->Enable(ID_COPY_TO_CLIPBOARD, false);
        return;
    }
    SyncChartControls();
    GetMenuBar()->Enable(ID_COPY_TO_CLIPBOARD, true);
    chart->SetGlobals();
}

void AuiFrame::DeletePage(size_t index)
{
    if (m_notebook->GetPage(index) == m_startPage)
    {
        m_startPage = nullptr;
        GetMenuBar()->Enable(ID_VIEW_START_PAGE, true);
    }
    m_notebook->DeletePage(index);
}

void AuiFrame::OnCloseChart(wxCommandEvent&)
{
    int selection = m_notebook->GetSelection();
    if (selection >= 0)
        DeletePage(static_cast<size_t>(selection));
}

void AuiFrame::OnCloseAllCharts(wxCommandEvent&)
{
    for (size_t i = m_notebook->GetPageCount(); i > 0; --i)
        DeletePage(i - 1);
}

void AuiFrame::OnShowStartPage(wxCommandEvent&)
{
    if (m_startPage)
        return;
    m_notebook->Freeze();
    m_notebook->InsertPage(0, CreateStartPage(m_notebook), _("Welcome to Quor V"), true,
                           TabBitmap());
    m_notebook->Thaw();
    m_mgr.Update();
}

void AuiFrame::OnPageClose(wxAuiNotebookEvent& event)
{
    auto* notebook = dynamic_cast<wxAuiNotebook*>(event.GetEventObject());
    int selection = event.GetSelection();
    if (!notebook || selection < 0)
        return;
    wxWindow* page = notebook->GetPage(static_cast<size_t>(selection));
    if (page && page->IsKindOf(wxCLASSINFO(wxHtmlWindow)))
    {
        wxMessageBox(_("Click 'View/Start Page' to view this page again."), _("Start Page"), wxOK,
                     this);
        m_startPage = nullptr;
        GetMenuBar()->Enable(ID_VIEW_START_PAGE, true);
    }
}

void AuiFrame::OnNotebookPageClosed(wxAuiNotebookEvent& event)
{
    int selection = m_notebook->GetSelection();
    int count = static_cast<int>(m_notebook->GetPageCount());
    wxASSERT_MSG(selection < count,
                 wxString::Format("Invalid selection %d, only %d pages left", selection, count));
    event.Skip();
}

void AuiFrame::OnAllowNotebookDnD(wxAuiNotebookEvent& event)
{
    event.Allow();
}

// ---- Panes, dialogs, web pages --------------------------------------------

void AuiFrame::OnShowWorkspace(wxCommandEvent&)
{
    m_mgr.GetPane("TreeView").Left().Layer(1).Position(1).Show();
    m_mgr.Update();
}

void AuiFrame::OnPaneClose(wxAuiManagerEvent&)
{
    std::fputs("OnPaneClose\n", stdout);
}

void AuiFrame::OnCheckForUpdates(wxCommandEvent&)
{
    // Its defaults are the version check as the frame shows it: id, title,
    // size and style.
    CheckVersion dialog(nullptr);
    dialog.ShowModal();
}

void AuiFrame::OnVisitWebsite(wxCommandEvent&)
{
    HtmlWindow::OpenInBrowser(WebAddresses::WebsiteUrl());
}

void AuiFrame::OnOnlineHelp(wxCommandEvent&)
{
    HtmlWindow::OpenInBrowser(WebAddresses::OnlineHelpUrl());
}

void AuiFrame::OnRegistrationPage(wxCommandEvent&)
{
    HtmlWindow::OpenInBrowser(WebAddresses::RegistrationUrl());
}

void AuiFrame::OnAbout(wxCommandEvent&)
{
    wxMessageBox(wxString::Format(_("QuorChart\nA charting application for the Quor V Device.\n"
                                    "\n%s (%s)"),
                                  ProgramVersion::Text, ProgramVersion::Date),
                 _("About QuorChart"), wxOK, this);
}

void AuiFrame::OnExit(wxCommandEvent&)
{
    Close(true);
}

void AuiFrame::OnClose(wxCloseEvent& event)
{
    // A second Quit while the first one waits, or while the box that ends
    // the wait is up.
    if (!m_bootLoaderWatch.MayClose())
    {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    // A boot loader that the link cut short is told before the program ends.
    m_bootLoaderWatch.TellCutShortBeforeClose();
    // An instrument left with half a boot loader could not take any later
    // update: while one is being written the frame stays, also for File >
    // Exit's close that cannot be vetoed, and goes by itself once the boot
    // loader's last record is answered or the link has failed. Otherwise
    // none begins from now on, and the device worker ends at once.
    if (!m_deviceUI || m_deviceUI->PrepareToClose())
    {
        event.Skip();
        return;
    }
    if (event.CanVeto())
        event.Veto();
    m_bootLoaderWatch.WaitBeforeClosing(m_endingSignal != 0);
}

void AuiFrame::OnAnyCommand(wxCommandEvent& event)
{
    // The news of how a watched boot loader ended stays until the user goes
    // on.
    m_bootLoaderWatch.CommandGiven();
    event.Skip();
}

void AuiFrame::EndFromOutside(int signal)
{
    const wxString name = ExternalQuit::SignalName(signal);
    if (m_endingSignal != 0)
    {
        Say(wxString::Format(_("QuorChart: %s again: the boot loader is still being finished (records left: %d)."),
                             name, RecordsLeft()));
        return;
    }
    // Asked before the close: it ends the update's transfer.
    const bool updating = MayBegin();
    if (!m_deviceUI || m_deviceUI->PrepareToClose())
    {
        if (updating)
            Say(wxString::Format(_("QuorChart: %s: %s The program ends."), name, UpdateNotFinishedText()));
        KeepSettings();
        ExternalQuit::EndBySignal(signal);
    }
    m_endingSignal = signal;
    Say(wxString::Format(_("QuorChart: %s: the rest of the firmware update is cancelled; the boot loader being "
                           "written to the instrument is finished first, so that the instrument can still be "
                           "updated (records left: %d)."),
                         name, RecordsLeft()));
    // As Quit: a close that waits, in the finishing dialog, without boxes.
    m_bootLoaderWatch.WaitBeforeClosing(true);
}

void AuiFrame::EndWithoutDisplay()
{
    // No window may be touched any more, the debug log window neither: the
    // debug log keeps only its file.
    log_file_only = true;
    wxLog::EnableLogging(false);
    const bool updating = MayBegin();
    if (!m_deviceUI || m_deviceUI->PrepareToClose())
    {
        Say(wxString(_("QuorChart: the connection to the display was lost; no boot loader is being written.")) +
            (updating ? " " + UpdateNotFinishedText() : wxString()) + " " + _("The program ends."));
        KeepSettings();
        ExternalQuit::EndWithStatus(1);
    }
    Say(wxString::Format(_("QuorChart: the connection to the display was lost; the boot loader being written to "
                           "the instrument is finished first, so that the instrument can still be updated (records "
                           "left: %d)."),
                         RecordsLeft()));
    int shownLeft = RecordsLeft();
    int shownTries = 0;
    // The sender's tries bound the wait: the boot loader ends whole or cut
    // short, and none begins after it.
    while (!m_deviceUI->PrepareToClose())
    {
        wxMilliSleep(BootLoaderWatch::TICK_MS);
        const int left = RecordsLeft();
        const int tries = FailedTries();
        if (tries != shownTries && tries > 0)
            Say(wxString::Format(_("QuorChart: the instrument does not answer: trying again (%d of %d tries "
                                   "failed)."),
                                 tries, FirmwareSender::RECORD_TRIES));
        else if (left > 0 && left <= shownLeft - 100)
            Say(wxString::Format(_("QuorChart: records left: %d"), left));
        else
            continue;
        shownLeft = left;
        shownTries = tries;
    }
    Say(wxString::Format(_("QuorChart: the connection to the display was lost; %s. %s The program ends."),
                         BootLoaderWatch::EndingWords(m_deviceUI->GetBootLoader().TakeCutShort()),
                         UpdateNotFinishedText()));
    KeepSettings();
    ExternalQuit::EndWithStatus(1);
}

wxString AuiFrame::UpdateNotFinishedText()
{
    return _("The firmware update was not finished: the instrument must be updated again before it is used.");
}

void AuiFrame::KeepSettings()
{
    // File > Quit writes them as the program ends; a signal or a lost
    // display ends it without that step. A failure is said on standard
    // error, the one place left to say it.
    if (app_settings)
        app_settings->Flush();
}

void AuiFrame::Say(const wxString& text)
{
    std::fprintf(stderr, "%s\n", static_cast<const char*>(text.mb_str()));
    log_it("%s", static_cast<const char*>(text.utf8_str()));
}

int AuiFrame::RecordsLeft() const
{
    return m_deviceUI ? m_deviceUI->GetBootLoader().RecordsLeft() : 0;
}

int AuiFrame::FailedTries() const
{
    return m_deviceUI ? m_deviceUI->GetBootLoader().FailedTries() : 0;
}

BootLoaderWrite::Ending AuiFrame::TakeCutShort()
{
    return m_deviceUI ? m_deviceUI->GetBootLoader().TakeCutShort() : BootLoaderWrite::Ending::Whole;
}

bool AuiFrame::MayBegin() const
{
    return m_deviceUI && m_deviceUI->IsUpdatePending();
}

bool AuiFrame::WrittenWhole() const
{
    return m_deviceUI && m_deviceUI->GetBootLoader().WrittenWhole();
}

void AuiFrame::ShowStatus(const wxString& text)
{
    SetStatusText(text);
}

void AuiFrame::OpenFinishing(const wxString& text, int range)
{
    m_finishingDialog = new wxProgressDialog(_("Quitting QuorChart"), text, range, this, wxPD_APP_MODAL);
}

void AuiFrame::UpdateFinishing(int done, const wxString& text)
{
    if (!m_finishingDialog)
        return;
    const bool linesChanged = text.Freq('\n') != m_finishingDialog->GetMessage().Freq('\n');
    m_finishingDialog->Update(done, text);
    // The dialog widens for a longer text by itself, but does not grow a
    // line higher.
    if (linesChanged)
        m_finishingDialog->Fit();
}

void AuiFrame::CloseFinishing()
{
    if (m_finishingDialog)
        m_finishingDialog->Destroy();
    m_finishingDialog = nullptr;
}

void AuiFrame::ShowBox(const wxString& text, const wxString& title, bool error)
{
    wxMessageBox(text, title, wxOK | (error ? wxICON_ERROR : wxICON_INFORMATION), this);
}

void AuiFrame::StartTicks(int ms)
{
    m_bootLoaderTicks.Start(ms);
}

void AuiFrame::StopTicks()
{
    m_bootLoaderTicks.Stop();
}

void AuiFrame::CloseNow(BootLoaderWrite::Ending ending)
{
    if (m_endingSignal == 0)
    {
        Close(true);
        return;
    }
    // The rest of the update was cancelled at the signal.
    Say(wxString::Format(_("QuorChart: %s: %s. %s The program ends."), ExternalQuit::SignalName(m_endingSignal),
                         BootLoaderWatch::EndingWords(ending), UpdateNotFinishedText()));
    // Nothing of the update goes on, and what the user set is kept.
    if (m_deviceUI)
        m_deviceUI->PrepareToClose();
    KeepSettings();
    ExternalQuit::EndBySignal(m_endingSignal);
}

void AuiFrame::OnBootLoaderWatch(wxTimerEvent&)
{
    m_bootLoaderWatch.Tick();
}

DeviceRelatedUI* AuiFrame::GetDeviceUI()
{
    if (!m_deviceUI)
        m_deviceUI = std::make_unique<DeviceRelatedUI>(this);
    else
        m_deviceUI->ResetSelection();
    return m_deviceUI.get();
}

bool AuiFrame::RefusedWhileUpdatePending(const wxString& text, const wxString& title)
{
    if (!MayBegin())
        return false;
    wxMessageBox(text, title, wxOK | wxICON_INFORMATION, this);
    return true;
}

void AuiFrame::OnConnectBluetooth(wxCommandEvent&)
{
    // The instrument of a cancelled update still takes its boot loader and
    // then waits in its flash writer: nothing else may reach it meanwhile.
    if (RefusedWhileUpdatePending(_("The instrument is still being written by the firmware update that was "
                                    "cancelled: its boot loader must be written whole.\nPlease wait until it has "
                                    "finished: the instrument must then be updated again before it is used."),
                                  _("Connect with Bluetooth")))
        return;
    DeviceRelatedUI* device = GetDeviceUI();
    if (!device->SelectDevice(false, false))
        return;
    if (!device->ConnectToSelectedDevice(false))
        return;
    device->FetchAllFiles();
    device->Disconnect();
    device->ResetSelection();
}

void AuiFrame::OnUpdateFirmware(wxCommandEvent&)
{
    // The instrument is written by one update at a time; a cancelled one
    // still writes its boot loader to the end.
    if (RefusedWhileUpdatePending(_("The instrument is still being written by the firmware update that was "
                                    "cancelled: its boot loader must be written whole.\nPlease wait until it has "
                                    "finished, then start the update again."),
                                  _("Update Firmware")))
        return;
    auto* wizard = new FirmwareWizard(GetDeviceUI(), nullptr, ID_FIRMWARE_WIZARD, wxDefaultPosition);
    wizard->Run();
    // A Cancel confirmed during the boot loader ends the wizard while the
    // boot loader is still written in full.
    if (wizard->IsTransferOpen())
        m_bootLoaderWatch.Watch();
    // The wizard stays until the worker's last notice of a transfer has come.
    wizard->Destroy();
}

void AuiFrame::OpenLogWindow(wxWindow* parent)
{
    m_logWindow = std::make_unique<wxLogWindow>(parent, _("QuorChart Debug Log"), true, true);
    log_window = m_logWindow.get();
    wxFrame* logFrame = log_window->GetFrame();
    logFrame->SetMinSize(wxSize(800, 800));
    logFrame->Move(0, 0);
    wxLog::SetLogLevel(wxLOG_Trace);
    wxLog::SetVerbose(true);
    wxLog::SetTimestamp("[%H:%M:%S]  ");
    get_log_file();
    wxLogDebug("Version: %s (%s);  Debug level is %d", ProgramVersion::Text, ProgramVersion::Date,
               debug_level);
    DeviceProtocol::LogParameters();
}
