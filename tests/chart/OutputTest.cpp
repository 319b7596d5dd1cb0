// The ways a chart leaves the screen: image files (decoded and compared with
// the chart's own render), the clipboard (read back), the printout (drawn on
// a page-sized bitmap as a print run would) and what follows a print run.
#include "ChartTestUtil.h"

#include "PrintOut.h"
#include "WxLogRecorder.h"

#include <wx/clipbrd.h>
#include <wx/cmndata.h>
#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <algorithm>

using namespace charttest;

namespace
{
// Pixels in which two images differ; -1 when their sizes differ.
long DifferentPixels(const wxImage& a, const wxImage& b)
{
    if (a.GetSize() != b.GetSize())
        return -1;
    long n = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                ++n;
    return n;
}

// Bounding box of every pixel that is not (nearly) white.
wxRect InkBox(const wxImage& img)
{
    int x0 = img.GetWidth(), y0 = img.GetHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) < 235 || img.GetGreen(x, y) < 235 || img.GetBlue(x, y) < 235)
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return wxRect();
    return wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

std::string FileStart(const std::string& path, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(&s[0], static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

// Records the message box it answers.
struct SeenBox
{
    int shown = 0;
    wxString message;
    wxString caption;
    long style = 0;
};

class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox>
{
public:
    explicit ExpectBox(SeenBox& seen) : m_seen(&seen) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        ++m_seen->shown;
        m_seen->message = dlg->GetMessage();
        m_seen->caption = dlg->GetCaption();
        m_seen->style = dlg->GetMessageDialogStyle();
        return wxID_OK;
    }

private:
    SeenBox* m_seen;
};

// Records how the save dialog was set up, then answers it. (GTK's native
// dialog neither keeps a window name nor hands back a path set without
// showing it, so only Cancel is driven here; the chosen path's part is
// SaveChartPicture.)
struct SeenFileDialog
{
    int shown = 0;
    wxString message;
    wxString directory;
    wxString filename;
    wxString wildcard;
    long style = 0;
};

class ExpectSaveDialog : public wxExpectModalBase<wxFileDialog, ExpectSaveDialog>
{
public:
    ExpectSaveDialog(SeenFileDialog& seen, int answer) : m_seen(&seen), m_answer(answer) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        ++m_seen->shown;
        m_seen->message = dlg->GetMessage();
        m_seen->directory = dlg->GetDirectory();
        m_seen->filename = dlg->GetFilename();
        m_seen->wildcard = dlg->GetWildcard();
        m_seen->style = dlg->GetWindowStyle();
        return m_answer;
    }

private:
    SeenFileDialog* m_seen;
    int m_answer;
};

void EnsurePrintSetup()
{
    if (!print_data)
    {
        print_data = new wxPrintData;
        page_setup_data = new wxPageSetupDialogData;
        *page_setup_data = *print_data;
        page_setup_data->SetMarginTopLeft(wxPoint(15, 15));
        page_setup_data->SetMarginBottomRight(wxPoint(15, 15));
    }
}

class OutputTest : public ChartFixture
{
protected:
    void LoadExample() { Load(Example("cells-55um.csv")); }

    std::string Fresh(const std::string& name)
    {
        const std::string path = TempPath(name);
        std::remove(path.c_str());
        return path;
    }

    // Saves through the helper and checks the decoded file against the render.
    void ExpectSavedAs(const std::string& name, wxBitmapType type, const std::string& magic)
    {
        SCOPED_TRACE(name);
        const std::string path = Fresh(name);
        ASSERT_TRUE(m_chart->SaveChartPicture(wxString::FromUTF8(path)));
        ASSERT_TRUE(wxFileName::FileExists(wxString::FromUTF8(path)));
        EXPECT_EQ(FileStart(path, magic.size()), magic);
        wxImage saved;
        ASSERT_TRUE(saved.LoadFile(wxString::FromUTF8(path), type));
        const wxImage rendered = RenderImage();
        EXPECT_EQ(saved.GetSize(), wxSize(m_chart->m_rect.width + 1, m_chart->m_rect.height + 1));
        EXPECT_EQ(DifferentPixels(saved, rendered), 0);
    }

