// Stored tests turned into data files: the text, the file names in the data
// folder, the writing, and the round trip through the reader.

#include "AnalysisState.h"
#include "AppSettings.h"
#include "DataFileTestUtil.h"
#include "DataFileWriter.h"
#include "FileCallTrace.h"
#include "FileSizeLimit.h"
#include "FolderEntries.h"
#include "HistogramDirectory.h"
#include "ProcessGlobals.h"
#include "ScopedAnalysisState.h"
#include "ScopedWriterSeam.h"
#include "StoredHistogram.h"
#include "TestSettingsStore.h"
#include "Utils.h"

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace testutil;

namespace
{
const char* const kHeader = "Test 12, Jan 5 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,";

// A stored test as the instrument keeps it: the header (NUL-terminated when
// shorter than 160 bytes), the counts big-endian, then padding to `size`.
std::string Record(const std::string& header, const std::vector<int>& counts, std::size_t size = 2560)
{
    std::string bytes(std::max<std::size_t>(size, 2560), '\0');
    bytes.replace(0, std::min<std::size_t>(header.size(), 160), header.substr(0, 160));
    for (std::size_t i = 0; i < counts.size() && i < 1200; ++i)
    {
        bytes[160 + 2 * i] = static_cast<char>((counts[i] >> 8) & 0xff);
        bytes[161 + 2 * i] = static_cast<char>(counts[i] & 0xff);
    }
    bytes.resize(size);
    return bytes;
}

std::vector<int> SomeCounts()
{
    std::vector<int> counts(1200);
    for (int i = 0; i < 1200; ++i)
        counts[static_cast<std::size_t>(i)] = (i * 7919) % 65536;
    counts[1199] = 65535;
    return counts;
}

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(at)); // unterminated: shows up as a failure
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Slurp(const wxString& path)
{
    std::ifstream in(path.fn_str(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<wxString> FilesIn(const wxString& folder)
{
    std::vector<wxString> names;
    wxDir dir(folder);
    wxString name;
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, "", wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// A private store whose "Workspace" is a fresh folder, reached through
// app_settings as the upload does.
class DataFileWriterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_workspace = wxString(TestEnv::Home()) + "/Writer Data";
        if (wxDirExists(m_workspace))
            wxFileName::Rmdir(m_workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(m_workspace));
        m_settings.Open("QuorChartWriterTest", m_workspace);
        reset_list_sep_char();
    }
    void TearDown() override
    {
        m_settings.Close();
        reset_list_sep_char();
    }

    wxString InWorkspace(const wxString& name) const { return m_workspace + "/" + name; }

    wxString m_workspace;
    TestSettingsStore m_settings;
};

// The expected rows, computed independently: lower-edge diameters on the
// volume-linear axis, advanced by repeated addition.
std::vector<std::string> ExpectedRows(double dmin, double dmax, char sep, const std::vector<int>& counts)
{
    std::vector<std::string> rows;
    const double vmin = Volume(dmin);
    const double step = (Volume(dmax) - vmin) / 1200;
    double v = vmin;
    char buf[64];
    for (int count : counts)
    {
        std::snprintf(buf, sizeof buf, "%6.3f%c%d", Diameter(v), sep, count);
        rows.push_back(buf);
        v += step;
    }
    return rows;
}
}

TEST_F(DataFileWriterTest, TextHasPaddedHeaderColumnHeaderAndTwelveHundredRows)
{
    const std::vector<int> counts = SomeCounts();
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, counts, 5 * 512)));
    const std::string& text = GetHistogramTextBuffer();

    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitCrLf(text);
    ASSERT_EQ(lines.size(), 1202u);
    EXPECT_EQ(lines[0], std::string(kHeader) + std::string(160 - std::strlen(kHeader), ' '));
    EXPECT_EQ(lines[1], "Diameter,Counts");
    const std::vector<std::string> rows = ExpectedRows(4, 34, ',', counts);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), rows);
    EXPECT_EQ(lines[2], " 4.000,0");
    EXPECT_EQ(lines[1201].substr(lines[1201].find(',')), ",65535");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // no bare line feeds
}

TEST_F(DataFileWriterTest, AxisOfTheRowsFollowsTheHeader)
{
    struct Case
    {
        const char* header;
        double dmin, dmax;
    };
    const Case cases[] = {
        {"Test 1, Jan 5 10:11:12 2013, um=40um, vo=40.0,", 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, mvi=101, vo=40.0,", 2, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=ecc, xm=34, vo=40.0,", 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=20, vo=40.0,", 4, 20},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=0, vo=40.0,", 4, 34}, // no usable axis: the tip's
    };
    const std::vector<int> counts(1200, 3);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(HistogramBlockToText(Record(c.header, counts)));
        const std::vector<std::string> lines = SplitCrLf(GetHistogramTextBuffer());
        ASSERT_EQ(lines.size(), 1202u) << c.header;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), ExpectedRows(c.dmin, c.dmax, ',', counts))
            << c.header;
    }
}

