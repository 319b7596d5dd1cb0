#include "DataFileWriter.h"
#include "FileCallTrace.h"
#include "FileSizeLimit.h"
#include "FolderEntries.h"
#include "HistogramData.h"
#include "LogCapture.h"
#include "ModesBindEvenRoot.h"
#include "ProtocolFixture.h"
#include "ScopedWriterSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kHeaders[] = {
    "Test 11, Jan 5 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
    "Test 12, Feb 6 11:12:13 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
    "Test 13, Mar 7 12:13:14 2013, um=40um, uA=21.5, m1=40, m2=800, mvi=0, xm=26, vo=40.0,",
};
const char* const kFiles[] = {
    "QuorV-89AB - 2013-01-05 - Test  11.csv",
    "QuorV-89AB - 2013-02-06 - Test  12.csv",
    "QuorV-89AB - 2013-03-07 - Test  13.csv",
};

// Bytes the instrument sends besides the reply to one memory read.
struct StrayBytes
{
    const char* what;
    int atRead;   // counted from the first read of the upload
    const char* bytes;
    bool before;   // before the reply, or as a burst of their own after it
    bool paced = false;   // the line at its own pace (115200 baud) for the upload
};

// The instrument holds three tests in slots 0, 2 and 5 (5 blocks each,
// slot 0 at block 1).
class Upload : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        Store({0, 2, 5}, 5);
    }

    void Store(const std::vector<int>& slots, unsigned blocksPerTest, unsigned dataBlocks = 5)
    {
        sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(8, blocksPerTest, 1, slots));
        for (size_t i = 0; i < slots.size(); ++i)
            sim.SetMemory(MemoryImage::Address(1 + slots[i] * blocksPerTest),
                          MemoryImage::Record(kHeaders[i % 3], static_cast<unsigned>(100 * i), dataBlocks));
    }

    // The console's page of a test's first block, plus n.
    static uint32_t Page(int slot, int n) { return (MemoryImage::Address(1 + slot * 5)) / 128 + n; }

    bool Fetch()
    {
        if (!SelectAndConnect())
            return false;
        host.Clear();
        return protocol->FetchAllFiles();
    }

    std::vector<wxString> Expected(size_t count) const
    {
        return std::vector<wxString>(kFiles, kFiles + count);
    }

    // Uploads again over the open connection, the instrument sending stray
    // bytes at one reply; the upload must end well. Returns the memory reads
    // it took.
    std::vector<std::string> UploadWith(const StrayBytes& stray)
    {
        const std::vector<std::string> earlier = sim.MemoryReads();
        sim.StrayBytesAtMemoryRead(static_cast<int>(earlier.size()) + stray.atRead, stray.bytes, stray.before);
        host.Clear();
        EXPECT_TRUE(protocol->FetchAllFiles());
        EXPECT_EQ(host.Ids().back(), THREAD_EVENT_DONE);
        const std::vector<std::string> all = sim.MemoryReads();
        return std::vector<std::string>(all.begin() + static_cast<long>(earlier.size()), all.end());
    }

    // The data folder holds the files of the first `count` stored tests,
    // each exactly the data-file text of the record the instrument stores.
    void ExpectFilesExact(size_t count)
    {
        ASSERT_EQ(Files(), Expected(count));
        const int slots[] = {0, 2, 5};
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1 + slots[i] * 5), 5 * 512)));
            std::ifstream in((workspace + "/" + kFiles[i]).ToStdString(), std::ios::binary);
            const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(written, GetHistogramTextBuffer()) << kFiles[i];
        }
    }

    static int Count(const std::vector<std::string>& commands, const std::string& prefix)
    {
        int n = 0;
        for (const auto& c : commands)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};
}

TEST_F(Upload, EveryStoredTestBecomesADataFileThatReadsBack)
{
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_DONE});
    EXPECT_EQ(host.starts.back(), "Fetching all files|Starting...");
    ASSERT_EQ(Files(), Expected(3));

    for (int i = 0; i < 3; ++i)
    {
        HistogramData data;
        data.ReadHistogramData(workspace + "/" + kFiles[i]);
        ASSERT_TRUE(data.m_valid) << kFiles[i];
        ASSERT_EQ(data.m_counts.size(), 1200u);
        for (unsigned bin = 0; bin < 1200; bin += 97)
            EXPECT_EQ(data.m_counts[bin], (100 * i + bin * 7) % 1000) << kFiles[i] << " bin " << bin;
    }

    // The directory (4 pages) and 20 pages per test, all as block reads.
    const std::vector<std::string> reads = sim.MemoryReads();
    EXPECT_EQ(reads.size(), 4u + 3 * 20);
    EXPECT_EQ(Count(reads, "rb "), 64);
    EXPECT_EQ(reads.front(), "rb 98304");

    // Status lines name the slot and, once 160 bytes are in, the test; the
    // gauge runs 10..20 for the directory, then 26 per test.
    const std::vector<Report> reports = host.Reports();
    std::vector<std::string> labels;
    std::vector<int> ends;
    for (size_t i = 0; i < reports.size(); ++i)
    {
        if (reports[i].id != THREAD_EVENT_PROGRESS)
            continue;
        if (labels.empty() || labels.back() != reports[i].text)
        {
            labels.push_back(reports[i].text);
            ends.push_back(reports[i].value);
        }
        else
        {
            ends.back() = reports[i].value;
        }
        EXPECT_EQ(reports[i].range, 100);
    }
    const std::vector<std::string> expectedLabels = {
        "\nGetting list of files...",
        "\nFetching file 1 of 3",
        "\nFetching file 1 of 3: Test 11, Jan 5 10:11:12 2013",
        "\nFetching file 3 of 3",
        "\nFetching file 3 of 3: Test 12, Feb 6 11:12:13 2013",
        "\nFetching file 6 of 3",
        "\nFetching file 6 of 3: Test 13, Mar 7 12:13:14 2013",
    };
    EXPECT_EQ(labels, expectedLabels);
    EXPECT_EQ(ends[0], 20);
    EXPECT_EQ(ends[2], 46);
    EXPECT_EQ(ends[4], 72);
    EXPECT_EQ(ends[6], 98);
}

TEST_F(Upload, InstrumentWithoutBlockReadsIsReadWithTextDumps)
{
    Store({3}, 5);
    sim.SetBlockRead(false);
    ASSERT_TRUE(Fetch());
    ASSERT_EQ(Files(), Expected(1));
    std::vector<std::string> reads = sim.MemoryReads();
    EXPECT_EQ(reads.size(), 32u + 160);
    EXPECT_EQ(Count(reads, "dump 0x"), 192);
    EXPECT_EQ(reads[1], "dump 0xc00010 16");

    HistogramData data;
    data.ReadHistogramData(workspace + "/" + kFiles[0]);
    EXPECT_TRUE(data.m_valid);
    EXPECT_EQ(data.m_counts[1199], (1199 * 7) % 1000);

    // The probe's answer is kept on the record: a second upload from the
    // same selection sends no "rb" again.
    const size_t before = sim.Received().size();
    host.Clear();
    ASSERT_TRUE(protocol->FetchAllFiles());
    EXPECT_EQ(sim.Received().substr(before).find("rb"), std::string::npos);
    EXPECT_EQ(Files(), Expected(1));   // kept, not doubled
}

