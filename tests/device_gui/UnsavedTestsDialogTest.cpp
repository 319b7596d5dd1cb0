// The dialog that lists the tests an upload could not save: every test is
// named in it, and it fits the screen with its OK button on it, however many
// tests and however long their lines.
#include "ModalDriver.h"
#include "UnsavedTestsDialog.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

namespace
{
std::vector<wxString> Lines(int count, const wxString& reason)
{
    std::vector<wxString> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(wxString::Format("Test %d, Jan 5 10:11:12 2013: cannot write \"QuorV-89AB - 2013-01-05 - "
                                         "Test %3d.csv\": %s",
                                         i, i, reason));
    return lines;
}

// Concatenates word times with no separator. Repeated("word ", 400) gives a 2000-character reason
// full of spaces, unlike the unbroken run of 600 x's in another case.
wxString Repeated(const wxString& word, int times)
{
    wxString all;
    for (int i = 0; i < times; ++i)
        all += word;
    return all;
}

// Puts a newline between lines, with none before the first or after the last: {"a", "b"} gives
// "a\nb", and an empty vector gives an empty string. Both the list's text and the dialog's message
// are compared against this form.
wxString Joined(const std::vector<wxString>& lines)
{
    wxString all;
    for (const wxString& line : lines)
        all += (all.empty() ? "" : "\n") + line;
    return all;
}

// How the list shows its lines when the dialog comes up.
struct Seen
{
    wxRect screen;
    wxRect dialog;
    wxRect ok;
    bool okShown = false;
    wxString title;
    wxString listed;
    bool lastLineInView = false;        // as the dialog comes up
    bool lastLineReachable = false;     // once the list is scrolled to it
    int code = 0;
};

// Whether the end of the text lies within the list's visible part.
bool EndInView(wxTextCtrl* list)
{
    // PositionToCoords gives wxDefaultPosition when it cannot map the position, and that counts as
    // not in view. Otherwise the last character's top must be at or below the client top, and a
    // full character height must fit above the client bottom: with a client height of 300 and
    // characters 15 high, a top at 285 passes and 286 fails.
    const wxPoint end = list->PositionToCoords(list->GetLastPosition());
    return end != wxDefaultPosition && end.y >= 0 && end.y + list->GetCharHeight() <= list->GetClientSize().y;
}

class UnsavedTestsDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700));
        m_frame->Show();
    }
    void TearDown() override
    {
        m_frame->Destroy();
        // Top-level windows are deleted lazily by wxWidgets, so events are pumped after Destroy
        // before the next test makes its frame.
        PumpEvents();
    }

    // Shows the dialog for lines modally, looks at it as the user sees it
    // and closes it with OK.
    Seen Show(const std::vector<wxString>& lines)
    {
        Seen seen;
        UnsavedTestsDialog dialog(m_frame, lines);
        // The second callback looks at the dialog while it is modal and ends it with OK. The
        // dialog lives on the stack and goes away when Show returns.
        seen.code = RunModalDriven([&] { return dialog.ShowModal(); },
                                   [&](wxDialog* shown) {
                                       // Events are pumped first so that the dialog's size and
                                       // place are settled before any rectangle is read.
                                       PumpEvents();
                                       // The screen the dialog must fit is the client area of the
                                       // display holding the dialog, not of the frame.
                                       seen.screen = wxDisplay(shown).GetClientArea();
                                       seen.dialog = shown->GetScreenRect();
                                       wxWindow* ok = shown->FindWindow(wxID_OK);
                                       // When no OK button is found, ok stays an empty rectangle
                                       // and okShown stays false.
                                       if (ok)
                                       {
                                           seen.ok = ok->GetScreenRect();
                                           seen.okShown = ok->IsShownOnScreen();
                                       }
                                       seen.title = shown->GetTitle();
                                       wxTextCtrl* list = dialog.GetList();
                                       seen.listed = list->GetValue();
                                       seen.lastLineInView = EndInView(list);
                                       // The text lays itself out and scrolls
                                       // when the toolkit has time for it.
                                       seen.lastLineReachable = PumpUntil([list] {
                                           list->ShowPosition(list->GetLastPosition());
                                           return EndInView(list);
                                       });
                                       ClickButton(shown, wxID_OK);
                                   });
        // Checked after ShowModal returns: a heading, a blank line, then the same lines the list
        // showed.
        EXPECT_EQ(dialog.GetMessage(), "These tests were not saved:\n\n" + Joined(lines));
        return seen;
    }

    wxFrame* m_frame = nullptr;
};
}