TEST_F(DataFileWriterTest, HeaderLineIsAlwaysOneLineOfExactly160Characters)
{
    const std::vector<int> counts(1200, 1);
    const std::string longHeader = std::string(kHeader) + std::string(200, 'z');
    const std::string brokenHeader = "Test 3, Jan 5 10:11:12 2013,\r\num=55um,\nxm=34,";
    for (const std::string& header : {longHeader, brokenHeader, std::string()})
    {
        ASSERT_TRUE(HistogramBlockToText(Record(header, counts)));
        const std::vector<std::string> lines = SplitCrLf(GetHistogramTextBuffer());
        ASSERT_EQ(lines.size(), 1202u);
        EXPECT_EQ(lines[0].size(), 160u);
    }
    EXPECT_EQ(SplitCrLf(GetHistogramTextBuffer())[0], std::string(160, ' '));

    ASSERT_TRUE(HistogramBlockToText(Record(longHeader, counts)));
    EXPECT_EQ(SplitCrLf(GetHistogramTextBuffer())[0], longHeader.substr(0, 160));
    ASSERT_TRUE(HistogramBlockToText(Record(brokenHeader, counts)));
    EXPECT_EQ(SplitCrLf(GetHistogramTextBuffer())[0].substr(0, 45), "Test 3, Jan 5 10:11:12 2013,  um=55um, xm=34,");
}

TEST_F(DataFileWriterTest, IncompleteRecordIsNotConvertedNorWritten)
{
    const wxString path = InWorkspace("keep.csv");
    WriteText(path.ToStdString(), "earlier upload");

    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    EXPECT_FALSE(HistogramBlockToText(Record(kHeader, SomeCounts(), 2559)));
    EXPECT_TRUE(GetHistogramTextBuffer().empty());
    EXPECT_FALSE(HistogramBlockToText(nullptr, 4096));
    EXPECT_FALSE(save_buffer_to_file(path.ToStdString()));
    EXPECT_EQ(Slurp(path), "earlier upload");
    EXPECT_EQ(FilesIn(m_workspace), std::vector<wxString>{"keep.csv"});
}

TEST_F(DataFileWriterTest, FileNamesFromHeaderDateDeviceAndTestNumber)
{
    struct Case
    {
        std::string header;
        const char* device;
        const char* name;
    };
    const Case cases[] = {
        {"Test 5, Jan 12 09:08:07 2013, um=55um, xm=34,", "QuorV-12AB", "QuorV-12AB - 2013-01-12 - Test   5.csv"},
        {"Test 7, Mar 3 14:02:59 2013, um=55um,", "QuorV", "QuorV - 2013-03-03 - Test   7.csv"},
        {"Test 1234, Dec 31 23:59:59 2012, um=40um,", "QuorV-89AB", "QuorV-89AB - 2012-12-31 - Test 1234.csv"},
        // Neither scan: placeholder date; the third scan finds what it can.
        {"Hello", "QuorV", "QuorV - 1999-01-01 - Test   0.csv"},
        {"", "QuorV", "QuorV - 1999-01-01 - Test   0.csv"},
        {"Probe 42, Feb 7", "QuorV", "QuorV - 1999-02-07 - Test  42.csv"},
        {"Test 9, Mar 3 14:02:59 2013,", "QuorV", "QuorV - 1999-03-03 - Test   9.csv"},
        // A month or day that is no date still gives a name.
        {"Test 3, Foo 3 10:00:00 2013, um=55um,", "QuorV", "QuorV - 1999-01-01 - Test   3.csv"},
        {"Test 4, Feb 30 10:00:00 2013, um=55um,", "QuorV", "QuorV - 1999-01-01 - Test   4.csv"},
        {"Test 6, Foo 3 10:00:00, um=55um,", "QuorV", "QuorV - 1999-01-01 - Test   6.csv"},
        {"Test 6, \xE9 3 10:00:00, um=55um,", "QuorV", "QuorV - 1999-01-01 - Test   6.csv"},
        {"Test 6, \xE9 3 10:00:00 2013, um=55um,", "QuorV", "QuorV - 1999-01-01 - Test   6.csv"},
        // Text after the header's NUL is not part of it.
        {std::string("Hello", 5) + '\0' + "Test 8, Mar 3 14:02:59 2013, um=55um,", "QuorV",
         "QuorV - 1999-01-01 - Test   0.csv"},
        // Nor is anything past its 160 bytes (the counts of a whole record).
        {"Probe" + std::string(155, ' ') + "77, Mar 3", "QuorV", "QuorV - 1999-01-01 - Test   0.csv"},
    };
    for (const Case& c : cases)
    {
        const wxString header(c.header.data(), wxConvISO8859_1, c.header.size());
        EXPECT_EQ(MakeFileName(header, c.device), InWorkspace(c.name)) << c.header;
    }
}

TEST_F(DataFileWriterTest, DateWithoutYearNeverLiesInTheFuture)
{
    const wxDateTime today = wxDateTime::Today();
    auto header = [](const wxDateTime& day) {
        return wxString::Format("Test 2, %s %d 08:00:00, um=55um,",
                                wxDateTime::GetMonthName(day.GetMonth(), wxDateTime::Name_Abbr), day.GetDay());
    };
    auto expected = [this](int year, const wxDateTime& day) {
        return InWorkspace(wxString::Format("QuorV - %04d-%02d-%02d - Test   2.csv", year, day.GetMonth() + 1,
                                            day.GetDay()));
    };
    EXPECT_EQ(MakeFileName(header(today), "QuorV"), expected(today.GetYear(), today));

    const wxDateTime yesterday = today - wxDateSpan::Day();
    EXPECT_EQ(MakeFileName(header(yesterday), "QuorV"), expected(today.GetYear(), yesterday));

    const wxDateTime tomorrow = today + wxDateSpan::Day();
    if (tomorrow.GetMonth() == wxDateTime::Feb && tomorrow.GetDay() == 29)
        GTEST_SKIP() << "Feb 29 of last year does not exist";
    EXPECT_EQ(MakeFileName(header(tomorrow), "QuorV"), expected(today.GetYear() - 1, tomorrow));
}

