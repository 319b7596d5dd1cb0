/*
 * Checks UploadDialog with a shown parent frame. A new dialog is hidden and not running, with two
 * labels in a named static box, a gauge at 1 of 100 and a Cancel button. Texts and the gauge
 * change without resizing the dialog or moving the labels off centre. Runs go through
 * RunModalDriven: Done ends the active run with its code, while Abort and each way the user can
 * leave give Cancel. Calls made outside a run change nothing, and a ShowModal started inside a run
 * ends the outer run with Cancel.
 */
#include "ModalDriver.h"
#include "UploadDialog.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <memory>

namespace
{
class UploadDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "parent");
        frame->Show();
        dialog = new UploadDialog(frame);
    }
    void TearDown() override
    {
        dialog->Destroy();
        frame->Destroy();
        // The dialog goes before its parent, and pumping lets wxWidgets finish its delayed
        // deletion of top-level windows.
        PumpEvents();
    }

    // Counts only the box's wxStaticText children, in GetChildren order, so Label(1) is the second
    // label. It returns null when there are fewer labels.
    wxStaticText* Label(int index)
    {
        int seen = 0;
        for (wxWindow* child : Box()->GetChildren())
            if (wxStaticText* label = dynamic_cast<wxStaticText*>(child))
                if (seen++ == index)
                    return label;
        return nullptr;
    }
    // The box is found by name and the gauge by id; dynamic_cast gives null if the window has
    // another type.
    wxStaticBox* Box() { return dynamic_cast<wxStaticBox*>(dialog->FindWindow("groupBox")); }
    wxGauge* Gauge() { return dynamic_cast<wxGauge*>(dialog->FindWindow(ID_UPLOAD_GAUGE)); }

    wxFrame* frame = nullptr;
    UploadDialog* dialog = nullptr;
};
}

TEST_F(UploadDialogTest, NewDialogShowsItsFirstTextsAndAGaugeAtOne)
{
    EXPECT_EQ(dialog->GetId(), ID_UPLOAD_DIALOG);
    EXPECT_EQ(dialog->GetTitle(), "Data Upload");
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsRunning());
    ASSERT_TRUE(Box());
    ASSERT_TRUE(Label(0) && Label(1));
    EXPECT_EQ(Label(0)->GetLabel(), "Uploading data files...");
    EXPECT_EQ(Label(1)->GetLabel(), "Fetching list of files...");
    EXPECT_EQ(Label(1)->GetId(), wxID_STATIC);
    ASSERT_TRUE(Gauge());
    EXPECT_EQ(Gauge()->GetValue(), 1);
    EXPECT_EQ(Gauge()->GetRange(), 100);
    EXPECT_GE(Box()->GetClientSize().GetWidth(), 400);
    EXPECT_TRUE(dialog->FindWindow(wxID_CANCEL));
    // wxID_ANY is wxWidgets' default escape id, under which the dialog looks for a Cancel button
    // to answer Escape.
    EXPECT_EQ(dialog->GetEscapeId(), wxID_ANY);

    // Done and Abort outside a run change nothing.
    dialog->Done(wxID_OK);
    dialog->Abort();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsRunning());
}

TEST_F(UploadDialogTest, TextsAndGaugeChangeInPlace)
{
    // The size is taken before the texts change, since changing them must not resize the dialog.
    const wxSize size = dialog->GetSize();
    dialog->SetTitleText("Looking for Quor V Devices");
    dialog->SetStatusText("Starting scan process...");
    dialog->SetGaugeRange(250);
    dialog->SetGaugeValue(125);
    EXPECT_EQ(dialog->GetTitle(), "Looking for Quor V Devices");
    EXPECT_EQ(Label(0)->GetLabel(), "Looking for Quor V Devices");
    EXPECT_EQ(Label(1)->GetLabel(), "Starting scan process...");
    EXPECT_EQ(Gauge()->GetRange(), 250);
    EXPECT_EQ(Gauge()->GetValue(), 125);
    EXPECT_EQ(dialog->GetSize(), size);
    // The labels stay centred in the box.
    for (int i = 0; i < 2; ++i)
    {
        wxRect label = Label(i)->GetRect();
        int boxWidth = Box()->GetClientSize().GetWidth();
        // A label's centre may be up to 8 pixels off the box's client centre. With a box 400 wide,
        // a label at x 95 that is 200 wide has its centre at 195, which passes.
        EXPECT_NEAR(label.GetLeft() + label.GetWidth() / 2.0, boxWidth / 2.0, 8.0) << i;
    }
}

TEST_F(UploadDialogTest, DoneEndsTheRunWithItsCode)
{
    bool runningInside = false;
    int code = RunModalDriven([&] { return dialog->ShowModal(); },
                              [&](wxDialog*) {
                                  runningInside = dialog->IsRunning();
                                  // IsRunning is read from inside the run, before Done ends it.
                                  dialog->Done(wxID_OK);
                              });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_FALSE(dialog->IsShown());

    // The same dialog runs again, and Abort ends this run with wxID_CANCEL.
    code = RunModalDriven([&] { return dialog->ShowModal(); }, [&](wxDialog*) { dialog->Abort(); });
    EXPECT_EQ(code, wxID_CANCEL);
}

TEST_F(UploadDialogTest, TheUserEndsTheRunWithCancel)
{
    for (Leave how : {Leave::CancelButton, Leave::Escape, Leave::CloseBox})
    {
        int code = RunModalDriven([&] { return dialog->ShowModal(); },
                                  [&](wxDialog* shown) { LeaveDialog(shown, how); });
        // The way of leaving is printed as a number to tell the cases apart.
        EXPECT_EQ(code, wxID_CANCEL) << static_cast<int>(how);
        EXPECT_FALSE(dialog->IsRunning());
        // A later Done finds nothing to end.
        dialog->Done(wxID_OK);
        EXPECT_FALSE(dialog->IsShown());
    }
}

// A second ShowModal from inside a run ends that run with Cancel and starts
// a new one.
TEST_F(UploadDialogTest, AnOverlappedRunEndsTheActiveOne)
{
    int inner = 0;
    bool innerRan = false;
    int outer = RunModalDriven([&] { return dialog->ShowModal(); },
                               [&](wxDialog*) {
                                   // CallAfter queues this until the nested ShowModal is running
                                   // its own loop, so Done ends the inner run and not the outer
                                   // one.
                                   wxTheApp->CallAfter([&] {
                                       innerRan = dialog->IsRunning();
                                       dialog->Done(wxID_OK);
                                   });
                                   // Called from inside the outer run; the outer ShowModal must
                                   // still return, with Cancel.
                                   inner = dialog->ShowModal();
                               });
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(inner, wxID_OK);
    EXPECT_EQ(outer, wxID_CANCEL);
    EXPECT_FALSE(dialog->IsRunning());
    EXPECT_FALSE(dialog->IsShown());
}
