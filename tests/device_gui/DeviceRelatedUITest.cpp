#include "AppSettings.h"
#include "DeviceProtocol.h"
#include "DeviceRelatedUI.h"
#include "ProcessGlobals.h"
#include "UploadDialog.h"
#include "UploadLocation.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <memory>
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
        if (!app_settings)
            app_settings = new AppSettings;
        m_frame = new wxFrame(nullptr, wxID_ANY, "QuorChart");
        m_frame->Show();
        m_ui = std::make_unique<DeviceRelatedUI>(m_frame);
    }
    void TearDown() override
    {
        m_ui.reset();
        m_frame->Destroy();
        PumpEvents();
        DeviceRelatedUI::SetUploadEndedHook(nullptr);
    }

    // A report as the worker queues it.
    void Report(int id, const wxString& text = "", int value = 0, long range = 0)
    {
        wxThreadEvent event(wxEVT_THREAD, id);
        event.SetString(text);
        event.SetInt(value);
        event.SetExtraLong(range);
        event.SetPayload(0u);  // the number of the operation it answers: none posted yet
        m_ui->ProcessEvent(event);
    }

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
        return dynamic_cast<wxGauge*>(m_ui->GetProgressDialog()->FindWindow(ID_UPLOAD_GAUGE));
    }

    wxFrame* m_frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_ui;
};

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
    m_ui->StartProgress("Connecting", "Please wait");
    ASSERT_NE(Gauge(), nullptr);
    EXPECT_EQ(Gauge()->GetValue(), 0);
    EXPECT_EQ(Gauge()->GetRange(), 100);
    EXPECT_TRUE(HasLabel("Please wait"));

    Report(THREAD_EVENT_PROGRESS, "\nSending login", 30, 200);
    EXPECT_TRUE(HasLabel("Connecting"));   // an empty title part keeps the title
    EXPECT_TRUE(HasLabel("Sending login"));
    EXPECT_EQ(Gauge()->GetRange(), 200);
    EXPECT_EQ(Gauge()->GetValue(), 30);

    Report(THREAD_EVENT_PROGRESS, "Fetching files", 5, 10);
    EXPECT_TRUE(HasLabel("Fetching files"));
    EXPECT_FALSE(HasLabel("Sending login"));  // the status line is emptied
    EXPECT_EQ(Gauge()->GetValue(), 5);
}

TEST_F(DeviceRelatedUITest, FailureReportsShowTheirBoxes)
{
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
    EXPECT_FALSE(m_ui->GetProgressDialog()->IsRunning());

    // A report of an operation that has already ended is dropped.
    wxThreadEvent late(wxEVT_THREAD, THREAD_EVENT_CANNOT_CONNECT);
    late.SetPayload(7u);
    m_ui->ProcessEvent(late);  // no box: wxTEST_DIALOG would be needed for one
}

TEST_F(DeviceRelatedUITest, CancelledUploadLocationUploadsNothing)
{
    int treeRefreshes = 0;
    DeviceRelatedUI::SetUploadEndedHook([&] { ++treeRefreshes; });
    bool fetched = true;
    wxTEST_DIALOG(fetched = m_ui->FetchAllFiles(),
                  wxExpectDismissableModal<UploadLocation>(wxID_CANCEL));
    EXPECT_FALSE(fetched);
    EXPECT_EQ(treeRefreshes, 0);
}
