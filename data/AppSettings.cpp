#include "AppSettings.h"

#include "SettingsFile.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <cstdio>

namespace
{
// Standard output in narrow characters: wx's wide printf writes nothing once
// the stream has been used narrow, as it has by any earlier printf.
void PrintOut(const wxString& text)
{
    std::fputs(text.utf8_str(), stdout);
}

const char* const KeyConfigured = "Configured";
const char* const KeyWorkspace = "Workspace";
const char* const KeyLastOpenedFile = "Last Opened File";
const char* const KeySerialPortDevice = "Serial Port Device";
const char* const KeyCodePack = "Code Pack";

// The toolkit's configuration object, made a SettingsFile where the toolkit
// would make its own (~/.<program name>) when there is none yet.
wxConfigBase* TakeStore()
{
    wxConfigBase* store = wxConfigBase::Get(false);
    if (!store)
    {
        store = new SettingsFile(wxTheApp ? wxTheApp->GetAppName() : wxString("QuorChart"));
        wxConfigBase::Set(store);
    }
    return store;
}
}

AppSettings::AppSettings()
    : m_config(TakeStore()),
      m_xAxisMin(2.0f),
      m_xAxisMax(34.0f),
      m_yAxisMin(0.0f),
      m_yAxisMax(100.0f)
{
    m_config->SetRecordDefaults(true);
    FirstRunSetup();
}

void AppSettings::FirstRunSetup()
{
    wxString configured = Read(KeyConfigured);
    if (configured == "true")
        return;
    PrintOut(wxString::Format("Settings Test setting: %s\n", configured));

    wxString folderName = wxStandardPaths::Get().GetDocumentsDir() +
                          wxFileName::GetPathSeparator() + "Quor Data";
    PrintOut(wxString::Format("folderName: %s\n", folderName));
    if (!wxDirExists(folderName))
    {
        wxLogNull quiet;  // the user is not told; the line below is the only trace
        wxMkdir(folderName, 0777);
        if (!wxDirExists(folderName))
            PrintOut("Error creating folder. Warn user.\n");
    }
    // Even a folder that could not be made becomes the workspace, and the
    // step is not retried: the folder's users cope with a missing folder.
    SetWorkspace(folderName);
    Write(KeyConfigured, "true");
    Flush();
}

wxString AppSettings::Read(const wxString& key) const
{
    wxString value;
    m_config->Read(key, &value);
    return value;
}

void AppSettings::Write(const wxString& key, const wxString& value)
{
    m_config->Write(key, value);
}

wxString AppSettings::GetWorkspace() const { return Read(KeyWorkspace); }
void AppSettings::SetWorkspace(const wxString& folder) { Write(KeyWorkspace, folder); }
wxString AppSettings::GetLastOpenedFile() const { return Read(KeyLastOpenedFile); }
void AppSettings::SetLastOpenedFile(const wxString& path) { Write(KeyLastOpenedFile, path); }
wxString AppSettings::GetSerialPortDevice() const { return Read(KeySerialPortDevice); }
void AppSettings::SetSerialPortDevice(const wxString& port) { Write(KeySerialPortDevice, port); }
wxString AppSettings::GetCodePack() const { return Read(KeyCodePack); }
void AppSettings::SetCodePack(const wxString& path) { Write(KeyCodePack, path); }

bool AppSettings::Flush()
{
    return m_config->Flush(false);
}

wxString AppSettings::GetFlushFailure() const
{
    const auto* file = dynamic_cast<const SettingsFile*>(m_config);
    return file ? file->GetFailure() : wxString();
}

wxString AppSettings::GetStorePath() const
{
    const auto* file = dynamic_cast<const SettingsFile*>(m_config);
    return file ? file->GetFilePath() : wxString();
}
