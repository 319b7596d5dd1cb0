#pragma once

#include <string>

// Sets up a test process before anything reads the environment: HOME and the
// XDG folders point into a fresh temporary folder under $TMPDIR (or /tmp), so
// no test touches a real user's settings; TEMP/TMPDIR follow it, and the
// locale is pinned to "C". The folder and all in it are removed when the
// process ends, whether its tests passed or not.
namespace TestEnv
{
void Prepare();

// The private home folder made by Prepare.
const std::string& Home();

// Routes wx logging to stderr and turns failed wx asserts into gtest failures,
// so a headless run never waits on a modal box.
void InstallWxHooks();

// True when gtest only lists the tests (ctest's discovery); no display then.
bool ListingOnly(int argc, char** argv);

// Makes a decimal-comma locale ("de_DE.UTF-8") available under a private
// LOCPATH in the home with localedef when the system has none. Returns its
// name, or an empty string when no such locale can be had.
std::string DecimalCommaLocale();
}
