#pragma once

// Ending the program from outside: SIGTERM (a logout, kill), SIGINT and
// SIGHUP, and the loss of the display. The signals reach the program through
// the toolkit, on the GUI thread between two events, so that the main frame
// can wait for a boot loader being written as Quit does; the lost display is
// taken from Xlib, whose handler must not return and may use no window.

#include <wx/string.h>

#include <functional>

class ExternalQuit
{
public:
    // takeSignal gets each of the three signals on the GUI thread, but for
    // one that is ignored when this is called (the program's starter
    // ignored it), which stays ignored;
    // takeLostDisplay is called once the display's connection is lost and
    // must not return. Installed after the toolkit opened the display, so
    // that the handler of the display comes after the toolkit's own.
    static void Install(std::function<void(int)> takeSignal, std::function<void()> takeLostDisplay);

    // Both endings first remove the scratch files of data files not yet
    // named (NewDataFile), since the device worker is not waited for, and
    // name on standard error each test whose file had no name yet.
    // Ends the process by signal, as if the program had not taken it: its
    // default action restored, then raised again. Does not return.
    [[noreturn]] static void EndBySignal(int signal);
    // Ends the process with status at once, standard streams flushed.
    [[noreturn]] static void EndWithStatus(int status);

    // "SIGTERM", "SIGINT", "SIGHUP"; another signal by its number.
    static wxString SignalName(int signal);

private:
    static void OnSignal(int signal);
    static void SayNotSaved(const wxString& why);
};
