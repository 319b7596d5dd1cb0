/*
 * Keeps weak references to the modal dialogs reported by the toolkit's hook, so Any can tell
 * whether one is still up.
 */
#include "OpenModalDialogs.h"

#include <wx/defs.h>

#include <algorithm>
#include <iterator>

OpenModalDialogs::OpenModalDialogs()
{
    Register();
}

bool OpenModalDialogs::Any() const
{
    return std::any_of(m_open.begin(), m_open.end(),
                       [](const wxWeakRef<wxDialog>& dialog) { return dialog.get() != nullptr; });
}

int OpenModalDialogs::Enter(wxDialog* dialog)
{
    // Entries for dialogs already destroyed are dropped here, since their exit may never be
    // reported.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), nullptr), m_open.end());
    m_open.emplace_back(dialog);
    // Shown as usual.
    return wxID_NONE;
}

void OpenModalDialogs::Exit(wxDialog* dialog)
{
    // The search runs from the innermost entry, so the newest entry for a dialog goes first.
    const auto found = std::find(m_open.rbegin(), m_open.rend(), dialog);
    if (found != m_open.rend())
        m_open.erase(std::next(found).base());
}
