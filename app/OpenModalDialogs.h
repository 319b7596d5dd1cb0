#pragma once

// The modal dialogs and message boxes that are up, as the toolkit's modal
// dialog hook reports them: from the moment one is shown until it has been
// answered. A modal box runs a loop of its own, in which timers and queued
// events go on; their handlers ask this before they take away a window the
// box may stand on.

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

#include <vector>

class OpenModalDialogs : private wxModalDialogHook
{
public:
    OpenModalDialogs();
    OpenModalDialogs(const OpenModalDialogs&) = delete;
    OpenModalDialogs& operator=(const OpenModalDialogs&) = delete;

    bool Any() const;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

    // Innermost last. A hook registered before this one (tests have such)
    // may answer a dialog without showing it after this one saw it come,
    // and then no end is reported: such a dialog counts until it is gone.
    std::vector<wxWeakRef<wxDialog>> m_open;
};
