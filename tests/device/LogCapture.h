#pragma once

// Test helpers for the two diagnostic channels: the toolkit's log (error
// reports the user would see) and the program's debug-log file.

#include "DebugLog.h"
#include "ProcessGlobals.h"
#include "WxLogRecorder.h"

#include <wx/log.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// Sets the debug level for one test, starts the log file afresh and puts the
// level back to 0 at the end. The level is set once before the threads that
// read it start: make the scope before a device worker starts, and let the
// worker end before the scope does.
class DebugLogScope
{
public:
    explicit DebugLogScope(int level)
    {
        unlink(get_log_file().c_str());
        debug_level = level;
    }
    ~DebugLogScope() { debug_level = 0; }

    static std::string Text()
    {
        std::ifstream in(get_log_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Contains(const std::string& part) { return Text().find(part) != std::string::npos; }
};