TEST_F(Upload, NoRbSwitchStillProbesThenDumps)
{
    Store({0}, 5);
    no_rb = true;
    ASSERT_TRUE(Fetch());
    EXPECT_NE(sim.Received().find("rb\n"), std::string::npos);
    const std::vector<std::string> reads = sim.MemoryReads();
    EXPECT_EQ(Count(reads, "rb "), 0);
    EXPECT_EQ(Count(reads, "dump "), 192);
    EXPECT_EQ(Files(), Expected(1));
}

TEST_F(Upload, ChecksumErrorsRecoverWithinElevenRetriesAndNotBeyond)
{
    Store({0, 2}, 5);
    // Eleven bad check bytes on a page of the first test: the twelfth send
    // is good and the upload goes on.
    sim.CorruptChecksum(Page(0, 3), 11);
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(Files(), Expected(2));
    EXPECT_EQ(sim.MemoryReads().size(), 4u + 2 * 20 + 11);

    // Twelve on a page of the second test: the upload ends as a device that
    // stopped responding; the first test's file stays.
    wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
    ASSERT_TRUE(wxMkdir(workspace));
    sim.CorruptChecksum(Page(2, 6), 12);
    host.Clear();
    EXPECT_FALSE(protocol->FetchAllFiles());   // still connected: the same link again
    const std::vector<int> ids = host.Ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), THREAD_EVENT_STOPPED_RESPONDING);
    EXPECT_EQ(host.Reports().back().text, sim.Path());
    EXPECT_EQ(Files(), Expected(1));
    EXPECT_FALSE(protocol->IsConnected());
}

TEST_F(Upload, DeviceThatStopsRespondingEndsTheUploadAndKeepsEarlierFiles)
{
    // The instrument goes away on its 30th memory read: during the second
    // test. The re-connect finds no port and the upload fails.
    sim.VanishAtMemoryRead(30);
    EXPECT_FALSE(Fetch());
    const std::vector<int> ids = host.Ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), THREAD_EVENT_STOPPED_RESPONDING);
    EXPECT_EQ(Files(), Expected(1));
    EXPECT_FALSE(protocol->IsConnected());
}

TEST_F(Upload, LineThatDropsIsReconnectedAndTheUploadGoesOnWhereItWas)
{
    DebugLogScope log(1);
    // The line drops on the 30th memory read (in the second test); the
    // instrument then wants a fresh login.
    sim.RestartAtMemoryRead(30);
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(host.Ids().back(), THREAD_EVENT_DONE);
    EXPECT_EQ(Files(), Expected(3));
    EXPECT_TRUE(DebugLogScope::Contains("Automatic re-connect succeeded!"));
    // The dropped page is read again and nothing before it: the walk kept
    // its place and its count.
    const std::vector<std::string> reads = sim.MemoryReads();
    ASSERT_EQ(reads.size(), 4u + 3 * 20 + 1);
    EXPECT_EQ(reads[29], reads[30]);
    for (const std::string& status : host.Statuses())
        EXPECT_EQ(status.find(" of 0"), std::string::npos) << status;
}

