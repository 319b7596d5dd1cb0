/*
 * Creates a pseudo-terminal for a simulated instrument and publishes its slave side under a
 * symlink that tests open as a serial port. UniqueLinkPath builds the path, Open makes the master
 * and the link, and Close releases both, so the same linkPath goes to Open and Close.
 */
#include "PseudoTerminal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace PseudoTerminal
{
std::string UniqueLinkPath(const char* stem)
{
    // Shared by every call and atomic, so threads asking at once get distinct numbers; with the
    // pid, paths also differ between processes.
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-" + stem + "-" +
           std::to_string(getpid()) + "-" + std::to_string(++counter);
}

int Open(const std::string& linkPath, std::string* slaveName, bool raw)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0)
        return -1;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
    {
        close(master);
        return -1;
    }
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
    {
        close(master);
        return -1;
    }
    if (raw)
    {
        termios tio;
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    close(slave);
    const std::string fresh = linkPath + ".new";
    // A leftover ".new" link from an earlier failed call would make symlink fail, so it is removed
    // first.
    unlink(fresh.c_str());
    if (symlink(name, fresh.c_str()) != 0 || rename(fresh.c_str(), linkPath.c_str()) != 0)
    {
        unlink(fresh.c_str());
        close(master);
        return -1;
    }
    if (slaveName)
        *slaveName = name;
    return master;
}

void Close(int& master, const std::string& linkPath)
{
    if (master >= 0)
    {
        close(master);
        master = -1;
    }
    if (!linkPath.empty())
        unlink(linkPath.c_str());
}
}
