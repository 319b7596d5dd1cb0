// The count of modal dialogs that are up, as the main frame asks it from
// its ticks: real dialogs shown modally and answered.

#include "OpenModalDialogs.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <vector>

namespace
{
// Answers every dialog with OK without showing it.
class AnswerWithoutShowing : public wxModalDialogHook
{
public:
    AnswerWithoutShowing() { Register(); }
    ~AnswerWithoutShowing() override { Unregister(); }

protected:
    int Enter(wxDialog*) override { return wxID_OK; }
};
}

// A dialog counts from the moment it is shown until it has been answered,
// a dialog shown from inside it too.
TEST(OpenModalDialogs, CountTheDialogsThatAreUpUntilTheyAreAnswered)
{
    OpenModalDialogs open;
    std::vector<bool> seen;   // Any() inside the outer dialog, the inner one, and back in the outer
    wxDialog outer(nullptr, wxID_ANY, "outer");
    wxDialog inner(&outer, wxID_ANY, "inner");
    inner.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& event) {
        event.Skip();
        wxTheApp->CallAfter([&] {
            seen.push_back(open.Any());
            inner.EndModal(wxID_OK);
        });
    });
    outer.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& event) {
        event.Skip();
        wxTheApp->CallAfter([&] {
            seen.push_back(open.Any());
            inner.ShowModal();
            seen.push_back(open.Any());
            outer.EndModal(wxID_OK);
        });
    });
    EXPECT_FALSE(open.Any());
    EXPECT_EQ(outer.ShowModal(), wxID_OK);
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(open.Any());
}

// A hook that was there before answers a box without showing it, after the
// count saw it come: no end is reported, and the box counts only until it
// is gone.
TEST(OpenModalDialogs, ABoxAnsweredUnshownByAnEarlierHookCountsUntilItIsGone)
{
    AnswerWithoutShowing earlier;
    OpenModalDialogs open;
    {
        wxMessageDialog box(nullptr, "text", "title");
        EXPECT_EQ(box.ShowModal(), wxID_OK);
    }
    EXPECT_FALSE(open.Any());
}