TEST_F(Upload, LineThatComesBackWithinTheConnectTimeOutLosesNoTest)
{
    // The line drops, and the port comes back at the same path 0.3 s later,
    // as a USB adapter or a Bluetooth serial port comes back: the upload
    // re-connects and goes on. A port that never comes back still ends the
    // upload as a device that stopped responding, the files written before
    // it intact.
    struct Case
    {
        const char* what;
        int rbLine;          // the "rb" line the line drops on; 1 is the probe
        int reopenAfterMs;   // -1: the port stays gone
        size_t files;
    };
    const Case cases[] = {
        {"drop at the rb probe, back 0.3 s later", 1, 300, 3},
        {"drop in the second test, back 0.3 s later", 1 + 30, 300, 3},
        {"drop in the second test, never back", 1 + 30, -1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        protocol.reset();
        clock.realPauseMs = 0;
        // The port of the case before is back.
        struct stat info;
        for (int i = 0; i < 500 && stat(sim.Path().c_str(), &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
        ASSERT_TRUE(SelectAndConnect());
        // The port's return takes real time, and so do the pauses between
        // the tries to open it again.
        clock.realPauseMs = INT_MAX;
        sim.HangUpAtCommand("rb", c.rbLine, c.reopenAfterMs);
        host.Clear();
        EXPECT_EQ(protocol->FetchAllFiles(), c.files == 3);
        ASSERT_FALSE(host.Ids().empty());
        EXPECT_EQ(host.Ids().back(), c.files == 3 ? THREAD_EVENT_DONE : THREAD_EVENT_STOPPED_RESPONDING);
        ExpectFilesExact(c.files);
    }
}

TEST_F(Upload, CancelWhileTheLineIsAwayEndsTheTriesToReopenIt)
{
    // However long the tries to re-open the port may go on, the user's
    // Cancel ends them, and the worker is free at once.
    connect2_timeout = 60000;
    ASSERT_TRUE(SelectAndConnect());
    clock.realPauseMs = INT_MAX;
    sim.HangUpAtCommand("rb", 1 + 10, -1);
    bool dropped = false;
    host.cancelWhen = [&](const Report& r) {
        dropped = dropped || r.text == "\nOpening connection";
        return dropped;
    };
    host.Clear();
    EXPECT_FALSE(protocol->FetchAllFiles());
    EXPECT_TRUE(dropped);
    const auto start = std::chrono::steady_clock::now();
    protocol.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(Files().empty());
}

TEST_F(Upload, CancelBetweenReadsKeepsEarlierFilesAndWritesNoPartialTest)
{
    // The second test's second page is never answered, so the Cancel given
    // when that test begins lands while the worker waits, however late the
    // dialog's thread runs.
    ASSERT_TRUE(SelectAndConnect());
    sim.DelayMemoryRead(static_cast<int>(sim.MemoryReads().size()) + 4 + 20 + 2, -1);
    host.cancelWhen = [](const Report& r) { return r.text.find("Fetching file 3 of 3") != std::string::npos; };
    host.Clear();
    EXPECT_FALSE(protocol->FetchAllFiles());
    protocol.reset();   // the worker finishes its current step first
    EXPECT_EQ(Files(), Expected(1));
    EXPECT_LT(sim.MemoryReads().size(), 4u + 3 * 20);
    for (const Report& r : host.Reports())
        EXPECT_NE(r.id, THREAD_EVENT_STOPPED_RESPONDING);
}

TEST_F(Upload, ACancelAsATestsLastPageArrivesStillSavesThatTest)
{
    // The Cancel comes once the first test's last page has been read, before
    // the test is saved: the test already read is kept, and nothing after it
    // is read.
    ASSERT_TRUE(SelectAndConnect());
    const DeviceProtocol* worker = protocol.get();
    const auto lastOfTheFirst = [](const Report& r) {
        return r.text.find("Fetching file 1 of 3") != std::string::npos && r.value == 20 + 80 / 3;
    };
    host.onQueue = [&](const Report& r) {
        if (!lastOfTheFirst(r))
            return;
        for (int i = 0; i < 300 && !worker->IsAborted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(worker->IsAborted());
    };
    host.cancelWhen = lastOfTheFirst;
    host.Clear();
    EXPECT_FALSE(protocol->FetchAllFiles());
    protocol.reset();   // the worker finishes its current step first
    host.onQueue = nullptr;
    host.cancelWhen = nullptr;
    EXPECT_EQ(Files(), Expected(1));
}

TEST_F(Upload, DirectorySizesAreNotTakenOnTrust)
{
    struct Case
    {
        const char* name;
        bool present;
        unsigned blocksPerTest;
        size_t files;
        size_t reads;
        std::vector<std::string> unsaved;
    };
    const Case cases[] = {
        {"no tests", false, 5, 0, 4, {}},
        // Nothing to convert and nothing to read, but the user hears of it.
        {"records too short to convert", true, 4, 0, 4,
         {"Stored test 1: the instrument gives it only 2048 bytes, too few for a test"}},
        {"absurd record size: only the blocks a test needs", true, 65535, 1, 4 + 20, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstrumentSim fresh;
        ASSERT_TRUE(fresh.Start(60000));
        settings->SetSerialPortDevice(fresh.Path());
        std::vector<int> slots;
        if (c.present)
            slots.push_back(0);
        fresh.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, c.blocksPerTest, 1, slots));
        if (c.present)
            fresh.SetMemory(MemoryImage::Address(1), MemoryImage::Record(kHeaders[0], 0));
        fresh.SetReply("id", {{"id\r\nQuorV 89AB\r\n>", 0}});

        protocol.reset();
        host.Clear();
        MakeProtocol();
        ASSERT_TRUE(protocol->SelectDevice(false, false));
        EXPECT_EQ(protocol->FetchAllFiles(), c.unsaved.empty());
        EXPECT_EQ(protocol->GetUnsavedTests(), c.unsaved);
        EXPECT_EQ(host.Ids().back(), THREAD_EVENT_DONE);
        EXPECT_EQ(Files().size(), c.files);
        EXPECT_EQ(fresh.MemoryReads().size(), c.reads);
        protocol.reset();
        fresh.Stop();
        wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
    }
}

namespace
{
// The data file holds the counts the simulated instrument stored for a
// test with this count base (MemoryImage::Record).
void ExpectCountsOf(const wxString& path, unsigned countBase)
{
    HistogramData data;
    data.ReadHistogramData(path);
    ASSERT_TRUE(data.m_valid) << path;
    ASSERT_EQ(data.m_counts.size(), 1200u) << path;
    for (unsigned bin = 0; bin < 1200; ++bin)
        ASSERT_EQ(data.m_counts[bin], (countBase + bin * 7) % 1000) << path << " bin " << bin;
}
}

TEST_F(Upload, StrayBytesCostOneResendNeverTheUpload)
{
    // Block reads: the whole upload is 4 + 3 * 20 reads. Each case uploads
    // again over the same connection.
    const StrayBytes cases[] = {
        {"a byte after the directory's last page", 4, "\x7f", false},
        {"bytes before a page of a test", 10, "xyz", true},
        {"a message after a page, still coming when the next reply is read", 30,
         "\r\nBattery low - please recharge the instrument soon.\r\n"
         "Battery low - please recharge the instrument soon.\r\n"
         "Battery low - please recharge the instrument soon.\r\n",
         // At the line's own pace what is left of a bad reply is still
         // coming when the reply has been read.
         false, true},
    };
    ASSERT_TRUE(SelectAndConnect());
    for (const StrayBytes& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim.SetLineRate(c.paced ? 115200 : 0);
        EXPECT_LE(UploadWith(c).size(), 4u + 3 * 20 + 1);
        ASSERT_EQ(Files(), Expected(3));
        for (int i = 0; i < 3; ++i)
            ExpectCountsOf(workspace + "/" + kFiles[i], 100 * i);
    }
}

TEST_F(Upload, StrayBytesAroundATextDumpAreNeverReadAsData)
{
    // With "-no-rb": one test, 32 + 160 dump lines. Bytes before a line
    // shift its values; read as they stood they gave wrong counts and a
    // wrong date.
    Store({0}, 5);
    no_rb = true;
    const StrayBytes cases[] = {
        {"two bytes before the first line of the test's header", 33, "AB", true},
        {"two bytes before a line of counts", 60, "7f", true},
        {"a byte after a line of counts", 70, "7", false},
    };
    ASSERT_TRUE(SelectAndConnect());
    for (const StrayBytes& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int dumps = Count(UploadWith(c), "dump ");
        EXPECT_GE(dumps, 192);
        EXPECT_LE(dumps, 192 + 1);
        ASSERT_EQ(Files(), Expected(1));
        ExpectCountsOf(workspace + "/" + kFiles[0], 0);
    }
}

TEST_F(Upload, ALateAnswerIsNeverTakenForTheAnswerOfALaterRead)
{
    // The instrument answers one read only after the upload has stopped
    // waiting for it, re-connected and sent it again; the answer to the read
    // sent again follows, when the next read has already gone out. Taken in
    // turn, that answer would give the data of the read before.
    struct Case
    {
        const char* what;
        bool blockRead;
        size_t lateRead;   // counted from the first read of the upload
    };
    const Case cases[] = {
        {"block reads: the directory's last page, before the first test's first", true, 4},
        {"block reads: a page of counts of the second test", true, 4 + 20 + 7},
        {"text reads: a line of the first test's header", false, 32 + 5},
        {"text reads: a line of counts of the third test", false, 32 + 2 * 160 + 90},
    };
    bool blockRead = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The probe of a fresh connection decides the way of reading.
        if (!protocol || c.blockRead != blockRead)
        {
            protocol.reset();
            sim.SetBlockRead(c.blockRead);
            blockRead = c.blockRead;
            ASSERT_TRUE(SelectAndConnect());
        }
        // Long enough for every prompt answer on a busy machine.
        protocol->SetMemoryReadTimeout(1000);
        wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
        const size_t before = sim.MemoryReads().size();
        sim.LateMemoryRead(static_cast<int>(before + c.lateRead));
        host.Clear();
        EXPECT_TRUE(protocol->FetchAllFiles());
        EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_DONE});
        ExpectFilesExact(3);

        // The late read was sent again, and the late answer cost a few
        // reads more (each reply with another echo one), not the upload.
        const std::vector<std::string> all = sim.MemoryReads();
        const std::vector<std::string> reads(all.begin() + static_cast<long>(before), all.end());
        ASSERT_GT(reads.size(), c.lateRead);
        EXPECT_EQ(reads[c.lateRead - 1], reads[c.lateRead]);
        EXPECT_LE(reads.size(), (c.blockRead ? 4u + 3 * 20 : 32u + 3 * 160) + 6);
    }
}

