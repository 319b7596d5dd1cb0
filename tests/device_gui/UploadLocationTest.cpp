/*
 * Checks UploadLocation, which confirms a folder to upload to. Each test opens a settings store
 * and uses a folder tree under the test home holding a workspace folder and another folder. An
 * existing folder confirmed by OK or Enter is stored as the workspace and given by GetLocation. A
 * missing or empty one brings up a message box, which ExpectInvalidLocationBox answers through
 * wxTEST_DIALOG; the dialog stays open and the workspace goes back into the field. Leaving the
 * dialog, or cancelling the folder chooser, stores nothing.
 */
#include "AppSettings.h"
#include "ModalDriver.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "UploadLocation.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

namespace
{
// Answers the "Invalid Location." box with OK and keeps its text.
class ExpectInvalidLocationBox : public wxExpectModalBase<wxMessageDialog>
{
public:
    explicit ExpectInvalidLocationBox(wxString* message, wxString* caption) : m_message(message), m_caption(caption)
    {
    }

protected:
    // Copies the box's message and title into the caller's strings, which must outlive the
    // expectation, and answers OK.
    int OnInvoked(wxMessageDialog* box) const override
    {
        *m_message = box->GetMessage();
        *m_caption = box->GetTitle();
        return wxID_OK;
    }

private:
    wxString* m_message;
    wxString* m_caption;
};

// The whole refusal text for a location; for an empty location it reads "The location '' does not
// exist."
wxString invalid_text(const wxString& location)
{
    return "Invalid Location.\n\nThe location '" + location + "' does not exist.\nPlease try a different location.";
}

class UploadLocationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The store is opened before the workspace is set, and TearDown closes it after the
        // windows are gone.
        settings.Open("QuorChartUploadTest");

        base = TestEnv::Home() + "/upload";
        mkdir(base.mb_str(), 0700);
        workspace = base + "/Quor Data";
        other = base + "/other";
        mkdir(workspace.mb_str(), 0700);
        mkdir(other.mb_str(), 0700);
        app_settings->SetWorkspace(workspace);

        frame = new wxFrame(nullptr, wxID_ANY, "parent");
        frame->Show();
        // Made after the workspace is set, so the field opens showing it.
        dialog = new UploadLocation(frame, ID_UPLOAD_LOCATION_DIALOG, "Upload Data Files", wxDefaultPosition,
                                    wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    }
    void TearDown() override
    {
        dialog->Destroy();
        frame->Destroy();
        PumpEvents();
        settings.Close();
    }

    wxTextCtrl* Field() { return dialog->GetLocationField(); }

    int Run(const std::function<void(wxDialog*)>& action)
    {
        return RunModalDriven([&] { return dialog->ShowModal(); }, action);
    }

    // Types text into the field, then confirms with the OK button or Enter;
    // the refusal box is answered. Returns the box's text (empty: no box).
    wxString TypeAndConfirm(const wxString& text, bool enter)
    {
        Field()->SetValue(text);
        wxString message, caption;
        if (enter)
        {
            // Enter is simulated by a text-enter event carrying the field's id, processed starting
            // at the field.
            wxCommandEvent event(wxEVT_TEXT_ENTER, ID_UPLOAD_LOCATION_TEXT);
            event.SetEventObject(Field());
            event.SetString(text);
            // wxTEST_DIALOG fails the test unless the message box comes up during the call.
            wxTEST_DIALOG(Field()->ProcessWindowEvent(event), ExpectInvalidLocationBox(&message, &caption));
        }
        else
        {
            wxTEST_DIALOG(ClickButton(dialog, wxID_OK), ExpectInvalidLocationBox(&message, &caption));
        }
        // When no box comes up the caption stays empty, so this check fails too.
        EXPECT_EQ(caption, "QuorChart");
        return message;
    }

    TestSettingsStore settings;
    wxString base, workspace, other;
    wxFrame* frame = nullptr;
    UploadLocation* dialog = nullptr;
};
}

TEST_F(UploadLocationTest, OpensWithTheWorkspaceAndItsControls)
{
    EXPECT_EQ(dialog->GetId(), ID_UPLOAD_LOCATION_DIALOG);
    EXPECT_EQ(dialog->GetTitle(), "Upload Data Files");
    // With wxWS_EX_BLOCK_EVENTS, command events from the dialog's controls do not travel on to the
    // parent frame.
    EXPECT_TRUE(dialog->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    ASSERT_TRUE(Field());
    EXPECT_EQ(Field()->GetId(), 0);
    EXPECT_EQ(Field()->GetValue(), workspace);
    EXPECT_GE(Field()->GetSize().GetWidth(), 300);
    EXPECT_EQ(dialog->FindWindow(1)->GetLabel(), "Change Location");
    EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "OK");
    EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
    EXPECT_EQ(dialog->FindWindow(wxID_STATIC)->GetLabel(), "Upload files to the following location:");
    EXPECT_EQ(dialog->GetLocation(), workspace);
}

