#pragma once

// Shared by the chart tests: a real frame with one chart page at a chosen
// client size, data files in the writer's format, and the chart rendered into
// a bitmap (pixels) or an SVG file (texts and their positions).

#include "AppSettings.h"
#include "ChartWin.h"
#include "DataFileWriter.h"
#include "HistogramData.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "WxTestUtils.h"
#include "quor_defs.h"

#include <gtest/gtest.h>
#include <wx/dcsvg.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace charttest
{
// The chart page's client area in the main frame at the frame's minimum size
// (600 x 500) and at its default size (900 x 700), and on a wide screen.
const wxSize kMinimumPage(349, 378);
const wxSize kDefaultPage(649, 578);
const wxSize kWidePage(1349, 878);

inline std::string Example(const std::string& name)
{
    return std::string(QUOR_EXAMPLES_DIR) + "/" + name;
}

inline std::string Fixture(const std::string& name)
{
    return std::string(QUOR_TEST_DATA_DIR) + "/chart/" + name;
}

inline std::string TempPath(const std::string& name)
{
    return TestEnv::Home() + "/" + name;
}

inline double Volume(double d)
{
    return d * d * d * 3.141592653589793 / 6.0;
}

// A data file as the instrument's upload writes it: 160-character header,
// column header, one "%6.3f,%d" row per count on the volume-linear axis
// from dmin to dmax.
inline void WriteDataFile(const std::string& path, const std::string& header,
                          const std::vector<int>& counts, double dmin = 4, double dmax = 34)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-160.160s\r\n", header.c_str());
    out << buf << "Diameter,Counts\r\n";
    const double vmin = Volume(dmin);
    const double step = (Volume(dmax) - vmin) / 1200;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const double v = vmin + step * static_cast<double>(i);
        std::snprintf(buf, sizeof buf, "%6.3f,%d\r\n", std::cbrt(6 * v / 3.141592653589793),
                      counts[i]);
        out << buf;
    }
}

// A stored test as the instrument keeps it: the header (NUL-terminated when
// shorter than 160 bytes), then the counts as 16-bit big-endian numbers.
inline std::string StoredRecord(const std::string& header, const std::vector<int>& counts)
{
    std::string bytes(160 + 2 * 1200, '\0');
    bytes.replace(0, std::min<size_t>(header.size(), 160), header.substr(0, 160));
    for (size_t i = 0; i < counts.size() && i < 1200; ++i)
    {
        const int c = std::clamp(counts[i], 0, 65535);
        bytes[160 + 2 * i] = static_cast<char>((c >> 8) & 0xff);
        bytes[161 + 2 * i] = static_cast<char>(c & 0xff);
    }
    return bytes;
}

// The data file the upload writes for a stored test, made by the program's
// own writer.
inline void WriteUploadedTest(const std::string& path, const std::string& header, const std::vector<int>& counts)
{
    ASSERT_TRUE(HistogramBlockToText(StoredRecord(header, counts)));
    ASSERT_TRUE(save_buffer_to_file(path));
}

// A population around `mean` um on the 4-34 um axis.
inline std::vector<int> Population(int rows, double mean, double sd, double height)
{
    std::vector<int> counts(static_cast<size_t>(rows));
    const double vmin = Volume(4);
    const double step = (Volume(34) - vmin) / 1200;
    for (int i = 0; i < rows; ++i)
    {
        const double d = std::cbrt(6 * (vmin + step * i) / 3.141592653589793);
        counts[static_cast<size_t>(i)] =
            static_cast<int>(height * std::exp(-0.5 * (d - mean) * (d - mean) / (sd * sd)) + 0.5);
    }
    return counts;
}

struct Rgb
{
    int r, g, b;
};

inline Rgb PixelAt(const wxImage& img, int x, int y)
{
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

// One text element of an SVG rendering: its position and its text.
struct SvgText
{
    double x = 0;
    double y = 0;     // baseline
    double width = 0; // as measured when it was drawn
    std::string text;
    std::string transform;
    std::string style;
};

inline std::string Unescape(std::string s)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& e : entities)
    {
        size_t pos = 0;
        while ((pos = s.find(e.first, pos)) != std::string::npos)
        {
            s.replace(pos, std::strlen(e.first), e.second);
            pos += std::strlen(e.second);
        }
    }
    return s;
}

// The value of attribute `name` inside an element's attribute text.
inline std::string Attribute(const std::string& attrs, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const size_t pos = attrs.find(key);
    if (pos == std::string::npos)
        return std::string();
    const size_t begin = pos + key.size();
    return attrs.substr(begin, attrs.find('"', begin) - begin);
}

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<SvgText> ReadSvgTexts(const std::string& path)
{
    const std::string svg = FileText(path);
    std::vector<SvgText> texts;
    size_t pos = 0;
    while ((pos = svg.find("<text", pos)) != std::string::npos)
    {
        const size_t attrEnd = svg.find('>', pos);
        const size_t close = svg.find("</text>", attrEnd);
        if (attrEnd == std::string::npos || close == std::string::npos)
            break;
        const std::string attrs = svg.substr(pos + 5, attrEnd - pos - 5);
        SvgText t;
        t.x = std::atof(Attribute(attrs, "x").c_str());
        t.y = std::atof(Attribute(attrs, "y").c_str());
        t.width = std::atof(Attribute(attrs, "textLength").c_str());
        t.transform = Attribute(attrs, "transform");
        t.style = Attribute(attrs, "style");
        t.text = Unescape(svg.substr(attrEnd + 1, close - attrEnd - 1));
        texts.push_back(t);
        pos = close;
    }
    return texts;
}

// One rectangle or line of an SVG rendering (the plot's drawing, not its
// clipping paths or the page background), with its horizontal extent.
struct SvgShape
{
    std::string kind; // "rect" or "path"
    std::string attrs;
    double x0 = 0;
    double x1 = 0;
    double width = 0;
};