namespace
{
// A data file as the folder holds it: what, where on the disk and since when.
struct FileState
{
    std::string content;
    ino_t inode;
    timespec modified;
    bool operator==(const FileState& other) const
    {
        return content == other.content && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::map<wxString, FileState> FolderState(const wxString& folder)
{
    std::map<wxString, FileState> files;
    wxDir dir(folder);
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
    {
        const std::string path = (folder + "/" + name).ToStdString();
        std::ifstream in(path, std::ios::binary);
        struct stat info = {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        files[name] = {std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                       info.st_ino, info.st_mtim};
    }
    return files;
}
}

TEST_F(Upload, AnUploadNeverReplacesAnotherTestsFileNorRewritesItsOwn)
{
    // Four tests, two of them under one name. Then four other tests come
    // under the same names, as from a second instrument without an id or
    // after the memory was cleared: every earlier file stays as it was, and
    // the new tests take the next free numbers.
    const char* headers[] = {kHeaders[0], kHeaders[0], kHeaders[1], kHeaders[2]};
    auto storeTests = [&](unsigned countBase) {
        sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, 5, 1, {0, 1, 2, 3}));
        for (unsigned slot = 0; slot < 4; ++slot)
            sim.SetMemory(MemoryImage::Address(1 + slot * 5), MemoryImage::Record(headers[slot], countBase + slot));
    };
    auto textOf = [&](unsigned slot) {
        EXPECT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1 + slot * 5), 5 * 512)));
        return GetHistogramTextBuffer();
    };
    const wxString first[] = {"QuorV-89AB - 2013-01-05 - Test  11.csv", "QuorV-89AB - 2013-01-05 - Test  11 (2).csv",
                              "QuorV-89AB - 2013-02-06 - Test  12.csv", "QuorV-89AB - 2013-03-07 - Test  13.csv"};
    const wxString second[] = {"QuorV-89AB - 2013-01-05 - Test  11 (3).csv",
                               "QuorV-89AB - 2013-01-05 - Test  11 (4).csv",
                               "QuorV-89AB - 2013-02-06 - Test  12 (2).csv",
                               "QuorV-89AB - 2013-03-07 - Test  13 (2).csv"};

    storeTests(0);
    ASSERT_TRUE(Fetch());
    std::map<wxString, FileState> expected = FolderState(workspace);
    ASSERT_EQ(expected.size(), 4u);
    for (unsigned slot = 0; slot < 4; ++slot)
        EXPECT_EQ(expected[first[slot]].content, textOf(slot)) << first[slot];

    storeTests(500);
    host.Clear();
    ASSERT_TRUE(protocol->FetchAllFiles());
    const std::map<wxString, FileState> both = FolderState(workspace);
    ASSERT_EQ(both.size(), 8u);
    for (unsigned slot = 0; slot < 4; ++slot)
    {
        EXPECT_TRUE(both.at(first[slot]) == expected.at(first[slot])) << first[slot];
        ASSERT_EQ(both.count(second[slot]), 1u) << second[slot];
        EXPECT_EQ(both.at(second[slot]).content, textOf(slot)) << second[slot];
    }

    // The same tests again, of either instrument: nothing is written, not
    // even the same bytes over a file.
    for (unsigned countBase : {500u, 0u})
    {
        SCOPED_TRACE(countBase);
        storeTests(countBase);
        host.Clear();
        ASSERT_TRUE(protocol->FetchAllFiles());
        EXPECT_TRUE(FolderState(workspace) == both);
    }
}

TEST_F(Upload, WhateverStandsUnderATestsNameIsKeptAndTheTestIsWrittenBesideIt)
{
    // Under the names of four tests: a link that leads nowhere, a named
    // pipe, a folder with a file in it and a link to a device. Each stays as
    // it was, and each test is written whole under the next free name.
    const char* headers[] = {kHeaders[0], kHeaders[1], kHeaders[2],
                             "Test 14, Apr 8 13:14:15 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,"};
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, 5, 1, {0, 1, 2, 3}));
    for (unsigned slot = 0; slot < 4; ++slot)
        sim.SetMemory(MemoryImage::Address(1 + slot * 5), MemoryImage::Record(headers[slot], 100 * slot));
    const std::string names[] = {kFiles[0], kFiles[1], kFiles[2], "QuorV-89AB - 2013-04-08 - Test  14.csv"};
    const std::string folder = workspace.ToStdString();
    auto at = [&](unsigned slot) { return folder + "/" + names[slot]; };
    ASSERT_EQ(symlink((folder + "/gone.csv").c_str(), at(0).c_str()), 0);
    ASSERT_EQ(mkfifo(at(1).c_str(), 0600), 0);
    ASSERT_TRUE(wxMkdir(at(2)));
    {
        std::ofstream inside(at(2) + "/notes.txt");
        inside << "the user's own";
    }
    ASSERT_EQ(symlink("/dev/zero", at(3).c_str()), 0);
    const std::map<std::string, std::string> kept = FolderEntries(folder, true);
    ASSERT_EQ(kept.size(), 4u);

    ASSERT_TRUE(Fetch());
    EXPECT_TRUE(protocol->GetUnsavedTests().empty());
    const std::map<std::string, std::string> after = FolderEntries(folder, true);
    EXPECT_EQ(after.size(), 8u);
    for (unsigned slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(names[slot]);
        ASSERT_EQ(after.count(names[slot]), 1u);
        EXPECT_EQ(after.at(names[slot]), kept.at(names[slot]));
        ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1 + slot * 5), 5 * 512)));
        const std::string numbered = wxString(NumberedFileName(names[slot], 2)).ToStdString();
        EXPECT_EQ(FolderEntries(folder)[numbered], FileHolding(GetHistogramTextBuffer()));
    }
    // Nothing came to the link's target nor to the device.
    EXPECT_FALSE(wxFileExists(folder + "/gone.csv"));

    // The same tests again: each is found in its file, and nothing changes.
    host.Clear();
    ASSERT_TRUE(protocol->FetchAllFiles());
    EXPECT_EQ(FolderEntries(folder, true), after);
}

namespace
{
void Put(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The folder's entries but the hidden scratch files.
std::map<std::string, std::string> EntriesBesideScratch(const std::string& folder)
{
    std::map<std::string, std::string> entries = FolderEntries(folder, true);
    for (auto entry = entries.begin(); entry != entries.end();)
        entry = entry->first.rfind(".quor-", 0) == 0 ? entries.erase(entry) : std::next(entry);
    return entries;
}
}

TEST_F(Upload, WhatComesUnderATestsNameMeanwhileIsJudgedAsWhatStoodThere)
{
    // While the first test's complete text waits for its name, something
    // comes under that name (another upload of the same instrument, another
    // program). It is kept as it came, and judged as if it had stood there
    // before: a file that holds this very test is the test's file.
    ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1), 5 * 512)));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = workspace.ToStdString();
    const std::string first = folder + "/" + kFiles[0];
    const std::string numbered = wxString(NumberedFileName(kFiles[0], 2)).ToStdString();
    const std::string third = wxString(NumberedFileName(kFiles[0], 3)).ToStdString();
    struct Case
    {
        const char* what;
        std::function<void()> make;       // as the first name is tried
        std::function<void()> makeNext;   // as " (2)" is tried, when given
        bool written;                     // the upload writes the test under " (2)"
    };
    const Case cases[] = {
        {"the same test's file", [&] { Put(first, text); }, nullptr, false},
        {"another test's file", [&] { Put(first, "another test"); }, nullptr, true},
        {"a link to a copy of the test",
         [&] {
             Put(folder + "/copy", text);
             EXPECT_EQ(symlink("copy", first.c_str()), 0);
         },
         nullptr, true},
        {"another test's file, then the same test's under the next name", [&] { Put(first, "another test"); },
         [&] { Put(folder + "/" + numbered, text); }, false},
    };
    ASSERT_TRUE(SelectAndConnect());
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
            ASSERT_TRUE(wxMkdir(workspace));
            std::map<std::string, std::string> arrived;
            int made = 0;
            NewDataFile::Seam seam = fileSystem.seam;
            seam.beforeNaming = [&](const std::string& name) {
                if (name == kFiles[0] && made == 0)
                    c.make();
                else if (name == numbered && made == 1 && c.makeNext)
                    c.makeNext();
                else
                    return;
                ++made;
                arrived = EntriesBesideScratch(folder);
            };
            const ScopedWriterSeam meanwhile(seam);
            host.Clear();
            ASSERT_TRUE(protocol->FetchAllFiles());
            EXPECT_TRUE(protocol->GetUnsavedTests().empty());

            std::map<std::string, std::string> after = FolderEntries(folder, true);
            ASSERT_FALSE(arrived.empty());
            for (const auto& entry : arrived)
                EXPECT_EQ(after[entry.first], entry.second) << entry.first;
            std::map<std::string, std::string> written = FolderEntries(folder);
            EXPECT_EQ(written.count(numbered), c.written || c.makeNext ? 1u : 0u);
            if (c.written)
            {
                EXPECT_EQ(written[numbered], FileHolding(text));
            }
            EXPECT_EQ(written.count(third), 0u);
            EXPECT_EQ(written.size(), arrived.size() + 2 + (c.written ? 1 : 0));
            EXPECT_EQ(EntriesBesideScratch(folder).size(), after.size());
        }
    }
}