TEST_F(DataFileWriterTest, DeviceNameCannotLeaveTheDataFolder)
{
    const char* devices[] = {"QuorV-../../", "QuorV-a/..", "../../../tmp/evil", "QuorV-\\..\\", "C:QuorV", "/",
                             "QuorV-\n\t*?"};
    for (const char* device : devices)
    {
        const wxFileName path(MakeFileName("Test 5, Jan 12 09:08:07 2013, um=55um,", device));
        EXPECT_EQ(path.GetPath(), m_workspace) << device;
        EXPECT_TRUE(path.GetFullName().EndsWith(" - 2013-01-12 - Test   5.csv")) << device;
        for (const char bad : std::string("/\\:*?\n\t"))
            EXPECT_EQ(path.GetFullName().Find(bad), wxNOT_FOUND) << device;
    }
    EXPECT_EQ(wxFileName(MakeFileName("Test 5, Jan 12 09:08:07 2013, um=55um,", "QuorV-a/..")).GetFullName(),
              "QuorV-a_.. - 2013-01-12 - Test   5.csv");
}

TEST_F(DataFileWriterTest, WritesAndReplacesCompleteFiles)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const wxString path = MakeFileName(kHeader, "QuorV-12AB");
    WriteText(path.ToStdString(), "an older upload of the same test");

    ASSERT_TRUE(save_buffer_to_file(std::string(path.fn_str())));
    EXPECT_EQ(Slurp(path), GetHistogramTextBuffer());
    EXPECT_EQ(FilesIn(m_workspace), std::vector<wxString>{"QuorV-12AB - 2013-01-05 - Test  12.csv"});

    // Not a file that can be made: false, and nothing appears.
    EXPECT_FALSE(save_buffer_to_file((m_workspace + "/missing/x.csv").ToStdString()));
    EXPECT_FALSE(wxDirExists(m_workspace + "/missing"));

    // A folder in the way is not replaced, and no scratch file remains.
    ASSERT_TRUE(wxMkdir(InWorkspace("folder.csv")));
    EXPECT_FALSE(save_buffer_to_file(InWorkspace("folder.csv").ToStdString()));
    EXPECT_TRUE(wxDirExists(InWorkspace("folder.csv")));
    EXPECT_EQ(FilesIn(m_workspace), std::vector<wxString>{"QuorV-12AB - 2013-01-05 - Test  12.csv"});
}

// The upload asks before it writes whether a name already holds the test.
TEST_F(DataFileWriterTest, FileComparedWithTheTextByteForByte)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    std::string changedLast = text;
    changedLast.back() = 'x';
    // Longer than one piece the comparison reads at a time.
    std::string longText(200000, 'a');
    for (std::size_t i = 0; i < longText.size(); i += 97)
        longText[i] = static_cast<char>('0' + i % 10);
    std::string longChanged = longText;
    longChanged[150000] = '#';

    const std::string path = InWorkspace("Test  12.csv").ToStdString();
    const std::string other = InWorkspace("elsewhere.csv").ToStdString();
    struct Case
    {
        const char* what;
        std::string compared;
        std::function<void()> make;
        FileComparison expected;
    };
    const Case cases[] = {
        {"nothing of that name", text, [] {}, FileComparison::Absent},
        {"the same bytes", text, [&] { WriteText(path, text); }, FileComparison::Same},
        {"the last byte differs", text, [&] { WriteText(path, changedLast); }, FileComparison::Different},
        {"the text cut short", text, [&] { WriteText(path, text.substr(0, text.size() - 1)); },
         FileComparison::Different},
        {"the text and more", text, [&] { WriteText(path, text + "\r\n"); }, FileComparison::Different},
        {"an empty file", text, [&] { WriteText(path, ""); }, FileComparison::Different},
        {"a long file, the same", longText, [&] { WriteText(path, longText); }, FileComparison::Same},
        {"a long file, one byte differs past the first piece", longText, [&] { WriteText(path, longChanged); },
         FileComparison::Different},
        // A second name of the file is the file itself.
        {"a hard link to a file with the same bytes", text,
         [&] {
             WriteText(other, text);
             ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
         },
         FileComparison::Same},
        // A link is not the test's file, wherever it leads today.
        {"a link to a file with the same bytes", text,
         [&] {
             WriteText(other, text);
             ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
         },
         FileComparison::NotAFile},
        {"a link that leads nowhere", text, [&] { ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0); },
         FileComparison::NotAFile},
        {"a link to a device", text, [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         FileComparison::NotAFile},
        {"a folder", text, [&] { ASSERT_TRUE(wxMkdir(path)); }, FileComparison::NotAFile},
        // Opened for reading, it would wait for a writer for ever.
        {"a named pipe", text, [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, FileComparison::NotAFile},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(CompareFileWithText(path, c.compared), c.expected);
        std::remove(path.c_str());
        std::remove(other.c_str());
    }
    EXPECT_TRUE(FilesIn(m_workspace).empty());

    // A file that cannot be opened (no file handle left) cannot be told
    // from another test's.
    WriteText(path, text);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const FileComparison withoutHandles = CompareFileWithText(path, text);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(withoutHandles, FileComparison::Unreadable);
    // Nor one that its owner may not read (root reads every file).
    if (geteuid() != 0)
    {
        chmod(path.c_str(), 0);
        EXPECT_EQ(CompareFileWithText(path, text), FileComparison::Unreadable);
    }
    std::remove(path.c_str());
}

