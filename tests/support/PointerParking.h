#pragma once

#include "WxTestUtils.h"

#include <wx/gdicmn.h>
#include <wx/window.h>
#include <wx/uiaction.h>

// Puts the display's pointer in its bottom-right corner, where no test window
// lies. A pointer left over a toolbar (by another program or an earlier test)
// makes the toolbar show its hover help in the frame's status bar, and a
// pointer over a chart drives its gate; tests must not depend on either.
// True when the pointer arrived there.
inline bool ParkPointer()
{
    const wxSize screen = wxGetDisplaySize();
    const wxPoint corner(screen.x - 1, screen.y - 1);
    if (wxGetMousePosition() == corner)
        return true;
    wxUIActionSimulator().MouseMove(corner);
    return PumpUntil([&] { return wxGetMousePosition() == corner; }, 2000);
}