TEST_F(Upload, ATestAlreadyReadWhoseNameIsTakenAsCancelOrQuitComesTakesTheNextFreeName)
{
    // The first test's complete text is about to take its name when another
    // program puts its own file there, and just then the user cancels, or
    // quits. The test, already read, ends whole under " (2)", written once;
    // the other program's file stays as it came, and nothing is listed as
    // not saved.
    ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1), 5 * 512)));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = workspace.ToStdString();
    const std::string numbered = wxString(NumberedFileName(kFiles[0], 2)).ToStdString();
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        for (const bool quit : {false, true})
        {
            SCOPED_TRACE(std::string(fileSystem.what) + (quit ? ", Quit" : ", Cancel"));
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
            ASSERT_TRUE(wxMkdir(workspace));
            ASSERT_TRUE(SelectAndConnect());
            // Alive until its worker has ended.
            const DeviceProtocol* worker = protocol.get();
            std::atomic<bool> taken{false};
            const FileCallTrace trace;
            NewDataFile::Seam seam = fileSystem.seam;
            seam.beforeNaming = [&](const std::string& name) {
                if (name != kFiles[0] || taken)
                    return;
                Put(folder + "/" + name, "another program's");
                taken = true;
                for (int i = 0; i < 3000 && !worker->IsAborted(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            const ScopedWriterSeam takenAsTried(seam);
            // The dialog's Cancel, or the program's Quit, once the name is
            // taken.
            host.onReport = [&](const Report&) {
                for (int i = 0; i < 3000 && !taken; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            host.cancelWhen = [&](const Report&) {
                if (quit && taken)
                    protocol->PrepareToClose();
                return taken.load();
            };
            host.Clear();
            EXPECT_FALSE(protocol->FetchAllFiles());
            protocol.reset();   // the worker ends its step
            host.onReport = nullptr;
            host.cancelWhen = nullptr;
            EXPECT_TRUE(taken);

            const std::map<std::string, std::string> entries = FolderEntries(folder);
            EXPECT_EQ(entries,
                      (std::map<std::string, std::string>{{kFiles[0], FileHolding("another program's")},
                                                          {numbered, FileHolding(text)}}));
            EXPECT_EQ(trace.FileSyncs(), 1) << trace.Text();
            EXPECT_EQ(trace.NamesTaken(), std::vector<std::string>{numbered}) << trace.Text();
            for (const Report& r : host.Reports())
                EXPECT_NE(r.id, THREAD_EVENT_NOT_SAVED);
        }
    }
}

TEST_F(Upload, CancelOrQuitEndsTheSearchForAFreeNameAndTheTestIsListedAsNotSaved)
{
    // Another program takes every name the first test tries, as it tries
    // it: the search would go on to the last number. The user's Cancel (or
    // Quit), given at the twentieth name, lets it try that name and nine
    // more; then the test, already read, is listed as not saved, with the
    // reason, and nothing of it stays in the folder. After a Cancel the
    // list comes to the GUI thread with a report of its own, once; after
    // Quit, when no window is left, on standard error.
    const std::string folder = workspace.ToStdString();
    const std::string line = "Test 11, Jan 5 10:11:12 2013: the upload was cancelled while other files took each "
                             "name it tried, the last \"QuorV-89AB - 2013-01-05 - Test  11 (29).csv\"";
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        for (const bool quit : {false, true})
        {
            SCOPED_TRACE(std::string(fileSystem.what) + (quit ? ", Quit" : ", Cancel"));
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
            ASSERT_TRUE(wxMkdir(workspace));
            std::atomic<int> tried{0};
            ASSERT_TRUE(SelectAndConnect());
            // Alive until its worker has ended.
            const DeviceProtocol* worker = protocol.get();
            NewDataFile::Seam seam = fileSystem.seam;
            seam.beforeNaming = [&](const std::string& name) {
                Put(folder + "/" + name, "another program's");
                if (++tried == 20)
                {
                    for (int i = 0; i < 3000 && !worker->IsAborted(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            };
            const ScopedWriterSeam takenAsTried(seam);
            // The dialog's Cancel, once the search has come that far.
            host.onReport = [&](const Report&) {
                for (int i = 0; i < 3000 && tried < 20; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
            host.cancelWhen = [&](const Report&) {
                if (quit && tried >= 20)
                    protocol->PrepareToClose();
                return tried >= 20;
            };
            host.Clear();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(protocol->FetchAllFiles());
            std::vector<std::string> listed;
            if (!quit)
            {
                // The report of the cancelled upload brings the list.
                const Report* notSaved = nullptr;
                std::vector<Report> reports;
                for (int i = 0; i < 3000 && !notSaved; ++i)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    reports = host.Reports();
                    for (const Report& r : reports)
                        if (r.id == THREAD_EVENT_NOT_SAVED)
                            notSaved = &r;
                }
                ASSERT_TRUE(notSaved);
                const unsigned request = notSaved->event->GetPayload<unsigned>();
                listed = protocol->TakeUnsavedTests(request);
                EXPECT_TRUE(protocol->TakeUnsavedTests(request).empty());
            }
            protocol.reset();   // the worker ends its step
            const std::string said = testing::internal::GetCapturedStderr();
            host.onReport = nullptr;
            host.cancelWhen = nullptr;
            EXPECT_EQ(tried, 29);
            if (quit)
            {
                EXPECT_NE(said.find("QuorChart: these tests were read from the instrument but not saved:\n  " + line +
                                    "\n"),
                          std::string::npos)
                    << said;
            }
            else
            {
                EXPECT_EQ(listed, std::vector<std::string>{line});
                EXPECT_EQ(said.find("not saved:\n"), std::string::npos) << said;
            }
            // The other program's files, and nothing of the test.
            const std::map<std::string, std::string> entries = FolderEntries(folder);
            EXPECT_EQ(entries.size(), 29u);
            for (const auto& entry : entries)
                EXPECT_EQ(entry.second, FileHolding("another program's")) << entry.first;
        }
    }
}

TEST_F(Upload, EveryTestIsOnTheDiskBeforeItTakesItsNameAndTheFolderBeforeTheUploadEnds)
{
    // The calls that put the tests' files on the disk, traced with the
    // worker's reports, however the upload ends: each file takes a name
    // only once its whole text is on the disk; each test's text is written
    // once, also when its first name is taken as it tries it; and the folder
    // is synced after the last name and before the upload says it ended.
    const std::string folder = workspace.ToStdString();
    const std::string numbered = wxString(NumberedFileName(kFiles[0], 2)).ToStdString();
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::string end;   // the report that ends it; none after a Cancel
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"to its end, the first name taken as it is tried", [] {}, "report 5", {numbered, kFiles[1], kFiles[2]}},
        {"the instrument stops answering in the second test", [&] { sim.CorruptChecksum(Page(2, 6), 12); },
         "report 4", {kFiles[0]}},
        {"Cancel in the second test",
         [&] {
             host.cancelWhen = [](const Report& r) {
                 return r.text.find("Fetching file 3 of 3") != std::string::npos;
             };
         },
         "", {kFiles[0]}},
    };
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(fileSystem.what) + ", " + c.what);
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
            ASSERT_TRUE(wxMkdir(workspace));
            // Traced from the upload on: the connect may write the settings.
            std::unique_ptr<FileCallTrace> traced;
            std::atomic<bool> uploading{false};
            host.onQueue = [&](const Report& r) {
                if (uploading && r.id != THREAD_EVENT_PROGRESS)
                    traced->Mark("report " + std::to_string(r.id));
            };
            ASSERT_TRUE(SelectAndConnect());
            NewDataFile::Seam seam = fileSystem.seam;
            bool first = true;
            seam.beforeNaming = [&](const std::string& name) {
                if (name == kFiles[0] && first && c.end == "report 5")
                    Put(folder + "/" + name, "another program's");
                first = false;
            };
            const ScopedWriterSeam nameTakenOnce(seam);
            c.prepare();
            host.Clear();
            traced = std::make_unique<FileCallTrace>();
            uploading = true;
            protocol->FetchAllFiles();
            protocol.reset();   // the worker ends its step
            host.onQueue = nullptr;
            host.cancelWhen = nullptr;
            const FileCallTrace& trace = *traced;

            EXPECT_EQ(trace.NamesTaken(), c.names) << trace.Text();
            EXPECT_EQ(trace.NamingsOffTheDisk(), "") << trace.Text();
            EXPECT_EQ(trace.FileSyncs(), static_cast<int>(c.names.size())) << trace.Text();
            EXPECT_TRUE(trace.FolderSyncedAfterTheNames(folder, c.end)) << trace.Text();
            const std::map<std::string, std::string> written = FolderEntries(folder);
            for (size_t i = 0; i < c.names.size(); ++i)
            {
                const int slots[] = {0, 2, 5};
                ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1 + slots[i] * 5), 5 * 512)));
                const std::string text = GetHistogramTextBuffer();
                EXPECT_EQ(written.count(c.names[i]) ? written.at(c.names[i]) : "", FileHolding(text)) << c.names[i];
            }
        }
    }
}