namespace
{
void RemoveEntry(const std::string& path)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE);
    else
        std::remove(path.c_str());
}
}

// The upload writes a test only as a new entry: whatever stands under the
// name, also what came there after the upload looked, stays as it was, and
// nothing is written through a link. However the file system lets the file
// take its name, nothing but the file itself is left in the folder.
TEST_F(DataFileWriterTest, ANewFileNeverTakesANameThatIsTaken)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = m_workspace.ToStdString();
    const std::string path = folder + "/Test  12.csv";
    const std::string other = folder + "/elsewhere.csv";
    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool meanwhile;   // made while the complete text waits for its name
    };
    const Case cases[] = {
        {"another test's file", [&] { WriteText(path, "another test"); }, false},
        {"a file with this very text", [&] { WriteText(path, text); }, false},
        {"an empty file", [&] { WriteText(path, ""); }, false},
        {"a link to a file",
         [&] {
             WriteText(other, "another test");
             ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
         },
         false},
        {"a link that leads nowhere", [&] { ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0); }, false},
        {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, false},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
        {"an empty folder", [&] { ASSERT_TRUE(wxMkdir(path)); }, false},
        {"a folder with a file in it",
         [&] {
             ASSERT_TRUE(wxMkdir(path));
             WriteText(path + "/inside.csv", "kept");
         },
         false},
        {"another test's file, meanwhile", [&] { WriteText(path, "another test"); }, true},
        {"a file with this very text, meanwhile", [&] { WriteText(path, text); }, true},
        {"a link that leads nowhere, meanwhile", [&] { ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0); },
         true},
    };
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::map<std::string, std::string> before;
            NewDataFile::Seam seam = fileSystem.seam;
            if (c.meanwhile)
            {
                seam.beforeNaming = [&](const std::string&) {
                    c.make();
                    // All but the text itself, which may wait under a
                    // scratch name.
                    before = FolderEntries(folder, true);
                    for (auto entry = before.begin(); entry != before.end();)
                        entry = entry->first.rfind(".quor-", 0) == 0 ? before.erase(entry) : std::next(entry);
                };
            }
            else
            {
                c.make();
                before = FolderEntries(folder, true);
            }
            const ScopedWriterSeam fileSystemInUse(seam);
            std::string why = "untouched";
            EXPECT_EQ(save_buffer_to_new_file(path, &why), NewFileWrite::NameTaken);
            EXPECT_EQ(FolderEntries(folder, true), before);
            EXPECT_EQ(why, "untouched");
            RemoveEntry(path);
            RemoveEntry(other);
        }
        EXPECT_TRUE(FolderEntries(folder).empty());

        const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
        // A free name gets the whole text. A scratch file an earlier crash
        // left is not in the way, and stays.
        WriteText(path + ".part", "stale");
        EXPECT_EQ(save_buffer_to_new_file(path), NewFileWrite::Written);
        const std::map<std::string, std::string> written = {{"Test  12.csv", FileHolding(text)},
                                                            {"Test  12.csv.part", FileHolding("stale")}};
        EXPECT_EQ(FolderEntries(folder), written);

        // Nowhere to write: nothing appears, and the reason is told.
        std::string why;
        EXPECT_EQ(save_buffer_to_new_file(folder + "/missing/x.csv", &why), NewFileWrite::Failed);
        EXPECT_EQ(why, std::strerror(ENOENT));

        // A disk that fills up on the way (writes past 4 KiB fail): no file
        // of the text remains, not even a cut one under the name.
        NewFileWrite full = NewFileWrite::Written;
        bool limited = false;
        {
            const FileSizeLimit fullDisk(4096);
            limited = fullDisk.Active();
            full = save_buffer_to_new_file(folder + "/full disk.csv", &why);
        }
        ASSERT_TRUE(limited);
        EXPECT_EQ(full, NewFileWrite::Failed);
        EXPECT_EQ(why, std::strerror(EFBIG));
        EXPECT_EQ(FolderEntries(folder), written);

        // Nothing converted: nothing written.
        EXPECT_FALSE(HistogramBlockToText(nullptr, 0));
        EXPECT_EQ(save_buffer_to_new_file(folder + "/empty.csv"), NewFileWrite::Failed);
        EXPECT_EQ(FolderEntries(folder), written);
        ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
        RemoveEntry(path);
        RemoveEntry(path + ".part");
    }
}

