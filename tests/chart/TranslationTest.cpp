// Every text a chart page shows goes through the translation catalogue, and
// the extraction a translator runs finds it: under a pseudo-translation made
// from the sources every such text carries the marker.

#include "ChartTestUtil.h"
#include "PrintOut.h"
#include "PseudoTranslation.h"
#include "WxLogRecorder.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <cctype>
#include <fstream>
#include <memory>

using namespace charttest;

namespace
{
// Each test runs with a pseudo-translation built from the sources in SetUp. It is skipped when the
// gettext tools are missing, so no chart is made in that case.
class TranslationTest : public ChartFixture
{
protected:
    void SetUp() override
    {
        // The skip comes before ChartFixture::SetUp, so a skipped test never builds the chart.
        if (!PseudoTranslation::ToolsAvailable())
            GTEST_SKIP() << "the gettext tools are not installed";
        ChartFixture::SetUp();
        m_pseudo = std::make_unique<PseudoTranslation>("chart data");
        ASSERT_TRUE(m_pseudo->Ready());
    }
    void TearDown() override
    {
        // The m_frame guard means a test skipped in SetUp, which never called ChartFixture::SetUp,
        // does not tear down a chart. The chart goes before the pseudo-translation is released.
        if (m_frame)
            ChartFixture::TearDown();
        m_pseudo.reset();
    }

    // Every text of the rendered chart with a letter in it, except the title
    // line's file name and date: those are the test's own.
    void ExpectEveryWordMarked(const char* what)
    {
        const HistogramData& data = *m_chart->GetData();
        // The file name and the date come from the test's own data, not from the catalogue, so
        // they are left out of the check.
        const std::string name = wxFileName(data.m_name).GetFullName().utf8_string();
        const std::string when = (data.m_date + " " + data.m_time).utf8_string();
        int marked = 0;
        for (const SvgText& t : RenderSvg())
        {
            // A text counts only if it has at least one letter under std::isalpha. Pure numbers,
            // such as axis tick labels, are skipped.
            bool words = false;
            for (unsigned char c : t.text)
                words = words || std::isalpha(c);
            if (!words || t.text == name || t.text == when)
                continue;
            EXPECT_TRUE(Marked(wxString::FromUTF8(t.text))) << what << ": " << t.text;
            ++marked;
        }
        // Requiring more than ten checked texts stops a render that shows almost nothing from
        // passing with no checks.
        EXPECT_GT(marked, 10) << what;
    }

    std::unique_ptr<PseudoTranslation> m_pseudo;
};
}

TEST_F(TranslationTest, LegendAndAxisTitlesInEveryState)
{
    Load(Example("cells-55um.csv"));
    m_chart->m_showGates = true;
    ExpectEveryWordMarked("fit and gate shown");
    m_chart->m_diameterView = false;
    ExpectEveryWordMarked("volume view");
    m_chart->m_diameterView = true;
    m_chart->m_showGates = false;
    // Setting noFit by hand gives the no-fit legend without loading a file that has no fit.
    m_chart->GetData()->m_fitSummary.noFit = 1;
    ExpectEveryWordMarked("no fit, no gate");
    Load(Example("small-particles-55um.csv"));
    ExpectEveryWordMarked("small-particle mode");
}

TEST_F(TranslationTest, ContextMenuSaveAndPrintMessages)
{
    const std::unique_ptr<wxMenu> menu = m_chart->CreateContextMenu();
    for (const wxMenuItem* item : menu->GetMenuItems())
    {
        if (item->IsSeparator())
            continue;
        EXPECT_TRUE(Marked(item->GetItemLabel())) << item->GetItemLabel();
    }

    wxTEST_DIALOG(m_chart->SaveBitmapToFile(), ExpectMarkedFileDialog());
    wxTEST_DIALOG(m_chart->SaveChartPicture(wxString::FromUTF8(TempPath("chart.gif"))),
                  ExpectMarkedBox());

    WxLogRecorder log;
    // Two failed prints must each give exactly one message that is not a debug record, as the
    // count of 2 below requires.
    ReportPrintResult(false, wxPRINTER_ERROR, wxPrintData());
    ReportPrintResult(false, wxPRINTER_CANCELLED, wxPrintData());
    int shown = 0;
    for (const auto& record : log.records)
    {
        if (record.first == wxLOG_Debug)
            continue;
        EXPECT_TRUE(Marked(record.second)) << record.second;
        ++shown;
    }
    EXPECT_EQ(shown, 2);
}

TEST_F(TranslationTest, FileOpenErrors)
{
    std::vector<wxString> shown;
    // The lambda holds a reference to the local vector, so the reporter is reset to nullptr before
    // the vector goes out of scope.
    SetFileErrorReporter([&shown](const wxString& message, const wxString& title, wxWindow*) {
        shown.push_back(title);
        shown.push_back(message);
    });
    HistogramData data;
    data.ReadHistogramData(wxString::FromUTF8(TempPath("no-such-file.csv")));
    const std::string notData = TempPath("not-data.csv");
    std::ofstream(notData) << "Hello\n";
    data.ReadHistogramData(wxString::FromUTF8(notData));
    SetFileErrorReporter(nullptr);
    // A missing file and a file without data each report one title and one message, which makes
    // four texts.
    ASSERT_EQ(shown.size(), 4u);
    for (const wxString& text : shown)
        EXPECT_TRUE(Marked(text)) << text;
}