    // The chart printed on a page of the given size in pixels and millimetres.
    wxImage PrintPage(int pw, int ph, int mmw, int mmh, int dpi)
    {
        EnsurePrintSetup();
        wxBitmap page(pw, ph, 24);
        wxMemoryDC dc(page);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        PrintOut printout(m_chart, "page");
        printout.SetDC(&dc);
        printout.SetPPIScreen(96, 96);
        printout.SetPPIPrinter(dpi, dpi);
        printout.SetPageSizePixels(pw, ph);
        printout.SetPageSizeMM(mmw, mmh);
        printout.SetPaperRectPixels(wxRect(0, 0, pw, ph));
        EXPECT_TRUE(printout.OnPrintPage(1));
        printout.SetDC(nullptr);
        dc.SelectObject(wxNullBitmap);
        return page.ConvertToImage();
    }
};

TEST_F(OutputTest, PngAndBmpFilesHoldTheChartPixelForPixel)
{
    LoadExample();
    // The type comes from the ending in any letter case; the name stays as entered.
    ExpectSavedAs("Chart.PNG", wxBITMAP_TYPE_PNG, "\x89PNG");
    ExpectSavedAs("chart.png", wxBITMAP_TYPE_PNG, "\x89PNG");
    ExpectSavedAs("chart.bmp", wxBITMAP_TYPE_BMP, "BM");
    ExpectSavedAs("Chart.Bmp", wxBITMAP_TYPE_BMP, "BM");
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(TempPath("chart.PNG"))));

    // A folder that does not exist: the image handler's own error, no box.
    const wxString missing = wxString::FromUTF8(TempPath("no-such-dir/chart.png"));
    WxLogRecorder log;
    EXPECT_FALSE(m_chart->SaveChartPicture(missing));
    EXPECT_TRUE(log.HasLevel(wxLOG_Error));
    EXPECT_TRUE(log.Has(wxLOG_Debug, "Saved image to: " + missing));
}

TEST_F(OutputTest, PageOf900By430GivesA901By431Image)
{
    LoadExample();
    const std::string path = Fresh("size.png");
    ASSERT_TRUE(m_chart->SaveChartPicture(wxString::FromUTF8(path)));
    wxImage saved(wxString::FromUTF8(path));
    ASSERT_TRUE(saved.IsOk());
    EXPECT_EQ(saved.GetWidth(), 901);
    EXPECT_EQ(saved.GetHeight(), 431);
    // The extra column and row belong to the white background.
    EXPECT_EQ(InkBox(saved).GetRight() < 900, true);
    EXPECT_EQ(InkBox(saved).GetBottom() < 430, true);
}

TEST_F(OutputTest, OtherFileTypesGetTheSaveErrorBoxAndNothingIsWritten)
{
    LoadExample();
    for (const char* name : {"chart.jpg", "chart", "png", "chart.png.txt", "chart.bmpx"})
    {
        SCOPED_TRACE(name);
        const std::string path = Fresh(name);
        SeenBox seen;
        bool saved = true;
        wxTEST_DIALOG(saved = m_chart->SaveChartPicture(wxString::FromUTF8(path)), ExpectBox(seen));
        EXPECT_FALSE(saved);
        EXPECT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.message, "Invalid file type. Please use either png or bmp.");
        EXPECT_EQ(seen.caption, "Save Error");
        EXPECT_TRUE(seen.style & wxOK);
        EXPECT_TRUE(seen.style & wxICON_INFORMATION);
        EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(path)));
    }
}