namespace
{
// A folder inside `top` whose path is exactly `length` bytes long, made of
// names of at most 200 bytes.
std::string MakeFolderOfLength(const std::string& top, std::size_t length)
{
    std::string folder = top;
    mkdir(folder.c_str(), 0700);
    while (folder.size() < length)
    {
        std::size_t part = std::min<std::size_t>(200, length - folder.size() - 1);
        if (length - folder.size() - 1 - part == 1)
            --part;   // a last part of one byte would leave "/" alone
        folder += "/" + std::string(part, 'd');
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "";
    }
    return folder;
}

// A data file name of exactly `length` bytes.
std::string NameOfLength(std::size_t length)
{
    return "QuorV-" + std::string(length - 10, 'n') + ".csv";
}
}

// Only the data file's own name and path must fit the system's limits, on
// every file system: a full path up to 4095 bytes, a name up to 255.
TEST_F(DataFileWriterTest, EveryTestWhosePathFitsIsWrittenWhole)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    const std::string top = m_workspace.ToStdString() + "/deep";
    struct Case
    {
        std::size_t path;   // 0: a short folder
        std::size_t name;
    };
    const Case cases[] = {{4091, 38}, {4092, 38}, {4093, 38}, {4094, 38}, {4095, 38}, {4095, 255},
                          {0, 251},   {0, 252},   {0, 253},   {0, 254},   {0, 255}};
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.path) + " bytes of path, " + std::to_string(c.name) + " of name");
            const std::string folder = c.path ? MakeFolderOfLength(top, c.path - c.name - 1) : top + "-short";
            mkdir(folder.c_str(), 0700);
            const std::string name = NameOfLength(c.name);
            const std::string path = folder + "/" + name;
            ASSERT_EQ(path.size(), c.path ? c.path : folder.size() + 1 + c.name);
            std::string why;
            EXPECT_EQ(save_buffer_to_new_file(path, &why), NewFileWrite::Written) << why;
            EXPECT_EQ(FolderEntries(folder), (std::map<std::string, std::string>{{name, FileHolding(text)}}));
            EXPECT_TRUE(save_buffer_to_file(path, &why)) << why;
            EXPECT_EQ(FolderEntries(folder), (std::map<std::string, std::string>{{name, FileHolding(text)}}));
            std::remove(path.c_str());
        }

        // One byte more than the system takes: refused, and nothing stays.
        const std::string folder = MakeFolderOfLength(top, 4096 - 38 - 1);
        for (const std::string& path : {folder + "/" + NameOfLength(38), top + "/" + NameOfLength(256)})
        {
            std::string why;
            EXPECT_EQ(save_buffer_to_new_file(path, &why), NewFileWrite::Failed);
            EXPECT_EQ(why, std::strerror(ENAMETOOLONG));
            EXPECT_FALSE(save_buffer_to_file(path, &why));
            EXPECT_EQ(why, std::strerror(ENAMETOOLONG));
        }
        EXPECT_TRUE(FolderEntries(folder).empty());
        std::error_code ignored;
        std::filesystem::remove_all(top, ignored);
        std::filesystem::remove_all(top + "-short", ignored);
    }
}

// Whatever stands at names a file once waited under (".part", ".part1" ...
// ".part99" after the test's name) or at the hidden scratch names is another
// program's: it is not in the way, and it stays.
TEST_F(DataFileWriterTest, EntriesAtScratchNamesAreNotInTheWay)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = m_workspace.ToStdString();
    const std::string path = folder + "/Test  12.csv";
    ASSERT_TRUE(wxMkdir(path + ".part"));
    ASSERT_EQ(symlink("nowhere", (path + ".part1").c_str()), 0);
    for (int n = 2; n <= 99; ++n)
        WriteText(path + ".part" + std::to_string(n), "stale");
    WriteText(folder + "/.quor-AAAAAA", "another program's");
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
        std::map<std::string, std::string> expected = FolderEntries(folder, true);
        std::string why;
        EXPECT_EQ(save_buffer_to_new_file(path, &why), NewFileWrite::Written) << why;
        std::map<std::string, std::string> after = FolderEntries(folder, true);
        ASSERT_EQ(after.count("Test  12.csv"), 1u);
        EXPECT_EQ(FolderEntries(folder)["Test  12.csv"], FileHolding(text));
        after.erase("Test  12.csv");
        EXPECT_EQ(after, expected);
        // Replacing it passes them by too.
        EXPECT_TRUE(save_buffer_to_file(path, &why)) << why;
        after = FolderEntries(folder, true);
        after.erase("Test  12.csv");
        EXPECT_EQ(after, expected);
        std::remove(path.c_str());
    }
}