TEST_F(UploadLocationTest, OkStoresTheConfirmedFolder)
{
    // At once: the same folder again.
    EXPECT_EQ(Run([&](wxDialog* shown) { ClickButton(shown, wxID_OK); }), wxID_OK);
    EXPECT_EQ(app_settings->GetWorkspace(), workspace);
    EXPECT_EQ(dialog->GetLocation(), workspace);

    // A folder the chooser gave, confirmed with Enter.
    int code = Run([&](wxDialog*) {
        // ApplyChosenLocation puts a folder into the field the way the chooser would; only
        // confirming it stores it.
        dialog->ApplyChosenLocation(other);
        EXPECT_EQ(app_settings->GetWorkspace(), workspace) << "choosing alone stores nothing";
        wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_UPLOAD_LOCATION_TEXT);
        enter.SetEventObject(Field());
        Field()->ProcessWindowEvent(enter);
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_EQ(app_settings->GetWorkspace(), other);
    EXPECT_EQ(dialog->GetLocation(), other);
}

TEST_F(UploadLocationTest, AMissingFolderIsRefusedAndTheDialogStaysOpen)
{
    struct Case
    {
        wxString text;
        bool enter;
    };
    const wxString missing = base + "/no such folder";
    // Four runs: a missing folder and an empty text, each confirmed once with OK and once with
    // Enter. Every time the dialog must stay modal, show the refusal and put the workspace back in
    // the field.
    for (const Case& c : {Case{missing, false}, Case{missing, true}, Case{"", false}, Case{"", true}})
    {
        SCOPED_TRACE(c.text + (c.enter ? " (Enter)" : " (OK)"));
        wxString message, fieldAfter;
        bool stillOpen = false;
        int code = Run([&](wxDialog* shown) {
            message = TypeAndConfirm(c.text, c.enter);
            fieldAfter = Field()->GetValue();
            // IsModal after the refusal shows that the refusal did not end the dialog.
            stillOpen = shown->IsModal();
            ClickButton(shown, wxID_CANCEL);
        });
        EXPECT_EQ(message, invalid_text(c.text));
        EXPECT_EQ(fieldAfter, workspace);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(code, wxID_CANCEL);
        EXPECT_EQ(app_settings->GetWorkspace(), workspace);
        // After the run is cancelled, GetLocation is empty.
        EXPECT_EQ(dialog->GetLocation(), "");
    }
}

TEST_F(UploadLocationTest, LeavingStoresNothing)
{
    for (Leave how : {Leave::CancelButton, Leave::Escape, Leave::CloseBox})
    {
        SCOPED_TRACE(static_cast<int>(how));
        // A fresh dialog for each way of leaving, so a folder chosen in one run cannot carry over
        // to the next; this one has no resize border.
        UploadLocation* fresh = new UploadLocation(frame, ID_UPLOAD_LOCATION_DIALOG, "Upload Data Files",
                                                   wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
        int code = RunModalDriven([&] { return fresh->ShowModal(); },
                                  [&](wxDialog* shown) {
                                      fresh->ApplyChosenLocation(other);
                                      LeaveDialog(shown, how);
                                  });
        EXPECT_EQ(code, wxID_CANCEL);
        EXPECT_EQ(fresh->GetLocation(), "");
        EXPECT_EQ(app_settings->GetWorkspace(), workspace);
        fresh->Destroy();
    }
}

TEST_F(UploadLocationTest, CancellingTheFolderChooserKeepsTheField)
{
    Field()->SetValue(other);
    // The folder chooser is answered with Cancel, which must leave both the field and the stored
    // workspace alone.
    wxTEST_DIALOG(ClickButton(dialog, ID_UPLOAD_LOCATION_CHANGE),
                  wxExpectDismissableModal<wxDirDialog>(wxID_CANCEL));
    EXPECT_EQ(Field()->GetValue(), other);
    EXPECT_EQ(app_settings->GetWorkspace(), workspace);
}

TEST_F(UploadLocationTest, ARelativeFolderIsCheckedInTheWorkingFolderAndStoredAsTyped)
{
    const wxString saved = wxGetCwd();
    // With the working folder at base, "other" names base/other, which exists.
    ASSERT_TRUE(wxSetWorkingDirectory(base));
    int code = Run([&](wxDialog* shown) {
        Field()->SetValue("other");
        ClickButton(shown, wxID_OK);
    });
    // The working folder is put back before the expectations run, whatever they find.
    wxSetWorkingDirectory(saved);
    EXPECT_EQ(code, wxID_OK);
    // Stored as typed, not made absolute.
    EXPECT_EQ(app_settings->GetWorkspace(), "other");
}