TEST_F(OutputTest, SaveDialogOffersTheTestsNameAndCancelSavesNothing)
{
    const std::string dir = TempPath("cancel");
    wxFileName::Mkdir(wxString::FromUTF8(dir), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string data = dir + "/run 7.csv";
    WriteDataFile(data, "Test 7, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, vo=40.0,", Population(1200, 12, 2, 500));
    Load(data);
    EXPECT_EQ(m_chart->DefaultImageName(), "run 7.png");

    SeenFileDialog seen;
    wxTEST_DIALOG(m_chart->SaveBitmapToFile(), ExpectSaveDialog(seen, wxID_CANCEL));
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.message, "Save Chart Picture");
    EXPECT_EQ(seen.filename, "run 7.png");
    EXPECT_EQ(seen.wildcard, "PNG or BMP file (*.png;*.bmp)|*.png;*.bmp");
    EXPECT_TRUE(seen.style & wxFD_SAVE);
    EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
    wxArrayString images;
    wxDir::GetAllFiles(wxString::FromUTF8(dir), &images, "*.png");
    wxDir::GetAllFiles(wxString::FromUTF8(dir), &images, "*.bmp");
    EXPECT_TRUE(images.empty());
    wxDir::GetAllFiles(wxString::FromUTF8(TestEnv::Home()), &images, "run 7.*");
    EXPECT_EQ(images.size(), 1u); // only the data file itself
}

TEST_F(OutputTest, EmptyPageSavesTheEmptyChartAsDotPng)
{
    EXPECT_EQ(m_chart->DefaultImageName(), ".png");
    const std::string path = Fresh(".png");
    ASSERT_TRUE(m_chart->SaveChartPicture(wxString::FromUTF8(path)));
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(DifferentPixels(saved, RenderImage()), 0);
    // Grid, labels and frame, but nothing from a test.
    EXPECT_FALSE(InkBox(saved).IsEmpty());

    // A page whose file failed to load is empty in the same way.
    Load(TempPath("missing.csv"), false);
    EXPECT_EQ(m_chart->DefaultImageName(), ".png");
}

// The one test that uses the clipboard (it is shared by every program on
// the display).
TEST_F(OutputTest, ClipboardHoldsTheChartBitmap)
{
    if (!wxTheClipboard->Open())
        GTEST_SKIP() << "the clipboard cannot be opened on this display";
    wxTheClipboard->Clear();
    wxTheClipboard->Close();

    auto readBack = [](wxImage& out) {
        ASSERT_TRUE(wxTheClipboard->Open());
        EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
        wxBitmapDataObject object;
        const bool got = wxTheClipboard->GetData(object);
        wxTheClipboard->Close();
        ASSERT_TRUE(got);
        ASSERT_TRUE(object.GetBitmap().IsOk());
        out = object.GetBitmap().ConvertToImage();
    };

    // The empty page first, then the loaded test replacing it.
    m_chart->CopyToClipboard();
    wxImage empty;
    readBack(empty);
    EXPECT_EQ(empty.GetSize(), wxSize(901, 431));
    EXPECT_EQ(DifferentPixels(empty, RenderImage()), 0);

    LoadExample();
    m_chart->CopyToClipboard();
    wxImage chart;
    readBack(chart);
    EXPECT_EQ(DifferentPixels(chart, RenderImage()), 0);
    EXPECT_GT(DifferentPixels(chart, empty), 0);
}

struct PageCase
{
    const char* what;
    int clientW, clientH; // chart page
    int pw, ph, mmw, mmh, dpi;
    bool widthBound;      // the chart spans the width between the margins
};

TEST_F(OutputTest, PrintoutFitsTheChartIntoTheMarginsAtTheTop)
{
    LoadExample();
    const PageCase cases[] = {
        {"wide chart, portrait A4 at 100 dpi", 900, 430, 827, 1169, 210, 297, 100, true},
        {"wide chart, portrait letter at 72 dpi", 900, 430, 612, 792, 216, 279, 72, true},
        {"tall chart, landscape A4 at 100 dpi", 400, 700, 1169, 827, 297, 210, 100, false},
    };
    for (const PageCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Resize(c.clientW, c.clientH);
        const wxRect ink = InkBox(RenderImage());
        const wxImage page = PrintPage(c.pw, c.ph, c.mmw, c.mmh, c.dpi);

        const int mx = static_cast<int>(std::lround(15.0 * c.pw / c.mmw));
        const int my = static_cast<int>(std::lround(15.0 * c.ph / c.mmh));
        const double innerW = c.pw - 2 * mx;
        const double innerH = c.ph - 2 * my;
        const double s = std::min(innerW / c.clientW, innerH / c.clientH);
        EXPECT_EQ(c.widthBound, innerW / c.clientW <= innerH / c.clientH);
        // Centred between the side margins, at the top margin.
        const double left = mx + (innerW - s * c.clientW) / 2;
        const double top = my;

        const wxRect printed = InkBox(page);
        ASSERT_FALSE(printed.IsEmpty());
        const double tol = 2 + s;
        EXPECT_NEAR(printed.x, left + s * ink.x, tol);
        EXPECT_NEAR(printed.y, top + s * ink.y, tol);
        EXPECT_NEAR(printed.GetRight(), left + s * (ink.GetRight() + 1), tol);
        EXPECT_NEAR(printed.GetBottom(), top + s * (ink.GetBottom() + 1), tol);
        // Nothing outside the margins.
        EXPECT_GE(printed.x, mx);
        EXPECT_GE(printed.y, my);
        EXPECT_LE(printed.GetRight(), c.pw - mx);
        EXPECT_LE(printed.GetBottom(), c.ph - my);
        if (c.widthBound)
            EXPECT_NEAR(s * c.clientW, innerW, 0.5);
        else
            EXPECT_NEAR(s * c.clientH, innerH, 0.5);
    }
}

