/*
 * Tests how the device operations object turns worker reports into what the user sees. Progress
 * events set the progress dialog's title, status and gauge. Failure events open error boxes, and
 * reports from a request that is no longer current change nothing. Report injects the same
 * wxThreadEvent the worker queues and processes it at once, while the Report* calls are also
 * exercised from a real second thread. Labels, HasLabel and Gauge read the progress dialog back
 * for the checks.
 */
#include "AppSettings.h"
#include "DeviceProtocol.h"
#include "DeviceRelatedUI.h"
#include "DeviceUIOnFrame.h"
#include "ModalDriver.h"
#include "ProcessGlobals.h"
#include "TestSettingsStore.h"
#include "UploadDialog.h"
#include "UploadLocation.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
// The device operations object on a real frame, with its real worker thread
// (idle: no device is ever asked for).
class DeviceRelatedUITest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test settings store is opened under its own name before the object is built, and
        // stays open as a member for the whole test.
        m_settings.Open("QuorChartDeviceUITest");
        OpenDeviceUI(m_frame, m_ui);
    }
    void TearDown() override
    {
        // Also clears the upload-ended hook a test may set, so a hook holding a test's locals
        // never outlives it.
        CloseDeviceUI(m_frame, m_ui);
    }

    // A report as the worker queues it; request is the number of the
    // operation it answers (0: none posted yet).
    void Report(int id, const wxString& text = "", int value = 0, long range = 0, unsigned request = 0)
    {
        // The id picks the report kind. Text, value, range and request travel in the string, int,
        // extra long and payload. For example, "\nSending login", 30, 200 is step 30 of 200.
        wxThreadEvent event(wxEVT_THREAD, id);
        event.SetString(text);
        event.SetInt(value);
        event.SetExtraLong(range);
        event.SetPayload(request);
        // Handled synchronously, so each check right after Report sees the handler's effect
        // without running the event loop.
        m_ui->ProcessEvent(event);
    }

    // Walks every descendant depth first, collecting only static text labels, so labels nested
    // inside panels are found too.
    static void CollectLabels(wxWindow* window, std::vector<wxString>& labels)
    {
        for (wxWindow* child : window->GetChildren())
        {
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                labels.push_back(text->GetLabel());
            CollectLabels(child, labels);
        }
    }
    std::vector<wxString> Labels() const
    {
        std::vector<wxString> labels;
        CollectLabels(m_ui->GetProgressDialog(), labels);
        return labels;
    }
    bool HasLabel(const wxString& label) const
    {
        for (const wxString& l : Labels())
            if (l == label)
                return true;
        return false;
    }
    wxGauge* Gauge() const
    {
        // Null when the dialog has no gauge under ID_UPLOAD_GAUGE, which is why the first test
        // asserts on it before use.
        return dynamic_cast<wxGauge*>(m_ui->GetProgressDialog()->FindWindow(ID_UPLOAD_GAUGE));
    }

    TestSettingsStore m_settings;
    wxFrame* m_frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_ui;
};

// Answers the expected modal message box with OK after checking its title, text and error icon.
// The icon is accepted from either the window style or the message dialog style.
class ExpectFailureBox : public wxExpectModal<wxMessageDialog>
{
public:
    explicit ExpectFailureBox(const wxString& text)
        : wxExpectModal<wxMessageDialog>(wxID_OK), m_text(text)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), "Quor V Data Upload");
        EXPECT_EQ(dialog->GetMessage(), m_text);
        EXPECT_TRUE(dialog->HasFlag(wxICON_HAND) || (dialog->GetMessageDialogStyle() & wxICON_HAND));
        return wxID_OK;
    }

private:
    wxString m_text;
};
}

TEST_F(DeviceRelatedUITest, ProgressReportsSetTitleStatusAndGauge)
{
    // A new progress run starts with the gauge at 0 of 100 and this status line.
    m_ui->StartProgress("Connecting", "Please wait");
    ASSERT_NE(Gauge(), nullptr);
    EXPECT_EQ(Gauge()->GetValue(), 0);
    EXPECT_EQ(Gauge()->GetRange(), 100);
    EXPECT_TRUE(HasLabel("Please wait"));

    // The part before the newline is the title and the rest is the status. The title part is empty
    // here, so "Connecting" stays. The gauge becomes 30 of 200.
    Report(THREAD_EVENT_PROGRESS, "\nSending login", 30, 200);
    EXPECT_TRUE(HasLabel("Connecting"));   // an empty title part keeps the title
    EXPECT_TRUE(HasLabel("Sending login"));
    EXPECT_EQ(Gauge()->GetRange(), 200);
    EXPECT_EQ(Gauge()->GetValue(), 30);

    // With no newline the whole text is the title. The gauge becomes 5 of 10.
    Report(THREAD_EVENT_PROGRESS, "Fetching files", 5, 10);
    EXPECT_TRUE(HasLabel("Fetching files"));
    EXPECT_FALSE(HasLabel("Sending login"));  // the status line is emptied
    EXPECT_EQ(Gauge()->GetValue(), 5);
}

