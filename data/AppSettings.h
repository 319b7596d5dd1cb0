#pragma once

#include <wx/string.h>

class wxConfigBase;

// The program's one settings object over the toolkit's per-user
// configuration store (on Linux the file ~/.QuorChart, written by
// SettingsFile). No other file spells a key. Created once at start-up and
// reached through app_settings.
class AppSettings
{
public:
    AppSettings();

    // Runs at every start; does its work only until "Configured" is "true".
    void FirstRunSetup();

    wxString GetWorkspace() const;
    void SetWorkspace(const wxString& folder);
    wxString GetLastOpenedFile() const;
    void SetLastOpenedFile(const wxString& path);
    wxString GetSerialPortDevice() const;
    void SetSerialPortDevice(const wxString& port);
    wxString GetCodePack() const;
    void SetCodePack(const wxString& path);

    wxString GetDataFileExtension() const { return ".csv"; }
    wxString GetFirmwareExtension() const { return ".qfw"; }

    // Writes out every pending setting. False when they could not be
    // written: standard error has said so, and GetFlushFailure says why.
    bool Flush();
    // Why the last flush failed (empty when it worked), and the file it was
    // for.
    wxString GetFlushFailure() const;
    wxString GetStorePath() const;

    // Default axis limits every new chart starts from.
    float GetXAxisMin() const { return m_xAxisMin; }
    float GetXAxisMax() const { return m_xAxisMax; }
    float GetYAxisMin() const { return m_yAxisMin; }
    float GetYAxisMax() const { return m_yAxisMax; }

private:
    wxString Read(const wxString& key) const;
    void Write(const wxString& key, const wxString& value);

    wxConfigBase* m_config;
    float m_xAxisMin;
    float m_xAxisMax;
    float m_yAxisMin;
    float m_yAxisMax;
};
