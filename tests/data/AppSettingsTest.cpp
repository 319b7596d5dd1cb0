/*
 * Tests how AppSettings sets up its store when it is built. A first run is any store whose
 * Configured key is not exactly "true". It makes the Quor Data folder under the test home, records
 * that folder as the workspace, marks the store configured and writes it to disk at once; an
 * already configured store is read as it stands. Each test starts from a fresh TestConfigFile with
 * no data folder. Stored reads the file through a separate wxFileConfig, so it sees only what was
 * actually written, and the printed progress lines are captured from standard output and checked.
 */
#include "AppSettings.h"
#include "FolderEntries.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/file.h>
#include <wx/fileconf.h>

#include <cstdio>
#include <optional>

namespace
{
// Each test starts from an empty store in the private home folder.
class AppSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_config.emplace("QuorChartTest");
        // wxRmdir removes only an empty folder, so tests that put files in it delete them before
        // they end.
        if (wxDirExists(DataFolder()))
            wxRmdir(DataFolder());
    }

    static wxString StorePath() { return TestConfigFile::Path("QuorChartTest"); }
    static wxString DataFolder() { return wxString(TestEnv::Home()) + "/Quor Data"; }

    // What another process would read from the store file.
    static wxString Stored(const wxString& key)
    {
        wxFileConfig file("QuorChartTest", "", StorePath());
        // The "<absent>" default tells a key that was never written apart from one stored as
        // empty.
        return file.Read(key, wxString("<absent>"));
    }

    std::optional<TestConfigFile> m_config;
};
}

TEST_F(AppSettingsTest, FirstRunCreatesDataFolderAndFlushes)
{
    testing::internal::CaptureStdout();
    AppSettings settings;
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(wxDirExists(DataFolder()));
    EXPECT_EQ(settings.GetWorkspace(), DataFolder());
    EXPECT_EQ(Stored("Configured"), "true");
    EXPECT_EQ(Stored("Workspace"), DataFolder());
    // A first run prints the old Configured value, which is empty here because the store is new,
    // followed by the folder it chose.
    EXPECT_NE(out.find("Settings Test setting: \n"), std::string::npos) << out;
    EXPECT_NE(out.find("folderName: " + DataFolder().ToStdString() + "\n"), std::string::npos);
    EXPECT_EQ(out.find("Error creating folder"), std::string::npos);
}

TEST_F(AppSettingsTest, ConfiguredStoreIsLeftAlone)
{
    wxConfigBase::Get()->Write("Configured", "true");
    wxConfigBase::Get()->Write("Workspace", "/somewhere/else");
    AppSettings settings;
    EXPECT_EQ(settings.GetWorkspace(), "/somewhere/else");
    EXPECT_FALSE(wxDirExists(DataFolder()));
}

TEST_F(AppSettingsTest, OtherCaseOfConfiguredRunsFirstRunAgain)
{
    // The comparison is case-sensitive, so "True" repeats the first run and replaces the stored
    // workspace.
    wxConfigBase::Get()->Write("Configured", "True");
    wxConfigBase::Get()->Write("Workspace", "/somewhere/else");
    testing::internal::CaptureStdout();
    AppSettings settings;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings.GetWorkspace(), DataFolder());
    EXPECT_NE(out.find("Settings Test setting: True\n"), std::string::npos);
}

TEST_F(AppSettingsTest, ExistingDataFolderIsReused)
{
    ASSERT_TRUE(wxMkdir(DataFolder()));
    wxString marker = DataFolder() + "/keep.csv";
    ASSERT_TRUE(wxFile().Create(marker));
    testing::internal::CaptureStdout();
    AppSettings settings;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(wxFileExists(marker));
    EXPECT_EQ(out.find("Error creating folder"), std::string::npos);
    // The marker is removed so the next SetUp can delete the then-empty folder.
    wxRemoveFile(marker);
}