TEST_F(UnsavedTestsDialogTest, EveryTestIsNamedAndTheDialogFitsTheScreen)
{
    struct Case
    {
        const char* what;
        std::vector<wxString> lines;
        bool allInView;   // no scrolling needed to read them all
    };
    // A few short lines should all be visible at once. With 120 lines or very long ones the user
    // may have to scroll, yet in every case the last line must be reachable and OK must be on the
    // screen.
    const Case cases[] = {
        {"one test", Lines(1, "No such file or directory"), true},
        {"three tests", Lines(3, "File too large"), true},
        {"120 tests", Lines(120, "Read-only file system"), false},
        {"120 tests with very long reasons", Lines(120, wxString('x', 600)), false},
        {"one test with a very long reason", Lines(1, Repeated("word ", 400)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Seen seen = Show(c.lines);
        EXPECT_EQ(seen.code, wxID_OK);
        EXPECT_EQ(seen.title, "Quor V Data Upload");
        EXPECT_EQ(seen.listed, Joined(c.lines));
        EXPECT_TRUE(seen.screen.Contains(seen.dialog)) << "dialog at " << seen.dialog.x << "," << seen.dialog.y
                                                        << " size " << seen.dialog.width << "x" << seen.dialog.height;
        EXPECT_TRUE(seen.okShown);
        EXPECT_TRUE(seen.screen.Contains(seen.ok)) << "OK at " << seen.ok.x << "," << seen.ok.y;
        EXPECT_TRUE(seen.dialog.Contains(seen.ok));
        if (c.allInView)
        {
            EXPECT_TRUE(seen.lastLineInView);
        }
        EXPECT_TRUE(seen.lastLineReachable);
    }
}

// For Escape and then the close box, a fresh dialog with two lines is run and left that way. The
// only check is that its code is not GUARD_END_CODE.
TEST_F(UnsavedTestsDialogTest, EscapeAndTheCloseBoxEndItToo)
{
    for (Leave how : {Leave::Escape, Leave::CloseBox})
    {
        UnsavedTestsDialog dialog(m_frame, Lines(2, "File too large"));
        const int code = RunModalDriven([&] { return dialog.ShowModal(); },
                                        [&](wxDialog* shown) { LeaveDialog(shown, how); });
        EXPECT_NE(code, GUARD_END_CODE);
    }
}

TEST_F(UnsavedTestsDialogTest, AParentMostlyOffTheScreenStillGetsTheWholeDialogOnIt)
{
    const wxRect area = wxDisplay(m_frame).GetClientArea();
    // The area is read before the frame moves. The first position puts the frame's corner 150 by
    // 100 pixels in from the area's bottom-right; the second puts it 800 by 600 pixels beyond the
    // top-left.
    for (const wxPoint& at : {wxPoint(area.GetRight() - 150, area.GetBottom() - 100), wxPoint(area.x - 800, area.y - 600)})
    {
        SCOPED_TRACE(wxString::Format("parent at %d,%d", at.x, at.y).ToStdString());
        m_frame->Move(at);
        PumpEvents();
        const Seen seen = Show(Lines(120, "No space left on device"));
        EXPECT_TRUE(seen.screen.Contains(seen.dialog)) << "dialog at " << seen.dialog.x << "," << seen.dialog.y
                                                        << " size " << seen.dialog.width << "x" << seen.dialog.height;
        EXPECT_TRUE(seen.screen.Contains(seen.ok)) << "OK at " << seen.ok.x << "," << seen.ok.y;
    }
}
