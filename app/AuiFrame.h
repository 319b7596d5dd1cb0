#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <memory>

class AuiFrame;
class ChartWin;
class DeviceRelatedUI;
class FirmwareWizard;
class wxGenericProgressDialog;
class HtmlWindow;
class TreeView;
class wxLogWindow;
class wxTreeEvent;

// The main frame, set by QuorApp::OnInit; null again once the frame is gone.
extern AuiFrame* main_frame;
// The debug log window while the main frame has one open (debug level not
// 0), else null.
extern wxLogWindow* log_window;

// The main window: menus, toolbar, status bar, the data-folder tree on the
// left and the notebook of the start page and the chart pages in the centre.
// Chart commands go to the selected notebook page when it is a chart.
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

    // Rebuilds the tree from the data folder and shows the folder as the
    // tree pane's caption (also after an upload).
    void RefreshWorkspaceTree();

    // The work of the file and folder commands once a path is chosen, apart
    // from the dialogs that choose it.
    void OpenDataFile(const wxString& path);
    bool OpenTreeFile(const wxString& path);
    void UseDataFolder(const wxString& folder);
    // Where the open-file dialog starts: the folder of the last opened file,
    // else the data folder.
    wxString SelectFileStartFolder() const;
    // Asks for a data file; empty when cancelled. Remembers an accepted one.
    wxString SelectFile();

    // The selected page when it is a chart page, else null.
    ChartWin* GetSelectedChart() const;

    wxAuiManager& GetAuiManager() { return m_mgr; }
    wxAuiNotebook* GetNotebook() const { return m_notebook; }
    TreeView* GetTree() const { return m_tree; }
    HtmlWindow* GetStartPage() const { return m_startPage; }

private:
    void Init();
    void CreateMenus();
    void CreateToolbar();
    void OpenLogWindow(wxWindow* parent);
    TreeView* CreateTreeView();
    wxAuiNotebook* CreateNotebook();
    HtmlWindow* CreateStartPage(wxWindow* parent);
    // The device operations object, made on first use; a later use starts
    // from a fresh device selection.
    DeviceRelatedUI* GetDeviceUI();
    // The records of a boot loader still being written, else 0.
    int BootLoaderRecordsLeft() const;
    // After an update whose wizard has gone while its boot loader is still
    // being written: the status bar says so until the boot loader ends, and
    // a boot loader that the link cuts short is told in a box.
    void WatchBootLoader(FirmwareWizard* wizard);
    void StopWatchingBootLoader();
    // The frame's close waits for the boot loader's last record in a
    // progress dialog, and the frame then closes itself.
    void FinishBootLoaderBeforeClosing();
    void UpdateFinishingDialog(int recordsLeft);
    void ShowBootLoaderStatus(int recordsLeft);
    // True once for a boot loader of a watched update that was cut short.
    bool TakeCutShortBootLoader();
    // The box, owned by the frame, and the status bar until the next command.
    void TellCutShortBootLoader();
    // Selects the page that shows the data file at `path` (the same file,
    // however the path is written); false when there is none.
    bool SelectPageShowing(const wxString& path);
    // A chart page, not yet in the notebook; hidden until it is added when
    // so asked.
    ChartWin* NewChartPage(bool hidden);
    // Adds the page selected, captioned with the file name of `path`, and
    // notes on it the file it shows.
    void AddChartPage(ChartWin* chart, const wxString& path);
    void DeletePage(size_t index);
    // Runs a chart command on the selected page; nothing when that page is
    // not a chart.
    void ForwardToChart(void (ChartWin::*command)());
    // Sets the chart's view switch to the event's checked state, and the
    // switch's menu item and tool with it.
    void ToggleSwitch(wxCommandEvent& event, bool ChartWin::*flag);

    void OnOpenDataFile(wxCommandEvent& event);
    void OnOpenDataFolder(wxCommandEvent& event);
    void OnSaveImage(wxCommandEvent& event);
    void OnCloseChart(wxCommandEvent& event);
    void OnCloseAllCharts(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnCopyToClipboard(wxCommandEvent& event);
    void OnShowWorkspace(wxCommandEvent& event);
    void OnShowStartPage(wxCommandEvent& event);
    void OnToggleHistogram(wxCommandEvent& event);
    void OnToggleGrid(wxCommandEvent& event);
    void OnToggleGaussian(wxCommandEvent& event);
    void OnToggleSmooth(wxCommandEvent& event);
    void OnToggleGates(wxCommandEvent& event);
    void OnUpdateFirmware(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);
    void OnRegistrationPage(wxCommandEvent& event);
    void OnOnlineHelp(wxCommandEvent& event);
    void OnVisitWebsite(wxCommandEvent& event);
    void OnTreeItemActivated(wxTreeEvent& event);
    void OnZoomInY(wxCommandEvent& event);
    void OnZoomOutY(wxCommandEvent& event);
    void OnZoomInX(wxCommandEvent& event);
    void OnZoomOutX(wxCommandEvent& event);
    void OnResetZoom(wxCommandEvent& event);
    void OnConnectBluetooth(wxCommandEvent& event);
    void OnPageChanged(wxAuiNotebookEvent& event);
    void OnAllowNotebookDnD(wxAuiNotebookEvent& event);
    void OnPageClose(wxAuiNotebookEvent& event);
    void OnNotebookPageClosed(wxAuiNotebookEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnAnyCommand(wxCommandEvent& event);
    void OnBootLoaderWatch(wxTimerEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnPaneClose(wxAuiManagerEvent& event);
    // Passed on to the toolkit's own handling.
    void OnWindowCreate(wxWindowCreateEvent& event) { event.Skip(); }
    void OnEraseBackground(wxEraseEvent& event) { event.Skip(); }
    void OnSize(wxSizeEvent& event) { event.Skip(); }

    wxAuiManager m_mgr;
    wxAuiNotebook* m_notebook = nullptr;
    long m_notebookStyle = 0;
    TreeView* m_tree = nullptr;
    HtmlWindow* m_startPage = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_deviceUI;
    std::unique_ptr<wxLogWindow> m_logWindow;

    // A boot loader being written after its wizard has gone, or one that a
    // close waits for: watched while this runs.
    wxTimer m_bootLoaderWatch;
    wxWeakRef<FirmwareWizard> m_updateWizard;   // its transfer may still start one
    bool m_statusShowsBootLoader = false;
    bool m_statusShowsCutShort = false;
    bool m_reportingBootLoader = false;   // its box is up
    // Shown while a close waits for the boot loader; a child of the frame.
    wxGenericProgressDialog* m_finishingDialog = nullptr;
    int m_finishingRange = 0;

    wxDECLARE_EVENT_TABLE();
};