inline std::vector<SvgShape> ReadSvgShapes(const std::string& path)
{
    const std::string svg = FileText(path);
    std::vector<SvgShape> shapes;
    size_t pos = 0;
    while ((pos = svg.find('<', pos)) != std::string::npos)
    {
        const size_t end = svg.find('>', pos);
        if (end == std::string::npos)
            break;
        const std::string element = svg.substr(pos + 1, end - pos - 1);
        pos = end;
        SvgShape shape;
        if (element.rfind("rect ", 0) == 0 && element.find(" id=\"cliprect") == std::string::npos)
        {
            shape.kind = "rect";
            shape.attrs = element.substr(4);
            shape.width = std::atof(Attribute(shape.attrs, "width").c_str());
            shape.x0 = std::atof(Attribute(shape.attrs, "x").c_str());
            shape.x1 = shape.x0 + shape.width;
        }
        else if (element.rfind("path ", 0) == 0)
        {
            // Lines are written as "M x y L x y".
            shape.kind = "path";
            shape.attrs = element.substr(4);
            double ax = 0, ay = 0, bx = 0, by = 0;
            if (std::sscanf(Attribute(shape.attrs, "d").c_str(), "M%lf %lf L%lf %lf", &ax, &ay, &bx, &by) != 4)
                continue;
            shape.x0 = std::min(ax, bx);
            shape.x1 = std::max(ax, bx);
        }
        else
            continue;
        shapes.push_back(shape);
    }
    return shapes;
}

inline const SvgText* FindText(const std::vector<SvgText>& texts, const std::string& text, int nth = 0)
{
    for (const auto& t : texts)
        if (t.text == text && nth-- == 0)
            return &t;
    return nullptr;
}

// The value drawn right of a legend label (the nth such label) in an SVG
// rendering.
inline std::string LegendValueOf(const std::vector<SvgText>& texts, const std::string& label, int nth = 0)
{
    const SvgText* l = FindText(texts, label, nth);
    if (!l)
        return "<missing label>";
    for (const auto& t : texts)
        if (&t != l && t.y == l->y && t.x > l->x + l->width && t.x < l->x + l->width + 10)
            return t.text;
    return "<missing value>";
}

// A frame holding one chart page whose client area has the requested size.
class ChartFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitTipParams(); }

    void SetUp() override
    {
        m_settings.Open("QuorChartChartTest");
        m_frame = new wxFrame(nullptr, wxID_ANY, "chart test", wxDefaultPosition, wxSize(900, 700));
        m_chart = NewChart(m_frame);
        m_frame->Show();
        Resize(900, 430);
    }

    void TearDown() override
    {
        m_frame->Destroy();
        PumpEvents();
    }

    // The page under test; a fixture may bring a page of its own kind.
    virtual ChartWin* NewChart(wxWindow* parent)
    {
        return new ChartWin(parent, wxID_ANY, wxDefaultPosition, wxSize(600, 400), 0);
    }

    void Resize(int w, int h)
    {
        m_frame->SetClientSize(w, h);
        m_chart->SetSize(0, 0, w, h);
        PumpUntil([&] { return m_chart->m_rect.width == w && m_chart->m_rect.height == h; });
        ASSERT_EQ(m_chart->m_rect.width, w);
        ASSERT_EQ(m_chart->m_rect.height, h);
    }

    void Load(const std::string& path, bool expected = true)
    {
        ASSERT_EQ(m_chart->LoadData(wxString::FromUTF8(path)), expected) << path;
        m_chart->Refresh();
    }

    // The chart as the clipboard and image files get it.
    wxImage RenderImage()
    {
        wxBitmap bitmap(m_chart->m_rect.width + 1, m_chart->m_rect.height + 1, wxBITMAP_SCREEN_DEPTH);
        m_chart->Render(bitmap);
        return bitmap.ConvertToImage();
    }

    std::vector<SvgText> RenderSvg(const std::string& name = "chart.svg")
    {
        const std::string path = TempPath(name);
        {
            wxSVGFileDC svg(wxString::FromUTF8(path), m_chart->m_rect.width, m_chart->m_rect.height);
            m_chart->Render(svg, m_chart->m_rect.GetSize());
        }
        return ReadSvgTexts(path);
    }

    std::vector<SvgShape> RenderSvgShapes(const std::string& name = "shapes.svg")
    {
        const std::string path = TempPath(name);
        {
            wxSVGFileDC svg(wxString::FromUTF8(path), m_chart->m_rect.width, m_chart->m_rect.height);
            m_chart->Render(svg, m_chart->m_rect.GetSize());
        }
        std::vector<SvgShape> shapes = ReadSvgShapes(path);
        // The first rectangle is the white page itself.
        if (!shapes.empty() && shapes.front().kind == "rect")
            shapes.erase(shapes.begin());
        return shapes;
    }

    // Client x of a diameter in the diameter view, as the gate places it.
    int PixelOf(float um) const
    {
        const float scale = m_chart->m_plotWidth / (m_chart->m_xMax - m_chart->m_xMin);
        return static_cast<int>(m_chart->m_marginLeft + RoundToInt((um - m_chart->m_xMin) * scale));
    }

    void Mouse(wxEventType type, int x, int y = 100)
    {
        wxMouseEvent event(type);
        event.SetEventObject(m_chart);
        event.SetId(m_chart->GetId());
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = m_chart->m_leftDown || type == wxEVT_LEFT_DOWN;
        m_chart->GetEventHandler()->ProcessEvent(event);
    }

    TestSettingsStore m_settings;
    wxFrame* m_frame = nullptr;
    ChartWin* m_chart = nullptr;
};
}
