#include "ProcessGlobals.h"
#include "HistogramData.h"
#include "QuorApp.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <wx/cmndata.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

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
