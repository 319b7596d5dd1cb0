#pragma once

// A null device for a test to point the program at, safe against a fault in
// the code under test. A process that may create entries in /dev (root)
// could replace the system's /dev/null by a fault, so it gets a null device
// of its own, made in `folder`; any other process gets the system's, which
// it cannot replace. Empty when neither can be had.

#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

inline std::string NullDeviceIn(const std::string& folder)
{
    if (access("/dev", W_OK) != 0)
        return "/dev/null";
    const std::string own = folder + "/null";
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return "";
    return own;
}
