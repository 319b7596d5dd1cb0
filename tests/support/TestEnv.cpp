#include "TestEnv.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
std::string g_home;
pid_t g_homeOwner = 0; // the process that made g_home

// Runs when the test process ends (also when tests failed, and when gtest
// only lists them): after main has returned, so after wx has written its
// settings into the home at exit. A child that a test forks ends here too;
// the home is its parent's, not its own.
void RemoveHome()
{
    if (getpid() != g_homeOwner)
        return;
    std::error_code error;
    std::filesystem::remove_all(g_home, error);
    if (error)
        std::fprintf(stderr, "cannot remove the test home %s: %s\n", g_home.c_str(),
                     error.message().c_str());
}

void AssertToFailure(const wxString& file, int line, const wxString& func,
                     const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assert in " << func.utf8_str() << ": " << cond.utf8_str() << " "
        << msg.utf8_str();
}
}

namespace TestEnv
{
void Prepare()
{
    // Under the caller's temporary folder, so that a run can be kept apart.
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quortest-XXXXXX";
    if (mkdtemp(templ.data()))
    {
        g_home = templ;
        g_homeOwner = getpid();
        std::atexit(RemoveHome);
    }
    else
        g_home = "/tmp";
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("TMPDIR", g_home.c_str(), 1);
    unsetenv("TEMP");
    setenv("LC_ALL", "C", 1);
    setenv("LANG", "C", 1);
    std::setlocale(LC_ALL, "C");
    // As the program does at start-up: every write goes out at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

const std::string& Home()
{
    return g_home;
}

void InstallWxHooks()
{
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(AssertToFailure);
}

bool ListingOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            return true;
    return false;
}

std::string DecimalCommaLocale()
{
    static std::string name;
    static bool tried = false;
    if (tried)
        return name;
    tried = true;
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string restore = saved ? saved : "C";
    for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    {
        if (std::setlocale(LC_NUMERIC, candidate))
        {
            std::setlocale(LC_NUMERIC, restore.c_str());
            return name = candidate;
        }
    }
    // Build one under a private LOCPATH (glibc reads LOCPATH at each setlocale),
    // inside the home: test processes running side by side would otherwise
    // write and read the same locale files at once.
    const std::string locpath = g_home + "/locales";
    std::string cmd = "mkdir -p '" + locpath + "' && localedef -i de_DE -f UTF-8 '" + locpath +
                      "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 && access((locpath + "/de_DE.UTF-8").c_str(), F_OK) != 0)
        return name;
    setenv("LOCPATH", locpath.c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    {
        std::setlocale(LC_NUMERIC, restore.c_str());
        name = "de_DE.UTF-8";
    }
    return name;
}
}