// A file system that can neither rename without replacing nor give a file a
// second name: the text could only go straight under the test's name, where
// a program that dies mid-write would leave a cut file that looks like the
// test. The test is not saved instead, and says why; nothing stays.
TEST_F(DataFileWriterTest, WhereNoNameCanBeTakenSafelyTheTestIsNotSaved)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = m_workspace.ToStdString();
    const std::string path = folder + "/Test  12.csv";
    const ScopedWriterSeam fileSystemInUse(FileSystemThatCannotNameSafely());
    std::string why;
    bool waited = false;
    {
        NewDataFile::Seam seam = FileSystemThatCannotNameSafely();
        // The complete text waits under its scratch name, never under the test's.
        seam.beforeNaming = [&](const std::string& name) {
            waited = true;
            const std::map<std::string, std::string> waiting = FolderEntries(folder);
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting.begin()->first.substr(0, 6), ".quor-");
            EXPECT_EQ(waiting.begin()->first.size(), 12u);
            EXPECT_EQ(waiting.begin()->second, FileHolding(text));
            EXPECT_EQ(name, "Test  12.csv");
        };
        const ScopedWriterSeam watched(seam);
        EXPECT_EQ(save_buffer_to_new_file(path, &why), NewFileWrite::Failed);
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(why, "the data folder's file system cannot give a file its name without the risk of replacing "
                   "another; choose a folder on another disk");
    EXPECT_TRUE(FolderEntries(folder).empty());
    // A rename that replaces needs none of it.
    EXPECT_TRUE(save_buffer_to_file(path, &why)) << why;
    EXPECT_EQ(FolderEntries(folder), (std::map<std::string, std::string>{{"Test  12.csv", FileHolding(text)}}));
    std::remove(path.c_str());
}

// A power cut after a save must find the whole text under the name: the
// system calls, traced, put the text on the disk before the file takes any
// name, and the folder after the name; the text is written once, also where
// the file waits under a scratch name or replaces another.
TEST_F(DataFileWriterTest, AFileIsOnTheDiskBeforeItTakesItsNameAndItsNameBeforeTheSaveEnds)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = m_workspace.ToStdString();
    const std::string path = folder + "/Test  12.csv";
    struct Case
    {
        const char* what;
        std::function<bool()> save;
        bool replaces;   // a file stands under the name first
    };
    const Case cases[] = {
        {"a new file", [&] { return save_buffer_to_new_file(path) == NewFileWrite::Written; }, false},
        {"a file under a free name, replacing none", [&] { return save_buffer_to_file(path); }, false},
        {"a file replacing another", [&] { return save_buffer_to_file(path); }, true},
    };
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            if (c.replaces)
                WriteText(path, "last week's");
            const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
            const FileCallTrace trace;
            EXPECT_TRUE(c.save());
            EXPECT_EQ(trace.NamingsOffTheDisk(), "") << trace.Text();
            EXPECT_EQ(trace.FileSyncs(), 1) << trace.Text();
            EXPECT_EQ(trace.NamesTaken(), std::vector<std::string>{"Test  12.csv"}) << trace.Text();
            EXPECT_TRUE(trace.FolderSyncedAfterTheNames(folder)) << trace.Text();
            EXPECT_EQ(FolderEntries(folder), (std::map<std::string, std::string>{{"Test  12.csv", FileHolding(text)}}));
            std::remove(path.c_str());
        }
    }
}

TEST_F(DataFileWriterTest, FailedWriteKeepsTheOldFileAndLeavesNoPartialOne)
{
    ASSERT_TRUE(HistogramBlockToText(Record(kHeader, SomeCounts())));
    const wxString path = InWorkspace("full disk.csv");
    WriteText(path.ToStdString(), "the file from last week");

    // Writes past 4 KiB fail (EFBIG) as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = save_buffer_to_file(path.ToStdString());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(Slurp(path), "the file from last week");
    EXPECT_EQ(FilesIn(m_workspace), std::vector<wxString>{"full disk.csv"});

    // A leftover scratch file of an earlier crash does not block the next write.
    WriteText((path + ".part").ToStdString(), "stale");
    EXPECT_TRUE(save_buffer_to_file(path.ToStdString()));
    EXPECT_EQ(Slurp(path), GetHistogramTextBuffer());
}

TEST_F(DataFileWriterTest, WrittenFilesReadBackUnchanged)
{
    const std::vector<int> counts = SomeCounts();
    auto roundTrip = [&](char sep) {
        ASSERT_TRUE(HistogramBlockToText(Record(kHeader, counts)));
        const std::vector<std::string> lines = SplitCrLf(GetHistogramTextBuffer());
        EXPECT_EQ(lines[1], std::string("Diameter") + sep + "Counts");
        EXPECT_EQ(lines[2], std::string(" 4") + (sep == ';' ? ',' : '.') + "000" + sep + "0");

        const wxString path = MakeFileName(kHeader, "QuorV-12AB");
        ASSERT_TRUE(save_buffer_to_file(std::string(path.fn_str())));
        auto record = Read(std::string(path.utf8_str()));
        ASSERT_TRUE(record->m_valid);
        EXPECT_EQ(record->m_date, "Jan 5 2013");
        EXPECT_EQ(record->m_time, "10:11:12");
        EXPECT_EQ(record->m_um, "55um");
        EXPECT_EQ(record->m_m1, 40);
        EXPECT_EQ(record->m_m2, 800);
        EXPECT_EQ(record->m_xm, 34);
        ASSERT_EQ(record->m_counts.size(), 1200u);
        const std::vector<std::string> rows = ExpectedRows(4, 34, sep, counts);
        for (std::size_t i = 0; i < 1200; ++i)
        {
            EXPECT_EQ(record->m_counts[i], counts[i]) << i;
            char printed[32];
            std::snprintf(printed, sizeof printed, "%6.3f", record->m_diameters[i]);
            EXPECT_EQ(rows[i].substr(0, 6), printed) << i;
        }
    };

    roundTrip(',');

    const std::string comma = TestEnv::DecimalCommaLocale();
    if (comma.empty())
        GTEST_SKIP() << "no decimal-comma locale";
    NumberLocale locale(comma);
    ASSERT_TRUE(locale.Ok());
    roundTrip(';');
}

