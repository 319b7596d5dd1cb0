#pragma once

// Drives real modal dialogs in tests: the action runs inside the modal loop
// once the dialog is up, and a guard ends any modal run that is still going
// after a while, so a test that fails to close its dialog fails instead of
// hanging.

#include "UnsavedTestsDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>
#include <vector>

// Ends the run of a dialog that nobody closed.
constexpr int GUARD_END_CODE = -99;

// The innermost modal dialog, or null.
inline wxDialog* ActiveModalDialog()
{
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious())
    {
        wxDialog* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal())
            return dialog;
    }
    return nullptr;
}

// Calls run() (which shows a dialog modally and returns its result) and, in
// the modal loop, action(the dialog).
inline int RunModalDriven(const std::function<int()>& run, const std::function<void(wxDialog*)>& action,
                          int guardMs = 10000)
{
    class Guard : public wxTimer
    {
    public:
        void Notify() override
        {
            if (wxDialog* dialog = ActiveModalDialog())
                dialog->EndModal(GUARD_END_CODE);
        }
    } guard;
    guard.Start(guardMs);

    int tries = 0;
    std::function<void()> poll;
    poll = [&] {
        if (wxDialog* dialog = ActiveModalDialog())
            action(dialog);
        else if (++tries < 1000)
            wxTheApp->CallAfter(poll);
    };
    wxTheApp->CallAfter(poll);
    int result = run();
    guard.Stop();
    return result;
}

// A click on the dialog's button with that id, as the toolkit sends it.
inline bool ClickButton(wxWindow* dialog, int id)
{
    wxButton* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
    if (!button)
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    return true;
}

// The Escape key as the dialog's key hook sees it.
inline void PressEscape(wxWindow* dialog)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog);
    dialog->ProcessWindowEvent(key);
}

// The three ways a user leaves a dialog without choosing.
enum class Leave
{
    CancelButton,
    Escape,
    CloseBox
};

inline void LeaveDialog(wxDialog* dialog, Leave how)
{
    switch (how)
    {
    case Leave::CancelButton:
        ClickButton(dialog, wxID_CANCEL);
        break;
    case Leave::Escape:
        PressEscape(dialog);
        break;
    case Leave::CloseBox:
        dialog->Close();
        break;
    }
}

// While it lives, message boxes and the list of tests not saved are not
// shown: their texts are recorded and they answer OK. Dialogs that `answer`
// accepts are not shown either and end with the code it returns; every other
// modal dialog runs for real.
class BoxCatcher : public wxModalDialogHook
{
public:
    explicit BoxCatcher(std::function<int(wxDialog*)> answer = nullptr) : m_answer(std::move(answer))
    {
        Register();
    }
    ~BoxCatcher() override { Unregister(); }

    std::vector<wxString> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        {
            boxes.push_back(box->GetMessage());
            return wxID_OK;
        }
        if (auto* list = dynamic_cast<UnsavedTestsDialog*>(dialog))
        {
            boxes.push_back(list->GetMessage());
            return wxID_OK;
        }
        return m_answer ? m_answer(dialog) : wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
};
