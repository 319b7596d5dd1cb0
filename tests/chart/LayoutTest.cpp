// Every text of the chart readable from the main frame's minimum window size
// up: rendered at the page sizes of the minimum, the default and a wide
// window, in both views and with the legend's longest and shortest lines,
// no text box overlaps another or leaves the page, the legend's columns stay
// apart, and the tick labels thin out where all 17 do not fit. Checked on
// the text boxes of an SVG rendering, and on the pixels of the bitmap that
// the clipboard, the image files and the printout get.
#include "ChartTestUtil.h"

#include "Grid.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace charttest;

namespace
{
struct Box
{
    double left, top, right, bottom;
    std::string text;
};

// The box a text of an SVG rendering covers: its measured width, and the
// height and descent of its font as the SVG context measures them (the
// context puts the baseline at top + height - descent).
Box BoxOf(const SvgText& t, wxDC& measure)
{
    const std::string style = t.style;
    const size_t at = style.find("font-size:");
    const double points = at == std::string::npos ? 11 : std::atof(style.c_str() + at + 10);
    wxFont font(wxFontInfo(points).Family(wxFONTFAMILY_SWISS));
    measure.SetFont(font);
    wxCoord w = 0, h = 0, descent = 0;
    measure.GetTextExtent(wxString::FromUTF8(t.text.c_str()), &w, &h, &descent);
    if (t.transform.find("rotate(-90") != std::string::npos)
        return {t.x - (h - descent), t.y - t.width, t.x + descent, t.y, t.text};
    return {t.x, t.y - (h - descent), t.x + t.width, t.y + descent, t.text};
}

bool Overlap(const Box& a, const Box& b)
{
    // Boxes that merely touch do not overlap.
    return a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
}

struct Page
{
    const char* name;
    wxSize size;
};
const Page kPages[] = {{"minimum", kMinimumPage}, {"default", kDefaultPage}, {"wide", kWidePage}};

// The legend states with the most and the fewest lines.
enum class Legend
{
    GatedWithFit,
    NoFit,
    SmallParticles,
};

class LayoutTest : public ChartFixture
{
protected:
    void Show(Legend legend, bool diameterView)
    {
        Load(Example(legend == Legend::SmallParticles ? "small-particles-55um.csv" : "cells-55um.csv"));
        m_chart->m_showGates = legend != Legend::NoFit;
        m_chart->m_diameterView = diameterView;
        if (legend == Legend::NoFit)
            m_chart->GetData()->m_fitSummary.noFit = 1;
    }

    template <typename Check>
    void ForEveryLayout(Check check)
    {
        for (const Page& page : kPages)
            for (Legend legend : {Legend::GatedWithFit, Legend::NoFit, Legend::SmallParticles})
                for (bool diameterView : {true, false})
                {
                    SCOPED_TRACE(std::string(page.name) + (diameterView ? ", diameter view" : ", volume view") +
                                 ", legend " + std::to_string(static_cast<int>(legend)));
                    Resize(page.size.x, page.size.y);
                    Show(legend, diameterView);
                    check();
                }
    }

    // Client x of the label under tick i.
    double TickX(int i) const
    {
        return m_chart->m_marginLeft + RoundToInt(i * m_chart->m_plotWidth / 16);
    }
};
}

TEST_F(LayoutTest, NoTextOverlapsAnotherOrLeavesThePage)
{
    wxSVGFileDC measure(wxString::FromUTF8(TempPath("measure.svg")), 10, 10);
    ForEveryLayout([&] {
        const std::string path = TempPath("layout.svg");
        const std::vector<SvgText> texts = RenderSvg("layout.svg");
        const double width = m_chart->m_rect.width;
        const double height = m_chart->m_rect.height;
        std::vector<Box> boxes;
        for (const SvgText& t : texts)
            boxes.push_back(BoxOf(t, measure));
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const Box& a = boxes[i];
            EXPECT_TRUE(a.left >= 0 && a.right <= width && a.top >= 0 && a.bottom <= height)
                << '"' << a.text << "\" " << a.left << ".." << a.right << " x " << a.top << ".." << a.bottom;
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(Overlap(a, boxes[j])) << '"' << a.text << "\" and \"" << boxes[j].text << '"';
        }

        // The legend's columns: everything drawn from the first heading to
        // the second is column 1, the rest column 2.
        const auto heading1 = std::find_if(texts.begin(), texts.end(),
                                           [](const SvgText& t) { return t.text == "Concentrations"; });
        const auto heading2 = std::find_if(texts.begin(), texts.end(),
                                           [](const SvgText& t) { return t.text == "Cell/Particle Size"; });
        ASSERT_TRUE(heading1 != texts.end() && heading2 != texts.end());
        double column1Right = 0;
        double column2Left = width;
        for (auto t = heading1; t != texts.end(); ++t)
        {
            const Box b = BoxOf(*t, measure);
            if (t < heading2)
                column1Right = std::max(column1Right, b.right);
            else
                column2Left = std::min(column2Left, b.left);
        }
        EXPECT_LT(column1Right + 10, column2Left);

        // Nothing drawn (the headings' rules included) leaves the page.
        for (const SvgShape& shape : ReadSvgShapes(path))
            EXPECT_TRUE(shape.x0 >= 0 && shape.x1 <= width + 1) << shape.attrs;
    });
}