TEST_F(Upload, ATestTheDiskCannotSyncIsListedAsNotSaved)
{
    // The disk refuses to sync the tests' data: each test is listed as not
    // saved, and nothing of it stays. It refuses to sync the folder once the
    // names are taken: the files stand, but each test is listed, since its
    // name may not outlast a power cut. A file system that cannot sync a
    // folder at all (EINVAL) is no failure.
    struct Case
    {
        const char* what;
        const char* kind;
        int error;
        std::vector<wxString> files;
        const char* why;   // for each test, with its file's name; none when null
    };
    const Case cases[] = {
        {"the data, an I/O error", "synced", EIO, {}, "cannot write \"%s\": Input/output error"},
        {"the folder, an I/O error", "folder synced", EIO, Expected(3),
         "cannot make sure that \"%s\" is on the disk: Input/output error"},
        {"the folder, which the file system cannot sync", "folder synced", EINVAL, Expected(3), nullptr},
    };
    const char* const titles[] = {"Test 11, Jan 5 10:11:12 2013", "Test 12, Feb 6 11:12:13 2013",
                                  "Test 13, Mar 7 12:13:14 2013"};
    ASSERT_TRUE(SelectAndConnect());
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(fileSystem.what) + ", " + c.what);
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
            ASSERT_TRUE(wxMkdir(workspace));
            const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
            bool fetched = false;
            {
                FileCallTrace refusing;
                refusing.FailSyncs(c.kind, c.error);
                host.Clear();
                fetched = protocol->FetchAllFiles();
            }
            std::vector<std::string> unsaved;
            for (size_t i = 0; c.why && i < 3; ++i)
                unsaved.push_back(std::string(titles[i]) + ": " + wxString::Format(c.why, kFiles[i]).ToStdString());
            EXPECT_EQ(fetched, unsaved.empty());
            EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_DONE});
            EXPECT_EQ(protocol->GetUnsavedTests(), unsaved);
            EXPECT_EQ(Files(), c.files);
            EXPECT_EQ(FolderEntries(workspace.ToStdString()).size(), c.files.size());
        }
    }
}

TEST_F(Upload, TestsWhosePathsFitAreSavedWhateverStandsAtScratchNames)
{
    // The data folder lies so deep that every test's file has a full path
    // of 4095 bytes, the most the system takes, and entries stand at the
    // scratch names of the tests' files (".part", ".part1" ... ".part99").
    // Every test is saved, and the entries stay as they were.
    std::string deep = workspace.ToStdString() + "/deep";
    const size_t folderLength = 4095 - std::string(kFiles[0]).size() - 1;
    while (deep.size() < folderLength)
    {
        size_t part = std::min<size_t>(200, folderLength - deep.size() - 1);
        if (folderLength - deep.size() - 1 - part == 1)
            --part;
        deep += "/" + std::string(part, 'd');
    }
    ASSERT_EQ(deep.size(), folderLength);
    settings->SetWorkspace(deep);
    ASSERT_TRUE(SelectAndConnect());
    for (const FolderFileSystem& fileSystem : FileSystemsThatNameSafely())
    {
        SCOPED_TRACE(fileSystem.what);
        const ScopedWriterSeam fileSystemInUse(fileSystem.seam);
        std::error_code ignored;
        std::filesystem::remove_all(workspace.ToStdString() + "/deep", ignored);
        ASSERT_TRUE(std::filesystem::create_directories(deep));
        for (const char* file : kFiles)
        {
            Put(deep + "/" + file + ".part", "stale");
            for (int n = 1; n <= 99; ++n)
                Put(deep + "/" + file + ".part" + std::to_string(n), "stale");
        }
        const std::map<std::string, std::string> planted = FolderEntries(deep, true);
        host.Clear();
        EXPECT_TRUE(protocol->FetchAllFiles());
        EXPECT_TRUE(protocol->GetUnsavedTests().empty());
        std::map<std::string, std::string> after = FolderEntries(deep, true);
        const int slots[] = {0, 2, 5};
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1 + slots[i] * 5), 5 * 512)));
            EXPECT_EQ(FolderEntries(deep)[kFiles[i]], FileHolding(GetHistogramTextBuffer())) << kFiles[i];
            after.erase(kFiles[i]);
        }
        EXPECT_EQ(after, planted);

        // A test whose name is taken would go to " (2)", four bytes past
        // what the system takes: it is not saved, and says why.
        for (const char* file : kFiles)
            std::remove((deep + "/" + file).c_str());
        Put(deep + "/" + kFiles[0], "another test");
        host.Clear();
        EXPECT_FALSE(protocol->FetchAllFiles());
        EXPECT_EQ(protocol->GetUnsavedTests(),
                  std::vector<std::string>{"Test 11, Jan 5 10:11:12 2013: cannot write \"QuorV-89AB - 2013-01-05 - "
                                           "Test  11 (2).csv\": File name too long"});
        EXPECT_EQ(FolderEntries(deep).size(), planted.size() + 3);
    }
    std::error_code ignored;
    std::filesystem::remove_all(workspace.ToStdString() + "/deep", ignored);
}

