#pragma once

#include <wx/log.h>

#include <string>
#include <utility>
#include <vector>

// Records what reaches the toolkit's log, with its level, while it lives;
// the previous log target is put back afterwards.
class WxLogRecorder : public wxLog
{
public:
    WxLogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~WxLogRecorder() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<std::pair<wxLogLevel, wxString>> records;

    // The messages at error level or worse: what the user would be shown.
    std::vector<wxString> Errors() const
    {
        std::vector<wxString> errors;
        for (const auto& r : records)
            if (r.first <= wxLOG_Error)
                errors.push_back(r.second);
        return errors;
    }
    bool Has(wxLogLevel level, const wxString& text) const
    {
        for (const auto& r : records)
            if (r.first == level && r.second == text)
                return true;
        return false;
    }
    bool HasLevel(wxLogLevel level) const
    {
        for (const auto& r : records)
            if (r.first == level)
                return true;
        return false;
    }
    // An error whose text ends with `text` (system errors add their cause).
    bool HasError(const std::string& text) const
    {
        for (const wxString& e : Errors())
            if (e.EndsWith(wxString::FromUTF8(text.c_str())))
                return true;
        return false;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        records.emplace_back(level, msg);
    }

private:
    wxLog* m_previous;
};
