#include "HistogramData.h"
#include "LogCapture.h"
#include "ProtocolFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    EXPECT_EQ(Files(), Expected(1));   // replaced, not doubled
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

TEST_F(Upload, CancelBetweenReadsKeepsEarlierFilesAndWritesNoPartialTest)
{
    host.cancelWhen = [](const Report& r) { return r.text.find("Fetching file 3 of 3") != std::string::npos; };
    EXPECT_FALSE(Fetch());
    protocol.reset();   // the worker finishes its current step first
    EXPECT_EQ(Files(), Expected(1));
    EXPECT_LT(sim.MemoryReads().size(), 4u + 3 * 20);
    for (const Report& r : host.Reports())
        EXPECT_NE(r.id, THREAD_EVENT_STOPPED_RESPONDING);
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
    };
    const Case cases[] = {
        {"no tests", false, 5, 0, 4},
        {"records too short to convert", true, 4, 0, 4},
        {"absurd record size: only the blocks a test needs", true, 65535, 1, 4 + 20},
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
        ASSERT_TRUE(protocol->FetchAllFiles());
        EXPECT_EQ(host.Ids().back(), THREAD_EVENT_DONE);
        EXPECT_EQ(Files().size(), c.files);
        EXPECT_EQ(fresh.MemoryReads().size(), c.reads);
        protocol.reset();
        fresh.Stop();
        wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        ASSERT_TRUE(wxMkdir(workspace));
    }
}
