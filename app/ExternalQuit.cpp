#include "ExternalQuit.h"

#include "DebugLog.h"
#include "NewDataFile.h"

#include <wx/app.h>
#include <wx/intl.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
std::function<void(int)>& SignalTaker()
{
    static std::function<void(int)> taker;
    return taker;
}

std::function<void()>& LostDisplayTaker()
{
    static std::function<void()> taker;
    return taker;
}

int OnLostDisplay(Display*)
{
    // Xlib ends the process when this returns; the taker ends it itself.
    if (LostDisplayTaker())
        LostDisplayTaker()();
    ExternalQuit::EndWithStatus(1);
}

const int Signals[] = {SIGTERM, SIGINT, SIGHUP};

bool IsIgnored(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}
}

void ExternalQuit::Install(std::function<void(int)> takeSignal, std::function<void()> takeLostDisplay)
{
    SignalTaker() = std::move(takeSignal);
    LostDisplayTaker() = std::move(takeLostDisplay);
    for (int signal : Signals)
    {
        // A signal the program was started to ignore (nohup, a shell's
        // background job) stays ignored, as in any command-line program.
        if (IsIgnored(signal))
        {
            log_it("ExternalQuit: %s was ignored at start and stays so", SignalName(signal).utf8_str().data());
            continue;
        }
        if (!wxTheApp->SetSignalHandler(signal, &ExternalQuit::OnSignal))
            log_it("ExternalQuit: the handler of %s could not be set", SignalName(signal).utf8_str().data());
    }
    // The toolkit set its own handler when it opened the display (it would
    // end the process at once); this one replaces it.
    const XIOErrorHandler before = XSetIOErrorHandler(OnLostDisplay);
    log_it("ExternalQuit: handler of a lost display set (the toolkit's was %s)", before ? "set" : "none");
}

void ExternalQuit::OnSignal(int signal)
{
    log_it("ExternalQuit: %s taken", SignalName(signal).utf8_str().data());
    if (SignalTaker())
        SignalTaker()(signal);
    else
        EndBySignal(signal);
}

void ExternalQuit::EndBySignal(int signal)
{
    SayNotSaved(SignalName(signal));
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), signal);
    // Only when the signal's default action does not end the process.
    _exit(128 + signal);
}

void ExternalQuit::EndWithStatus(int status)
{
    SayNotSaved(_("the connection to the display was lost"));
    std::fflush(nullptr);
    _exit(status);
}

void ExternalQuit::SayNotSaved(const wxString& why)
{
    // The device worker is not waited for: a data file it has not named yet
    // must not stay behind under its scratch name, and a test already read
    // that had no name yet is told on standard error, the one place left.
    for (const std::string& name : NewDataFile::RemoveScratchFiles())
    {
        const wxString line = wxString::Format(_("QuorChart: %s: \"%s\" was not saved: the program ended before the "
                                                 "test's file had its name."),
                                               why, wxString::FromUTF8(name));
        std::fprintf(stderr, "%s\n", static_cast<const char*>(line.mb_str()));
    }
}

wxString ExternalQuit::SignalName(int signal)
{
    switch (signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return wxString::Format("signal %d", signal);
    }
}
