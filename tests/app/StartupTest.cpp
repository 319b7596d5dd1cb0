#include "ProcessGlobals.h"
#include "FolderEntries.h"
#include "HistogramData.h"
#include "QuorApp.h"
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
#include <string>

#include <sys/stat.h>
#include <unistd.h>

TEST(Startup, TakesTheUsersNumberLocaleFromTheEnvironment)
{
    std::string locale = TestEnv::DecimalCommaLocale();
    if (locale.empty())
        GTEST_SKIP() << "no decimal-comma locale can be made here";
    setenv("LC_ALL", locale.c_str(), 1);
    UseEnvironmentLocale();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 2.5);
    EXPECT_STREQ(text, "2,500");
    EXPECT_EQ(std::strtod("7,25", nullptr), 7.25);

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
    EXPECT_EQ(page_setup_data->GetMarginTopLeft(), wxPoint(15, 15));
    EXPECT_EQ(page_setup_data->GetMarginBottomRight(), wxPoint(15, 15));
    EXPECT_EQ(page_setup_data->GetPrintData().GetPaperId(), print_data->GetPaperId());
}

TEST(Startup, ReaderErrorsBecomeMessageBoxes)
{
    InstallFileErrorBoxes();
    HistogramData data;
    wxTEST_DIALOG(data.ReadHistogramData("/nonexistent/file.csv"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("File Open Error box"));
    EXPECT_FALSE(data.m_valid);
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
    ModalCounter() { Register(); }
    ~ModalCounter() override { Unregister(); }
    int count = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++count;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};
}

// As the program ends normally (File > Exit, the close box): settings that
// cannot be written are said in a box besides standard error, and leave no
// scratch file; once they can be, they are written without a word.
TEST(Startup, SettingsNotWrittenAtExitAreSaidInABox)
{
    TestSettingsStore store;
    store.Open("QuorChartExitTest", wxString::FromUTF8(TestEnv::Home().c_str()));
    const std::string path = TestConfigFile::Path("QuorChartExitTest").ToStdString();
    std::remove(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    store->SetCodePack("/a/pack/of/this/session.qfw");

    testing::internal::CaptureStderr();
    bool written = true;
    wxTEST_DIALOG(written = WriteSettingsAtExit(),
                  ExpectSettingsError("The settings of this session could not be written to " + path +
                                      ":\na folder stands in its place\n\nWhat was changed in this session is "
                                      "lost."));
    const std::string err = "\n" + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_NE(err.find("\nQuorChart: the settings were not written to " + path + ": a folder stands in its place\n"),
              std::string::npos)
        << err;
    for (const auto& entry : FolderEntries(TestEnv::Home()))
        EXPECT_TRUE(entry.first == ".QuorChartExitTest" || entry.first.rfind(".QuorChartExitTest", 0) != 0)
            << entry.first;

    rmdir(path.c_str());
    ModalCounter boxes;
    EXPECT_TRUE(WriteSettingsAtExit());
    EXPECT_EQ(boxes.count, 0);
    EXPECT_EQ(wxFileConfig("", "", path).Read("Code Pack", wxString()), "/a/pack/of/this/session.qfw");
}