// A stored header whose "xm" is missing, gives no rising axis or one the bin
// conversions cannot hold is written on
// the tip's own range; the reader takes the same range, so the file opens with
// the rows as written, and its header line still says what the instrument said.
TEST_F(DataFileWriterTest, TestsWithoutAUsableXmReadBackOnTheRangeTheyWereWrittenOn)
{
    struct Case
    {
        const char* fields;
        double dmin, dmax;
    };
    const Case cases[] = {
        {"um=55um, m1=40, m2=800, xm=0, vo=40.0,", 4, 34},
        {"um=55um, m1=40, m2=800, vo=40.0,", 4, 34},
        {"um=55um, xm=4, vo=40.0,", 4, 34},
        {"um=55um, xm=-5, vo=40.0,", 4, 34},
        {"um=40um, m1=6, m2=116, xm=0, vo=40.0,", 3, 26},
        {"um=40um, m1=6, m2=116, vo=40.0,", 3, 26},
        {"um=40um, mvi=101, xm=0, vo=40.0,", 2, 26},
        {"um=40um, mvi=101, vo=40.0,", 2, 26},
        // Beyond what the bin conversions can hold.
        {"um=55um, xm=1626, vo=40.0,", 4, 34},
        {"um=40um, xm=99999999999, vo=40.0,", 3, 26},
    };
    const std::vector<int> counts = SomeCounts();
    for (const Case& c : cases)
    {
        const std::string header = std::string("Test 9, Feb 3 08:07:06 2013, ") + c.fields;
        SCOPED_TRACE(header);
        ASSERT_TRUE(HistogramBlockToText(Record(header, counts)));
        const std::vector<std::string> lines = SplitCrLf(GetHistogramTextBuffer());
        ASSERT_EQ(lines.size(), 1202u);
        EXPECT_EQ(lines[0], header + std::string(160 - header.size(), ' '));
        const std::vector<std::string> rows = ExpectedRows(c.dmin, c.dmax, ',', counts);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), rows);

        const wxString path = MakeFileName(header, "QuorV-12AB");
        ASSERT_TRUE(save_buffer_to_file(std::string(path.fn_str())));
        ReporterCapture reporter;
        auto record = Read(std::string(path.utf8_str()));
        ASSERT_TRUE(record->m_valid) << reporter.Messages();
        EXPECT_TRUE(reporter.Calls().empty()) << reporter.Messages();
        EXPECT_EQ(Slurp(path).substr(0, 162), lines[0] + "\r\n");
        EXPECT_EQ(record->m_xm, static_cast<int>(c.dmax));
        EXPECT_EQ(GetScaleMinFor(record->GetTipType(), record->m_mvi == 101 ? 1 : 0), c.dmin);
        ASSERT_EQ(record->m_counts.size(), 1200u);
        for (std::size_t i = 0; i < 1200; ++i)
        {
            EXPECT_EQ(record->m_counts[i], counts[i]) << i;
            char printed[32];
            std::snprintf(printed, sizeof printed, "%6.3f", record->m_diameters[i]);
            EXPECT_EQ(rows[i].substr(0, 6), printed) << i;
        }
    }
}

