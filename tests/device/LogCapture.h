#pragma once

// Test helpers for the two diagnostic channels: the toolkit's log (error
// reports the user would see) and the program's debug-log file.

#include "DebugLog.h"
#include "ProcessGlobals.h"

#include <wx/log.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// Collects the toolkit's log messages while it lives.
class WxLogCapture : public wxLog
{
public:
    WxLogCapture() { m_previous = wxLog::SetActiveTarget(this); }
    ~WxLogCapture() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<std::pair<wxLogLevel, std::string>> messages;

    // The toolkit puts a time stamp before the text.
    bool HasError(const std::string& text) const
    {
        for (const auto& m : messages)
            if (m.first == wxLOG_Error && m.second.size() >= text.size() &&
                m.second.compare(m.second.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        messages.emplace_back(level, msg.ToStdString());
    }

private:
    wxLog* m_previous;
};

// Sets the debug level for one test, starts the log file afresh and puts the
// level back to 0 at the end.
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
