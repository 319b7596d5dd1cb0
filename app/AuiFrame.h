#pragma once

#include "BootLoaderWatch.h"
#include "OpenModalDialogs.h"

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>

class AuiFrame;
class ChartWin;
class DeviceRelatedUI;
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
class AuiFrame : public wxFrame, private BootLoaderWatch::Source, private BootLoaderWatch::Host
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

    // The program is asked from outside to end (a signal, taken on the GUI
    // thread). With no boot loader being written it ends at once by that
    // signal; otherwise as Quit does: the rest of the update is cancelled,
    // the close waits for the boot loader, and the program then ends by the
    // signal. Standard error and the debug log say what happens, and that an
    // update it ended was not finished; the settings are kept.
    void EndFromOutside(int signal);
    // The display has gone: no window can be used any more. Waits for a
    // boot loader being written (bounded by the sender's tries), says on
    // standard error and in the debug log why and how it ended, and ends
    // the process with status 1. Does not return.
    [[noreturn]] void EndWithoutDisplay();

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
    // BootLoaderWatch::Source: the boot loader of the device operations;
    // none before they exist.
    int RecordsLeft() const override;
    int FailedTries() const override;
    BootLoaderWrite::Ending TakeCutShort() override;
    bool MayBegin() const override;
    bool WrittenWhole() const override;
    // BootLoaderWatch::Host.
    void ShowStatus(const wxString& text) override;
    void OpenFinishing(const wxString& text, int range) override;
    void UpdateFinishing(int done, const wxString& text) override;
    void CloseFinishing() override;
    void ShowBox(const wxString& text, const wxString& title, bool error) override;
    bool BoxOpen() const override { return m_openDialogs.Any(); }
    void StartTicks(int ms) override;
    void StopTicks() override;
    void CloseNow(BootLoaderWrite::Ending ending) override;
    // While an update (a cancelled one) still writes the instrument, a box
    // owned by the frame says why the command cannot run: true then.
    bool RefusedWhileUpdatePending(const wxString& text, const wxString& title);
    // A line on standard error and in the debug log.
    static void Say(const wxString& text);
    // That an update the program's end cut off must be done again.
    static wxString UpdateNotFinishedText();
    // Writes the settings out now, for an end that skips the program's exit.
    static void KeepSettings();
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
    // close waits for; the timer gives the watch its ticks.
    BootLoaderWatch m_bootLoaderWatch;
    wxTimer m_bootLoaderTicks;
    // Shown while a close waits for the boot loader; a child of the frame.
    wxGenericProgressDialog* m_finishingDialog = nullptr;
    // A box shown by anyone (the wizard that stays after its run too) may
    // have the frame or the finishing dialog for its parent: the watch
    // closes neither while one is up.
    OpenModalDialogs m_openDialogs;
    // The signal that asked the program to end, once one has (else 0).
    int m_endingSignal = 0;

    wxDECLARE_EVENT_TABLE();
};