TEST_F(OutputTest, PrintoutIsOnePageNamedAfterTheTest)
{
    LoadExample();
    PrintOut printout(m_chart, m_chart->GetData()->m_name);
    EXPECT_EQ(printout.GetTitle(), m_chart->GetData()->m_name);
    int minPage = 0, maxPage = 0, from = 0, to = 0;
    printout.GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(minPage, 1);
    EXPECT_EQ(maxPage, 1);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 1);
    EXPECT_FALSE(printout.HasPage(0));
    EXPECT_TRUE(printout.HasPage(1));
    EXPECT_FALSE(printout.HasPage(2));
    // Without a DC there is nothing to print on.
    EXPECT_FALSE(printout.OnPrintPage(1));
}

TEST_F(OutputTest, EmptyPagePrintsTheEmptyChartAndAPageWithNoAreaStaysBlank)
{
    const wxImage empty = PrintPage(827, 1169, 210, 297, 100);
    EXPECT_FALSE(InkBox(empty).IsEmpty());

    // A chart without a client area has nothing to scale.
    m_chart->SetPlotArea(0, 0);
    m_chart->m_plotWidth = -m_chart->m_marginLeft - m_chart->m_marginRight;
    const wxImage blank = PrintPage(827, 1169, 210, 297, 100);
    EXPECT_TRUE(InkBox(blank).IsEmpty());
}

TEST(PrintResult, SuccessKeepsTheChoicesFailureAndCancelAreReported)
{
    EnsurePrintSetup();
    print_data->SetPrinterName("First");

    wxPrintData chosen;
    chosen.SetPrinterName("Second");
    chosen.SetOrientation(wxLANDSCAPE);
    {
        WxLogRecorder log;
        ReportPrintResult(true, wxPRINTER_NO_ERROR, chosen);
        EXPECT_FALSE(log.HasLevel(wxLOG_Error));
        EXPECT_FALSE(log.HasLevel(wxLOG_Message));
    }
    // The next print starts with the printer chosen now.
    EXPECT_EQ(print_data->GetPrinterName(), "Second");
    EXPECT_EQ(print_data->GetOrientation(), wxLANDSCAPE);

    wxPrintData other;
    other.SetPrinterName("Third");
    {
        WxLogRecorder log;
        ReportPrintResult(false, wxPRINTER_ERROR, other);
        EXPECT_TRUE(log.Has(wxLOG_Error, "There was a problem printing. Perhaps your current "
                                         "printer is not set correctly?"));
        EXPECT_FALSE(log.HasLevel(wxLOG_Message));
    }
    {
        WxLogRecorder log;
        ReportPrintResult(false, wxPRINTER_CANCELLED, other);
        EXPECT_TRUE(log.Has(wxLOG_Message, "You canceled printing"));
        EXPECT_FALSE(log.HasLevel(wxLOG_Error));
    }
    // A failed or cancelled run keeps the previous settings.
    EXPECT_EQ(print_data->GetPrinterName(), "Second");
    print_data->SetPrinterName(wxEmptyString);
    print_data->SetOrientation(wxPORTRAIT);
}
}