TEST_F(DeviceRelatedUITest, FailureReportsShowTheirBoxes)
{
    // wxTEST_DIALOG runs the report and requires exactly this modal box in response; a different
    // dialog or none fails the test.
    wxTEST_DIALOG(Report(THREAD_EVENT_CANNOT_CONNECT, "COM3"),
                  ExpectFailureBox("Communication failure\n\nCannot connect to COM3.  Please reset "
                                   "the device."));
    wxTEST_DIALOG(Report(THREAD_EVENT_STOPPED_RESPONDING, "action queue"),
                  ExpectFailureBox("Communication failure\n\naction queue has stopped responding.  "
                                   "Please reset the device."));
    wxTEST_DIALOG(Report(THREAD_EVENT_NO_DEVICES),
                  ExpectFailureBox("No Quor V devices found.\nPlease check if the device is "
                                   "powered on.\nIf so, it may be necessary to use your system's "
                                   "Bluetooth settings to pair (pairing code: 9191) with the Quor V "
                                   "and enable serial port communication (see Quor V User "
                                   "Manual).\nFollowing device pairing, please try connecting "
                                   "with QuorChart again."));
    // The failure reports leave the progress dialog not running.
    EXPECT_FALSE(m_ui->GetProgressDialog()->IsRunning());

}

TEST_F(DeviceRelatedUITest, CancelledUploadLocationUploadsNothing)
{
    int treeRefreshes = 0;
    DeviceRelatedUI::SetUploadEndedHook([&] { ++treeRefreshes; });
    bool fetched = true;
    // Cancelling the location dialog makes FetchAllFiles return false before any upload. The hook
    // set above is never called.
    wxTEST_DIALOG(fetched = m_ui->FetchAllFiles(),
                  wxExpectDismissableModal<UploadLocation>(wxID_CANCEL));
    EXPECT_FALSE(fetched);
    EXPECT_EQ(treeRefreshes, 0);
}

TEST_F(DeviceRelatedUITest, TheWorkerReportsThroughTheReportOperations)
{
    // Called on another thread, as the worker calls them; the events reach
    // the handlers on the GUI thread.
    BoxCatcher boxes;
    m_ui->StartProgress("Connecting", "Please wait");
    wxString status;
    const int code = RunModalDriven([&] { return m_ui->RunProgressDialog(); },
                                    [&](wxDialog*) {
                                        // The thread is joined inside the modal loop, so its
                                        // queued events are handled only after the action returns.
                                        // ReportDone then ends the run with wxID_OK.
                                        std::thread worker([&] {
                                            m_ui->ReportProgress("\nSending login", 70, 100, 0);
                                            m_ui->ReportDone(0);
                                        });
                                        worker.join();
                                    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_TRUE(HasLabel("Sending login"));
    EXPECT_EQ(Gauge()->GetValue(), 70);

    // No modal loop runs here, so the three boxes appear only while PumpUntil handles events.
    // BoxCatcher records their texts in order.
    std::thread worker([&] {
        m_ui->ReportNoDevices(0);
        m_ui->ReportCannotConnect("COM3", 0);
        m_ui->ReportStoppedResponding("COM4", 0);
    });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return boxes.boxes.size() == 3; }));
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0], DeviceRelatedUI::NoDevicesText());
    EXPECT_EQ(boxes.boxes[1], "Communication failure\n\nCannot connect to COM3.  Please reset the device.");
    EXPECT_EQ(boxes.boxes[2], "Communication failure\n\nCOM4 has stopped responding.  Please reset the device.");
}

TEST_F(DeviceRelatedUITest, LateReportsOfAnEndedRequestChangeNothing)
{
    // Request 1 is the current one (it asks the worker for nothing); every
    // report of request 0 comes late, from a request the user cancelled.
    ASSERT_TRUE(m_ui->GetProtocol()->PostAction(static_cast<DeviceProtocol::Action>(0)));
    BoxCatcher boxes;
    m_ui->StartProgress("Connecting", "Please wait");
    bool runningAfterLate = false;
    bool statusAfterLate = false;
    bool currentShown = false;
    const int code = RunModalDriven([&] { return m_ui->RunProgressDialog(); },
                                    [&](wxDialog*) {
                                        // Each report of request 0 is handled at once. None may
                                        // touch the status, show a box, or end the run, including
                                        // its DONE.
                                        Report(THREAD_EVENT_PROGRESS, "\nlate", 50, 100, 0);
                                        Report(THREAD_EVENT_NO_DEVICES, "", 0, 0, 0);
                                        Report(THREAD_EVENT_CANNOT_CONNECT, "COM3", 0, 0, 0);
                                        Report(THREAD_EVENT_STOPPED_RESPONDING, "COM3", 0, 0, 0);
                                        Report(THREAD_EVENT_DONE, "", 0, 0, 0);
                                        runningAfterLate = m_ui->GetProgressDialog()->IsRunning();
                                        statusAfterLate = HasLabel("Please wait") && !HasLabel("late");
                                        // Reports of the current request 1 do act: this one shows
                                        // its status, and the following DONE ends the run with
                                        // wxID_OK.
                                        Report(THREAD_EVENT_PROGRESS, "\ncurrent", 60, 100, 1);
                                        currentShown = HasLabel("current");
                                        Report(THREAD_EVENT_DONE, "", 0, 0, 1);
                                    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_TRUE(runningAfterLate);
    EXPECT_TRUE(statusAfterLate);
    EXPECT_TRUE(currentShown);
    EXPECT_TRUE(boxes.boxes.empty());
}