// Every test the upload writes opens on the rows it was written on: the
// writer takes tip, mode and axis maximum from the reader's own reading of
// the header line, so each row is the lower edge of its bin on the axis the
// analysis works on, whatever the header says and however it says it.
TEST_F(DataFileWriterTest, EveryWrittenTestOpensOnTheRowsItWasWrittenOn)
{
    struct Case
    {
        const char* header;
        int tip, small, minimum, maximum;
    };
    const Case cases[] = {
        {"Test 1, Jan 5 10:11:12 2013, um=55um, m1=40, m2=800, xm=34, vo=40.0,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, m1=6, m2=116, vo=40.0,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, mvi=101, xm=12, vo=40.0,", 0, 1, 2, 12},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, mvi=101, vo=40.0,", 1, 1, 2, 26},
        // An ecc tip's test lies on that tip's axis from 4 um.
        {"Test 3, Jun 21 16:45:10 2014, um=ecc, m1=13, m2=50, mvi=0, xm=34, vo=40.0,", 6, 0, 4, 34},
        {"Test 3, Jun 21 16:45:10 2014, um=ecc, mvi=101, xm=20, vo=40.0,", 6, 1, 2, 20},
        // The later of two values wins; a value is read as a number is.
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=20, xm=30, vo=40.0,", 0, 0, 4, 30},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, um=55um, vo=40.0,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=+30, vo=40.0,", 0, 0, 4, 30},
        // Only a whole key is that key.
        {"Test 1, Jan 5 10:11:12 2013, um:55um, vo=40.0,", 7, 0, 2, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, sum=40um, vo=40.0,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, maxm=20, vo=40.0,", 0, 0, 4, 34},
        // A time without its comma and no year, or no test number: no key
        // is read, so no tip is named.
        {"Test 1, Jan 5 10:11:12 um=40um, xm=20, vo=40.0,", 7, 0, 2, 34},
        {"Test x, Jan 5 10:11:12 2013, um=55um, xm=20, vo=40.0,", 7, 0, 2, 34},
    };
    const ScopedAnalysisState restore(AnalysisState::Current());
    const std::vector<int> counts = SomeCounts();
    const wxString path = InWorkspace("round trip.csv");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        const std::string record = Record(c.header, counts);
        ASSERT_TRUE(HistogramBlockToText(record));
        const std::string padded = c.header + std::string(160 - std::strlen(c.header), ' ');
        EXPECT_EQ(GetHistogramTextBuffer().substr(0, 162), padded + "\r\n");
        ASSERT_TRUE(save_buffer_to_file(std::string(path.fn_str())));

        ReporterCapture reporter;
        auto read = Read(std::string(path.utf8_str()));
        ASSERT_TRUE(read->m_valid) << reporter.Messages();
        ASSERT_EQ(read->m_counts.size(), 1200u);
        read->SetGlobals();
        EXPECT_EQ(last_tip_type, c.tip);
        EXPECT_EQ(small_particle_mode, c.small);
        EXPECT_EQ(GetScaleMin(), c.minimum);
        EXPECT_EQ(adj_scale_max, c.maximum);

        const StoredHistogram::Axis written = StoredHistogram(record).GetAxis();
        EXPECT_EQ(written.tip, last_tip_type);
        EXPECT_EQ(written.small, small_particle_mode);
        EXPECT_EQ(written.minimum, GetScaleMin());
        EXPECT_EQ(written.maximum, adj_scale_max);

        // BinToSize is the cube root of the whole part of the edge's d^3:
        // the exact edge lies from there up to the cube root of the next
        // whole number, and the row is that edge to three decimals.
        int wrong = -1;
        for (int bin = 0; bin < 1200 && wrong < 0; ++bin)
        {
            const std::size_t i = static_cast<std::size_t>(bin);
            const double edge = read->BinToSize(bin);
            const double next = std::cbrt(std::round(edge * edge * edge) + 1);
            const double row = read->m_diameters[i];
            if (row < edge - 0.0005 - 1e-9 || row > next + 0.0005 + 1e-9 || read->m_counts[i] != counts[i])
                wrong = bin;
        }
        if (wrong >= 0)
            ADD_FAILURE() << "bin " << wrong << ": row " << read->m_diameters[static_cast<std::size_t>(wrong)]
                          << " with count " << read->m_counts[static_cast<std::size_t>(wrong)]
                          << ", the analysis puts its lower edge at " << read->BinToSize(wrong);
    }
    wxRemoveFile(path);
}

// The upload's order of calls, run on a thread of its own as the device
// worker runs it: directory, walk, convert, name, write.
TEST_F(DataFileWriterTest, UploadSequenceOnAWorkerThread)
{
    std::string directory(512, '\0');
    directory[7] = 6;  // six slots in use
    directory[9] = 5;  // five blocks per test
    directory[11] = 1; // slot 0 at block 1
    directory[12 + 0] = directory[12 + 2] = directory[12 + 5] = 1;

    std::vector<std::string> memory(1 + 6 * 5); // by block
    for (int slot : {0, 2, 5})
    {
        const std::string header = wxString::Format("Test %d, Jan %d 10:11:12 2013, um=55um,", slot + 1, slot + 1).ToStdString();
        std::vector<int> counts(1200, slot);
        const std::string bytes = Record(header, counts, 5 * 512);
        for (int b = 0; b < 5; ++b)
            memory[static_cast<std::size_t>(1 + slot * 5 + b)] = bytes.substr(static_cast<std::size_t>(b) * 512, 512);
    }

    std::vector<uint32_t> pages;
    int written = 0;
    std::thread worker([&] {
        ResetHistogramDirectory();
        if (!ParseDeviceDirectory(directory))
            return;
        for (int slot = NextHistogramIndex(); slot >= 0; slot = NextHistogramIndex())
        {
            const int block = HistogramIndexToBlock(slot);
            pages.push_back(BlockToPageAddress(static_cast<uint32_t>(block)));
            std::string record;
            for (int b = 0; b < GetHistogramDirectory().blocks_per_histogram; ++b)
                record += memory[static_cast<std::size_t>(block + b)];
            if (record.size() < HistogramRecordSize() || !HistogramBlockToText(record))
                continue;
            const wxString path = MakeFileName(wxString::From8BitData(record.data(), 160), "QuorV-12AB");
            if (save_buffer_to_file(std::string(path.fn_str())))
                ++written;
        }
    });
    worker.join();

    EXPECT_EQ(GetHistogramDirectory().num_files, 3);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(pages, (std::vector<uint32_t>{BlockToPageAddress(1), BlockToPageAddress(11), BlockToPageAddress(26)}));
    EXPECT_EQ(FilesIn(m_workspace), (std::vector<wxString>{"QuorV-12AB - 2013-01-01 - Test   1.csv",
                                                           "QuorV-12AB - 2013-01-03 - Test   3.csv",
                                                           "QuorV-12AB - 2013-01-06 - Test   6.csv"}));
    auto record = Read(std::string(InWorkspace("QuorV-12AB - 2013-01-06 - Test   6.csv").utf8_str()));
    ASSERT_TRUE(record->m_valid);
    EXPECT_EQ(record->m_counts[600], 5);
}