TEST_F(AppSettingsTest, FolderThatCannotBeMadeStillBecomesWorkspace)
{
    // A plain file where the folder should be makes the folder impossible.
    ASSERT_TRUE(wxFile().Create(DataFolder()));
    testing::internal::CaptureStdout();
    AppSettings settings;
    std::string out = testing::internal::GetCapturedStdout();
    // Even when the folder cannot be made, the workspace still points at it and the store is still
    // marked configured.
    EXPECT_NE(out.find("Error creating folder. Warn user.\n"), std::string::npos);
    EXPECT_EQ(settings.GetWorkspace(), DataFolder());
    EXPECT_EQ(Stored("Configured"), "true");
    wxRemoveFile(DataFolder());
}

TEST_F(AppSettingsTest, KeysRoundTripAndDefaults)
{
    AppSettings settings;
    EXPECT_EQ(settings.GetLastOpenedFile(), "");
    EXPECT_EQ(settings.GetSerialPortDevice(), "");
    EXPECT_EQ(settings.GetCodePack(), "");
    settings.SetLastOpenedFile("/data/a b.csv");
    settings.SetSerialPortDevice("/dev/ttyUSB0");
    settings.SetCodePack("/fw/pack.qfw");
    settings.SetWorkspace("/data");
    EXPECT_EQ(settings.GetLastOpenedFile(), "/data/a b.csv");
    EXPECT_EQ(settings.GetSerialPortDevice(), "/dev/ttyUSB0");
    EXPECT_EQ(settings.GetCodePack(), "/fw/pack.qfw");
    EXPECT_EQ(settings.GetWorkspace(), "/data");

    // Setters do not flush; deleting the configuration object (as the
    // application does at exit) writes them out.
    delete wxConfigBase::Set(nullptr);
    EXPECT_EQ(Stored("Last Opened File"), "/data/a b.csv");
    EXPECT_EQ(Stored("Serial Port Device"), "/dev/ttyUSB0");
    EXPECT_EQ(Stored("Code Pack"), "/fw/pack.qfw");

    // These getters still answer after the configuration object has been deleted.
    EXPECT_FLOAT_EQ(settings.GetXAxisMin(), 2.0f);
    EXPECT_FLOAT_EQ(settings.GetXAxisMax(), 34.0f);
    EXPECT_FLOAT_EQ(settings.GetYAxisMin(), 0.0f);
    EXPECT_FLOAT_EQ(settings.GetYAxisMax(), 100.0f);
    EXPECT_EQ(settings.GetDataFileExtension(), ".csv");
    EXPECT_EQ(settings.GetFirmwareExtension(), ".qfw");
}

// The first run's flush with a folder in the store's place: said on standard
// error, and no scratch file is left beside it.
TEST_F(AppSettingsTest, FirstRunThatCannotWriteTheStoreSaysSo)
{
    // A folder at the store's path makes writing the store fail.
    ASSERT_TRUE(wxMkdir(StorePath()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        AppSettings settings;
        EXPECT_EQ(settings.GetStorePath(), StorePath());
        EXPECT_EQ(settings.GetFlushFailure(), "a folder stands in its place");
        EXPECT_EQ(settings.GetWorkspace(), DataFolder());
    }
    testing::internal::GetCapturedStdout();
    // A line of its own, not the debug log's copy.
    const std::string err = "\n" + testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nQuorChart: the settings were not written to " + StorePath().ToStdString() +
                       ": a folder stands in its place\n"),
              std::string::npos)
        << err;
    // Only the store's own name may start with ".QuorChartTest" in the home folder; any other such
    // entry would be a leftover scratch file.
    for (const auto& entry : FolderEntries(TestEnv::Home()))
        EXPECT_TRUE(entry.first == ".QuorChartTest" || entry.first.rfind(".QuorChartTest", 0) != 0) << entry.first;
    // Both folders are empty by now, so wxRmdir can remove them.
    wxRmdir(StorePath());
    wxRmdir(DataFolder());
}