TEST_F(LayoutTest, TickLabelsThinOutWhereAllDoNotFit)
{
    std::map<std::string, size_t> shown;
    ForEveryLayout([&] {
        const std::vector<SvgText> texts = RenderSvg();
        // The tick labels: the texts on the first label's baseline.
        const double baseline = texts.front().y;
        std::vector<const SvgText*> labels;
        for (const SvgText& t : texts)
            if (t.y == baseline)
                labels.push_back(&t);
        ASSERT_TRUE(labels.size() == 17 || labels.size() == 9 || labels.size() == 5) << labels.size();
        // Every second or fourth tick, always the first and the last.
        const int step = 16 / static_cast<int>(labels.size() - 1);
        for (size_t k = 0; k < labels.size(); ++k)
            EXPECT_NEAR(labels[k]->x + labels[k]->width / 2, TickX(static_cast<int>(k) * step), 1.5)
                << labels[k]->text;
        shown[std::to_string(m_chart->m_rect.width) + (m_chart->m_diameterView ? "d" : "v")] = labels.size();
    });
    // All 17 where they fit, fewer where they do not.
    EXPECT_EQ(shown[std::to_string(kWidePage.x) + "d"], 17u);
    EXPECT_EQ(shown[std::to_string(kWidePage.x) + "v"], 17u);
    EXPECT_LT(shown[std::to_string(kMinimumPage.x) + "d"], 17u);
    EXPECT_LT(shown[std::to_string(kMinimumPage.x) + "v"], 17u);
}

TEST_F(LayoutTest, ImagesAndPrintoutKeepTheLegendOnThePageAndItsColumnsApart)
{
    // The bitmap that the clipboard, the PNG and BMP files and the printout
    // are made of: below the axis title, the legend's ink neither touches the
    // page's sides nor closes the gap between the columns.
    ForEveryLayout([&] {
        const wxImage img = RenderImage();
        const int width = m_chart->m_rect.width;
        const int legendTop = static_cast<int>(m_chart->m_marginTop + m_chart->m_plotHeight) + 55;
        std::vector<bool> ink(static_cast<size_t>(width), false);
        for (int y = legendTop; y < m_chart->m_rect.height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const Rgb p = PixelAt(img, x, y);
                if (p.r < 200 || p.g < 200 || p.b < 200)
                    ink[static_cast<size_t>(x)] = true;
            }
        EXPECT_FALSE(ink.front());
        EXPECT_FALSE(ink.back());
        // The widest blank stretch between the first and the last ink is the
        // gap between the columns.
        const auto first = std::find(ink.begin(), ink.end(), true);
        const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
        int widest = 0;
        int run = 0;
        for (auto x = first; x != last; ++x)
        {
            run = *x ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        EXPECT_GE(widest, 10);

        // The tick labels' ink: runs of inked columns, each centred under a
        // tick of its own (labels that ran together would make one run
        // centred between ticks).
        const int bandTop = static_cast<int>(m_chart->m_marginTop + m_chart->m_plotHeight) + 11;
        std::vector<bool> labelInk(static_cast<size_t>(width), false);
        for (int y = bandTop; y < bandTop + 17; ++y)
            for (int x = 0; x < width; ++x)
                if (PixelAt(img, x, y).r < 220) // anti-aliased decimal points too
                    labelInk[static_cast<size_t>(x)] = true;
        std::vector<int> ticks;
        for (int x = 0; x < width;)
        {
            if (!labelInk[static_cast<size_t>(x)])
            {
                ++x;
                continue;
            }
            // The run ends at four blank columns in a row.
            int end = x;
            int blank = 0;
            for (; end < width && blank < 4; ++end)
                blank = labelInk[static_cast<size_t>(end)] ? 0 : blank + 1;
            const int lastInk = end - 1 - blank;
            const double centre = (x + lastInk) / 2.0;
            const int tick = static_cast<int>(std::lround((centre - m_chart->m_marginLeft) * 16 / m_chart->m_plotWidth));
            EXPECT_NEAR(centre, TickX(tick), 3) << "ink from " << x << " to " << lastInk;
            ticks.push_back(tick);
            x = end;
        }
        EXPECT_GE(ticks.size(), 5u);
        EXPECT_TRUE(std::adjacent_find(ticks.begin(), ticks.end()) == ticks.end());
    });
}

TEST_F(LayoutTest, ALongFileNameGivesWayToTheDate)
{
    const std::string path = TempPath("QuorV-1A2B 2013-03-03 test 007, second run after cleaning.csv");
    std::ifstream in(Example("cells-55um.csv"), std::ios::binary);
    std::ofstream(path, std::ios::binary) << in.rdbuf();
    wxSVGFileDC measure(wxString::FromUTF8(TempPath("measure.svg")), 10, 10);
    for (const Page& page : kPages)
    {
        SCOPED_TRACE(page.name);
        Resize(page.size.x, page.size.y);
        Load(path);
        std::vector<Box> title;
        for (const SvgText& t : RenderSvg())
            if (t.y < m_chart->m_marginTop)
                title.push_back(BoxOf(t, measure));
        ASSERT_EQ(title.size(), 2u);
        EXPECT_FALSE(Overlap(title[0], title[1])) << title[0].text << " / " << title[1].text;
        EXPECT_GE(title[0].left, m_chart->m_marginLeft - 1);
        EXPECT_LE(title[1].right, m_chart->m_marginLeft + m_chart->m_plotWidth);
        EXPECT_EQ(title[1].text, "Mar 3 2013 14:02:59");
        // The name keeps its start and its end.
        EXPECT_EQ(title[0].text.substr(0, 5), "QuorV");
        EXPECT_EQ(title[0].text.substr(title[0].text.size() - 4), ".csv");
    }
}
