#pragma once

// A settings store of a test's own, in the test's private home folder, so
// that no test sees what another one stored. Both helpers put back what was
// there when they are done.

#include "AppSettings.h"
#include "ProcessGlobals.h"
#include "SettingsFile.h"
#include "TestEnv.h"

#include <wx/config.h>
#include <wx/fileconf.h>

#include <memory>
#include <optional>

// The toolkit's configuration object is the program's settings file
// ~/.<name>, emptied, for as long as this lives; afterwards there is none (the toolkit makes its default
// one when it is next asked).
class TestConfigFile
{
public:
    explicit TestConfigFile(const wxString& name)
    {
        Drop();
        wxConfigBase::Set(new SettingsFile(name, Path(name)));
        wxConfigBase::Get()->DeleteAll();
    }
    ~TestConfigFile() { Drop(); }

    TestConfigFile(const TestConfigFile&) = delete;
    TestConfigFile& operator=(const TestConfigFile&) = delete;

    // Where the file of that name lies.
    static wxString Path(const wxString& name) { return wxString(TestEnv::Home()) + "/." + name; }

private:
    static void Drop() { std::unique_ptr<wxConfigBase> old(wxConfigBase::Set(nullptr)); }
};

// A new AppSettings over an emptied configuration file ~/.<name>, reached
// through app_settings from Open until Close (or the end of this object).
class TestSettingsStore
{
public:
    TestSettingsStore() = default;
    ~TestSettingsStore() { Close(); }

    TestSettingsStore(const TestSettingsStore&) = delete;
    TestSettingsStore& operator=(const TestSettingsStore&) = delete;

    // As at the program's first start: the first-run step makes the data
    // folder "Quor Data" in the home folder and stores it as "Workspace".
    void Open(const wxString& name)
    {
        Close();
        m_config.emplace(name);
        Install();
    }

    // Already configured, with `workspace` (which the test makes) as the data
    // folder.
    void Open(const wxString& name, const wxString& workspace)
    {
        Close();
        m_config.emplace(name);
        wxConfigBase::Get()->Write("Configured", "true");
        Install();
        m_settings->SetWorkspace(workspace);
    }

    // Puts app_settings back as it was and drops the store and its file.
    void Close()
    {
        if (!m_settings)
            return;
        app_settings = m_saved;
        m_settings.reset();
        m_config.reset();
    }

    AppSettings* operator->() const { return m_settings.get(); }

private:
    void Install()
    {
        m_settings = std::make_unique<AppSettings>();
        m_saved = app_settings;
        app_settings = m_settings.get();
    }

    std::optional<TestConfigFile> m_config;
    std::unique_ptr<AppSettings> m_settings;
    AppSettings* m_saved = nullptr;
};
