/*
 * Tests start-up and exit helpers of the application: taking the number locale from the
 * environment, creating the print setup, turning file reader errors into message boxes, and
 * writing the settings at exit when the place they go cannot take them. Modal boxes are answered
 * by wxTEST_DIALOG with expectation classes that check title and message, or counted unshown by
 * ModalCounter. Standard error is captured around each step, and SaidByTheProgram keeps only the
 * program's own prefixed lines for comparison. Settings tests put the global config and
 * app_settings back after each case.
 */
#include "ProcessGlobals.h"
#include "FolderEntries.h"
#include "HistogramData.h"
#include "NullDevice.h"
#include "QuorApp.h"
#include "ScratchFolder.h"
#include "SettingsFile.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"

#include <gtest/gtest.h>
#include <wx/cmndata.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

TEST(Startup, TakesTheUsersNumberLocaleFromTheEnvironment)
{
    std::string locale = TestEnv::DecimalCommaLocale();
    // Skipped rather than failed when no locale with a decimal comma is available.
    if (locale.empty())
        GTEST_SKIP() << "no decimal-comma locale can be made here";
    setenv("LC_ALL", locale.c_str(), 1);
    // After LC_ALL changes, both snprintf and strtod follow the C locale that UseEnvironmentLocale
    // sets.
    UseEnvironmentLocale();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 2.5);
    EXPECT_STREQ(text, "2,500");
    EXPECT_EQ(std::strtod("7,25", nullptr), 7.25);

    // Put back to the C locale, so tests later in this process print numbers with a point.
    setenv("LC_ALL", "C", 1);
    UseEnvironmentLocale();
    std::snprintf(text, sizeof text, "%.3f", 2.5);
    EXPECT_STREQ(text, "2.500");
}

TEST(Startup, PrintSetupHasFifteenMillimetreMargins)
{
    CreatePrintSetup();
    ASSERT_NE(print_data, nullptr);
    ASSERT_NE(page_setup_data, nullptr);
    // Margins are in millimetres, and the page setup must share the paper of the global print
    // data.
    EXPECT_EQ(page_setup_data->GetMarginTopLeft(), wxPoint(15, 15));
    EXPECT_EQ(page_setup_data->GetMarginBottomRight(), wxPoint(15, 15));
    EXPECT_EQ(page_setup_data->GetPrintData().GetPaperId(), print_data->GetPaperId());
}

TEST(Startup, ReaderErrorsBecomeMessageBoxes)
{
    // Installed before the read, so the failing open raises a box that wxTEST_DIALOG answers.
    InstallFileErrorBoxes();
    HistogramData data;
    wxTEST_DIALOG(data.ReadHistogramData("/nonexistent/file.csv"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("File Open Error box"));
    EXPECT_FALSE(data.m_valid);
    // Reset, so later tests do not get boxes from reader errors.
    SetFileErrorReporter(nullptr);
}

namespace
{
// The box that says the settings were not written.
class ExpectSettingsError : public wxExpectModal<wxMessageDialog>
{
public:
    explicit ExpectSettingsError(const wxString& message) : wxExpectModal<wxMessageDialog>(wxID_OK), m_message(message) {}

protected:
    // Checks the box's title and message and answers it with OK.
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), "Settings Error");
        EXPECT_EQ(dialog->GetMessage(), m_message);
        return wxID_OK;
    }

private:
    wxString m_message;
};

// Counts the modal dialogs that would have been shown, and shows none.
class ModalCounter : public wxModalDialogHook
{
public:
    // Registered and unregistered with the object's lifetime, so only boxes shown while it exists
    // are counted.
    ModalCounter() { Register(); }
    ~ModalCounter() override { Unregister(); }
    int count = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++count;
        // Returning anything other than wxID_NONE from Enter makes the toolkit skip showing the
        // dialog and return this value.
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};
}

// As the program ends normally (File > Quit, the close box): settings that
// cannot be written are said in a box besides standard error, and leave no
// scratch file; once they can be, they are written without a word.
TEST(Startup, SettingsNotWrittenAtExitAreSaidInABox)
{
    TestSettingsStore store;
    store.Open("QuorChartExitTest", wxString::FromUTF8(TestEnv::Home().c_str()));
    const std::string path = TestConfigFile::Path("QuorChartExitTest").ToStdString();
    // Any settings file left there is removed so the folder can be made in its place, which makes
    // the write fail.
    std::remove(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    store->SetCodePack("/a/pack/of/this/session.qfw");

    testing::internal::CaptureStderr();
    bool written = true;
    wxTEST_DIALOG(written = WriteSettingsAtExit(),
                  ExpectSettingsError("The settings of this session could not be written to " + path +
                                      ":\na folder stands in its place\n\nWhat was changed in this session is "
                                      "lost."));
    // A leading newline lets the search below demand a whole line, the first line included.
    const std::string err = "\n" + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_NE(err.find("\nQuorChart: the settings were not written to " + path + ": a folder stands in its place\n"),
              std::string::npos)
        << err;
    // No leftover scratch file: any entry in the home folder whose name starts with the settings
    // file's name must be that name itself.
    for (const auto& entry : FolderEntries(TestEnv::Home()))
        EXPECT_TRUE(entry.first == ".QuorChartExitTest" || entry.first.rfind(".QuorChartExitTest", 0) != 0)
            << entry.first;

    // With the folder gone the same write succeeds without any box, and the stored code pack can
    // be read back from the file.
    rmdir(path.c_str());
    ModalCounter boxes;
    EXPECT_TRUE(WriteSettingsAtExit());
    EXPECT_EQ(boxes.count, 0);
    EXPECT_EQ(wxFileConfig("", "", path).Read("Code Pack", wxString()), "/a/pack/of/this/session.qfw");
}

namespace
{
// The lines of standard error that the program says (the debug log's copies
// aside).
std::string SaidByTheProgram(const std::string& err)
{
    // Keeps only lines that start with the program's prefix, each ended with a newline.
    std::string said;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("QuorChart: ", 0) == 0)
            said += line + "\n";
    return said;
}
}