TEST_F(Upload, AFileThatCannotBeReadIsKeptAndTheTestTakesTheNextName)
{
    // Under the first test's name a file the program may not read. It may
    // well hold that very test, but the program cannot tell, so the file
    // stays as it is and the test goes to the next free name.
    ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1), 5 * 512)));
    const std::string text = GetHistogramTextBuffer();
    const std::string folder = workspace.ToStdString();
    const std::string path = folder + "/" + kFiles[0];
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::map<std::string, std::string> before = FolderEntries(folder, true);

    {
        const ModesBindEvenRoot modesBind;   // before the worker starts
        const int probe = open(path.c_str(), O_RDONLY);
        if (probe >= 0)
        {
            close(probe);
            GTEST_SKIP() << "this process reads files whatever their modes";
        }
        ASSERT_TRUE(Fetch());
        EXPECT_TRUE(protocol->GetUnsavedTests().empty());
    }
    std::map<std::string, std::string> after = FolderEntries(folder, true);
    EXPECT_EQ(after[kFiles[0]], before.at(kFiles[0]));
    std::map<std::string, std::string> written = FolderEntries(folder);
    EXPECT_EQ(written[wxString(NumberedFileName(kFiles[0], 2)).ToStdString()], FileHolding(text));
    EXPECT_EQ(written.count(kFiles[1]) + written.count(kFiles[2]), 2u);
    EXPECT_EQ(written.size(), 4u);
}

TEST_F(Upload, TwoTestsOfOneUploadNeverShareAFile)
{
    // Two tests with one header, two whose headers name no date or number:
    // the second of each pair gets a number. A second upload finds each
    // test in its file and leaves the four files as they are.
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, 5, 1, {0, 1, 2, 3}));
    const char* headers[] = {kHeaders[0], kHeaders[0], "garbage", "\xff\xfe unreadable"};
    for (unsigned slot = 0; slot < 4; ++slot)
        sim.SetMemory(MemoryImage::Address(1 + slot * 5), MemoryImage::Record(headers[slot], 100 * slot));
    ASSERT_TRUE(Fetch());
    const std::vector<wxString> expected = {
        "QuorV-89AB - 1999-01-01 - Test   0 (2).csv", "QuorV-89AB - 1999-01-01 - Test   0.csv",
        "QuorV-89AB - 2013-01-05 - Test  11 (2).csv", "QuorV-89AB - 2013-01-05 - Test  11.csv"};
    ASSERT_EQ(Files(), expected);
    // Each file holds its own test's counts (the reader refuses the files
    // without a "Test" header, so the rows are read as text).
    const unsigned bases[] = {300, 200, 100, 0};
    for (size_t i = 0; i < 4; ++i)
    {
        std::ifstream in((workspace + "/" + expected[i]).ToStdString(), std::ios::binary);
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(in, line))
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 1202u) << expected[i];
        for (unsigned bin : {0u, 599u, 1199u})
        {
            const std::string& row = lines[2 + bin];
            const std::string count = row.substr(row.find_last_not_of("0123456789\r") + 1);
            EXPECT_EQ(std::stoul(count), (bases[i] + bin * 7) % 1000) << expected[i] << " bin " << bin;
        }
    }

    host.Clear();
    ASSERT_TRUE(protocol->FetchAllFiles());
    EXPECT_EQ(Files(), expected);
}

TEST_F(Upload, TestsThatCannotBeSavedAreNamedAndTheOthersAreSaved)
{
    // The second test's counts have five digits each, so its file is the
    // largest of the three.
    std::string large = MemoryImage::Record(kHeaders[1], 0);
    for (unsigned bin = 0; bin < 1200; ++bin)
        MemoryImage::Put16(large, 160 + 2 * bin, 60000 + bin);
    auto textOf = [](const std::string& record) {
        EXPECT_TRUE(HistogramBlockToText(record));
        return GetHistogramTextBuffer();
    };
    const size_t othersFit = std::max(textOf(MemoryImage::Record(kHeaders[0], 0)).size(),
                                      textOf(MemoryImage::Record(kHeaders[2], 200)).size());
    ASSERT_GT(textOf(large).size(), othersFit);

    struct Case
    {
        const char* what;
        std::function<void(const wxString& folder)> spoil;
        size_t fileSizeLimit;   // 0: none
        std::vector<wxString> files;
        std::vector<std::string> unsaved;
    };
    const Case cases[] = {
        {"a disk too full for one test", [](const wxString&) {}, othersFit, {kFiles[0], kFiles[2]},
         {"Test 12, Feb 6 11:12:13 2013: cannot write \"QuorV-89AB - 2013-02-06 - Test  12.csv\": File too large"}},
        {"the data folder is gone",
         [](const wxString& folder) { ASSERT_TRUE(wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE)); },
         0,
         {},
         {"Test 11, Jan 5 10:11:12 2013: cannot write \"QuorV-89AB - 2013-01-05 - Test  11.csv\": No such file "
          "or directory",
          "Test 12, Feb 6 11:12:13 2013: cannot write \"QuorV-89AB - 2013-02-06 - Test  12.csv\": No such file "
          "or directory",
          "Test 13, Mar 7 12:13:14 2013: cannot write \"QuorV-89AB - 2013-03-07 - Test  13.csv\": No such file "
          "or directory"}},
    };
    sim.SetMemory(MemoryImage::Address(1 + 2 * 5), large);
    ASSERT_TRUE(SelectAndConnect());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (wxDirExists(workspace))
            wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
        c.spoil(workspace);
        host.Clear();
        bool fetched = true;
        {
            std::unique_ptr<FileSizeLimit> fullDisk;
            if (c.fileSizeLimit)
                fullDisk = std::make_unique<FileSizeLimit>(c.fileSizeLimit);
            fetched = protocol->FetchAllFiles();
        }
        EXPECT_FALSE(fetched);
        // The upload itself ran to its end: no failure report.
        EXPECT_EQ(host.Ids(), std::vector<int>{THREAD_EVENT_DONE});
        EXPECT_EQ(protocol->GetUnsavedTests(), c.unsaved);
        if (wxDirExists(workspace))
        {
            EXPECT_EQ(Files(), c.files);
        }
    }
}

