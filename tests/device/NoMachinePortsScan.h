#pragma once

// Scan options under which the serial scan probes none of the machine's own
// ports: an empty device folder of the test's own and no sysfs. What the
// scan finds is then the remembered port, and the extra paths a test adds.

#include "SerialPortPosix.h"
#include "TestEnv.h"

#include <string>

#include <sys/stat.h>

inline SerialScanOptions NoMachinePortsScan()
{
    const std::string folder = TestEnv::Home() + "/empty-dev";
    mkdir(folder.c_str(), 0700);
    SerialScanOptions options;
    options.devFolder = folder;
    options.sysfsFolder = folder + "/no-sysfs";
    return options;
}