// Settings that must not be written where they would go: a link to a
// device, a file that could not be decoded at start. The program starts
// from the defaults and says why on standard error; as it ends, the box
// says that this session's settings were not written, and the link, the
// device and the file's bytes are as they were.
TEST(Startup, SettingsKeptFromBeingWrittenAreSaidInABoxAtQuit)
{
    const wxString name = "QuorChartKeptTest";
    const std::string path = TestConfigFile::Path(name).ToStdString();
    const std::string dataFolder = TestEnv::Home() + "/Quor Data";
    // Noted so that the test removes the default workspace folder at the end only if it was not
    // there before.
    const bool dataFolderThere = access(dataFolder.c_str(), F_OK) == 0;
    // A mark of UTF-32 before text in UTF-8.
    const char undecodableBytes[] = "\xFF\xFE\x00\x00Workspace=/home/user/my data\n";
    const std::string undecodable(undecodableBytes, sizeof undecodableBytes - 1);
    ScratchFolder scratch("kept-settings");
    const std::string device = NullDeviceIn(scratch.path);
    if (device.empty())
        GTEST_SKIP() << "no null device to link to";
    // The device's inode and device numbers are kept to show later that the link still points to
    // the same device.
    struct stat null = {};
    ASSERT_EQ(stat(device.c_str(), &null), 0);
    struct Case
    {
        const char* what;
        bool linkToDevice;   // else the undecodable file
        std::string saidAtStart;
        std::string reason;
    };
    const Case cases[] = {
        {"a link to the null device", true, "", "it links to " + device + ", which is a device, not a settings file"},
        {"a file that cannot be decoded", false,
         "QuorChart: the settings could not be read from " + path +
             ": its text could not be decoded as UTF-8, UTF-16 or UTF-32. This session runs with the default "
             "settings, and the file is kept as it is.\n",
         "it could not be read when the program started, and is kept as it is"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.linkToDevice)
        {
            ASSERT_EQ(symlink(device.c_str(), path.c_str()), 0);
        }
        else
        {
            std::ofstream(path, std::ios::binary) << undecodable;
        }
        // Kept so the global can be restored once this case's settings are discarded.
        AppSettings* const saved = app_settings;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Set returns the config it replaces, which is deleted here.
        std::unique_ptr<wxConfigBase> previous(wxConfigBase::Set(new SettingsFile(name, path)));
        previous.reset();
        // Reading the settings happens as AppSettings is built; the stored values must be refused,
        // so the workspace is the default data folder.
        auto settings = std::make_unique<AppSettings>();
        app_settings = settings.get();
        const std::string atStart = testing::internal::GetCapturedStderr();
        // Standard output is captured only to keep it out of the test log and is thrown away.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(settings->GetWorkspace(), dataFolder) << "not the defaults";
        settings->SetCodePack("/a/pack/of/this/session.qfw");

        testing::internal::CaptureStderr();
        bool written = true;
        wxTEST_DIALOG(written = WriteSettingsAtExit(),
                      ExpectSettingsError("The settings of this session could not be written to " + path + ":\n" +
                                          c.reason + "\n\nWhat was changed in this session is lost."));
        // Set(nullptr) hands back the SettingsFile for deletion; app_settings is restored before
        // the local settings are freed, so the global never points at freed settings.
        delete wxConfigBase::Set(nullptr);
        app_settings = saved;
        settings.reset();
        const std::string atEnd = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(written);
        const std::string notWritten = "QuorChart: the settings were not written to " + path + ": " + c.reason + "\n";
        // Read at start, then the first run's write refused.
        EXPECT_EQ(SaidByTheProgram(atStart), c.saidAtStart + notWritten);
        EXPECT_EQ(SaidByTheProgram(atEnd), notWritten);
        struct stat info = {};
        // lstat examines the link itself instead of the device it points to.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        if (c.linkToDevice)
        {
            // The buffer is zero-filled and readlink is given one byte less, so the target stays
            // NUL-terminated.
            char target[4096] = {};
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
            EXPECT_EQ(target, device);
            ASSERT_EQ(stat(device.c_str(), &info), 0);
            EXPECT_TRUE(S_ISCHR(info.st_mode));
            EXPECT_EQ(info.st_ino, null.st_ino);
            EXPECT_EQ(info.st_rdev, null.st_rdev);
        }
        else
        {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), undecodable);
        }
        for (const auto& entry : FolderEntries(TestEnv::Home()))
            EXPECT_TRUE(entry.first == ".QuorChartKeptTest" || entry.first.rfind(".QuorChartKeptTest", 0) != 0)
                << entry.first;
        // Removed, so the next case starts with nothing at the path.
        std::remove(path.c_str());
    }
    if (!dataFolderThere)
        rmdir(dataFolder.c_str());
}