TEST_F(Upload, TheDataFolderIsTheOneConfirmedWhenTheUploadWasPosted)
{
    // The setting changes while the upload runs (the first test's read is
    // held back a moment); every file still goes to the folder it had.
    ASSERT_TRUE(SelectAndConnect());
    const wxString other = wxString(TestEnv::Home()) + "/Other Data";
    if (!wxDirExists(other))
    {
        ASSERT_TRUE(wxMkdir(other));
    }
    sim.DelayMemoryRead(static_cast<int>(sim.MemoryReads().size()) + 6, 300);
    bool changed = false;
    host.onReport = [&](const Report& r) {
        if (!changed && r.text.find("Fetching file 1 of 3") != std::string::npos)
        {
            settings->SetWorkspace(other);
            changed = true;
        }
    };
    host.Clear();
    ASSERT_TRUE(protocol->FetchAllFiles());
    EXPECT_TRUE(changed);
    EXPECT_EQ(Files(), Expected(3));
    EXPECT_FALSE(wxFileExists(other + "/" + kFiles[0]));
}

TEST_F(Upload, FileNamesBeginWithTheInstrumentWhateverBytesItsIdHas)
{
    // Not UTF-8 and a folder separator: every byte is one character, and
    // the name still begins with the instrument.
    sim.SetReply("id", {{"id\r\nQuorV \xE9/\x01" "B\r\n>", 0}});
    Store({0}, 5);
    ASSERT_TRUE(Fetch());
    const std::string name = std::string(TestEnv::Home()) + "/Upload Data/QuorV-\xC3\xA9__B - 2013-01-05 - Test  11.csv";
    struct stat info;
    EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
}

TEST_F(Upload, AddressesBeyondFourGigabytesDoNotWrap)
{
    // A text read of block 10,000,000: byte address 0x131EBB000 and more.
    ASSERT_TRUE(SelectAndConnect());
    const int block = 10000000;
    const uint64_t address = 512ull * block + MemoryImage::BASE;
    ASSERT_GT(address, 0xFFFFFFFFull);
    sim.SetMemory(address, "far away, still here");
    std::string out;
    bool failed = true;
    // The worker is idle between requests; the read runs on this thread.
    ASSERT_TRUE(protocol->ReadDeviceMemory(false, block, 32, out, &failed, "", 0, 100, false));
    EXPECT_FALSE(failed);
    EXPECT_EQ(out.substr(0, 20), "far away, still here");
    char expected[64];
    std::snprintf(expected, sizeof expected, "dump 0x%llx 16", static_cast<unsigned long long>(address));
    EXPECT_EQ(sim.MemoryReads().at(sim.MemoryReads().size() - 2), expected);
}

TEST_F(Upload, ACancelBeforeTheWorkerTakesTheRequestIsKept)
{
    // The worker is busy with an earlier upload (its first reply is held
    // back) when the next upload is posted and cancelled at once: the
    // cancelled upload never runs. The earlier one was posted without a
    // dialog, as a firmware update is: the Cancel is not its to end, and it
    // writes every test.
    ASSERT_TRUE(SelectAndConnect());
    const size_t before = sim.MemoryReads().size();
    sim.DelayMemoryRead(static_cast<int>(before) + 1, 800);
    ASSERT_TRUE(protocol->PostAction(DeviceProtocol::FETCH_ALL_FILES));
    host.cancelAtOnce = true;
    EXPECT_FALSE(protocol->FetchAllFiles());
    // A later request is served only after the worker is through with the
    // earlier ones.
    host.cancelAtOnce = false;
    protocol->ResetSelection();
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    const size_t earlier = sim.MemoryReads().size() - before;
    EXPECT_EQ(Files(), Expected(3));

    // What one whole upload reads, for comparison: the cancelled one read
    // nothing.
    ASSERT_TRUE(protocol->ConnectToSelectedDevice(false));
    const size_t start = sim.MemoryReads().size();
    ASSERT_TRUE(protocol->FetchAllFiles());
    EXPECT_EQ(earlier, sim.MemoryReads().size() - start);
}

TEST_F(Upload, ACancelledReadFreesTheWorkerAtOnce)
{
    // The instrument never answers the directory's second page: the user
    // cancels, and the next request is served without waiting the read out.
    ASSERT_TRUE(SelectAndConnect());
    const size_t held = sim.MemoryReads().size() + 2;
    sim.DelayMemoryRead(static_cast<int>(held), -1);
    // Cancelled once the worker waits for that reply.
    host.cancelWhen = [&](const Report& r) {
        if (r.text != "\nGetting list of files..." || r.value <= 10)
            return false;
        for (int i = 0; i < 200 && sim.MemoryReads().size() < held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    };
    host.Clear();
    EXPECT_FALSE(protocol->FetchAllFiles());
    host.cancelWhen = nullptr;
    const auto start = std::chrono::steady_clock::now();
    protocol->ResetSelection();
    ASSERT_TRUE(protocol->SelectDevice(false, false));
    // A scan takes about a second and a half; the read would have taken 30.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(Upload, EveryDeviceActionEndsWithinASecondWhenTheProgramQuits)
{
    // Another program takes every name a test tries, as it tries it, a
    // millisecond each: the search for a free name would go on for minutes.
    std::atomic<int> tried{0};
    NewDataFile::Seam seam;
    const std::string folder = workspace.ToStdString();
    seam.beforeNaming = [&](const std::string& name) {
        std::ofstream(folder + "/" + name) << "another program's";
        ++tried;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const ScopedWriterSeam takenAsTried(seam);
    struct Case
    {
        const char* what;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"an upload searching for a free name",
         [&] {
             ASSERT_TRUE(SelectAndConnect());
             ASSERT_TRUE(protocol->PostAction(DeviceProtocol::FETCH_ALL_FILES));
             for (int i = 0; i < 3000 && tried < 20; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             ASSERT_GE(tried, 20);
         }},
        {"an upload waiting for a reply that never comes",
         [this] {
             ASSERT_TRUE(SelectAndConnect());
             const int next = static_cast<int>(sim.MemoryReads().size()) + 1;
             sim.DelayMemoryRead(next, -1);
             ASSERT_TRUE(protocol->PostAction(DeviceProtocol::FETCH_ALL_FILES));
             for (int i = 0; i < 300 && sim.MemoryReads().size() < static_cast<size_t>(next); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }},
        {"a connect to a console that stays silent",
         [this] {
             MakeProtocol();
             ASSERT_TRUE(protocol->SelectDevice(false, false));
             sim.SetSilent(true);
             ASSERT_TRUE(protocol->PostAction(DeviceProtocol::CONNECT));
             // Well into the wait for the silent console's answer.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }},
        {"a scan opening a port",
         [this] {
             clock.realPauseMs = INT_MAX;   // the port's settling pauses run
             MakeProtocol();
             ASSERT_TRUE(protocol->PostAction(DeviceProtocol::FIND_DEVICES));
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        protocol.reset();
        sim.SetSilent(false);
        c.start();
        const auto start = std::chrono::steady_clock::now();
        protocol.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    }
}
