#include "SenderRig.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
class Transfer : public testing::Test
{
protected:
    FakeOwner owner;
    Rig rig{&owner};
};
}

TEST(FlashRecordTest, BlockNumberAndChecksum)
{
    const unsigned char zeros[128] = {};
    FlashRecord r = make_flash_record(0, zeros);
    EXPECT_EQ(r.command, 'W');
    EXPECT_EQ(r.checksum, 0xA9);
    EXPECT_EQ(r.Bytes()[132], 0xA9);

    // The kernel's record at offset 256.
    r = make_flash_record(0x100100, zeros);
    EXPECT_EQ(std::string(r.Bytes(), r.Bytes() + 4), std::string("W\x00\x20\x02", 4));

    unsigned char data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    r = make_flash_record(0xFFFF80, data);
    EXPECT_EQ(r.block[0], 0x01);
    EXPECT_EQ(r.block[1], 0xFF);
    EXPECT_EQ(r.block[2], 0xFF);
    unsigned sum = 0;
    for (size_t i = 0; i < FLASH_RECORD_SIZE; ++i)
        sum += r.Bytes()[i];
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(std::string(r.Bytes() + 4, r.Bytes() + 132), std::string(data, data + 128));
}

TEST_F(Transfer, WholePackArrivesInOrderAndEndsWithPowerDown)
{
    // Boot loader: 300 loadable bytes around an uninitialised and an empty
    // section; kernel: exactly two records; resources: another magic and a
    // 32-byte optional header.
    const Coff loader = MakeCoff({{200, 0x20}, {64, 0x80}, {0, 0x20}, {100, 0x40}}, 1);
    const Coff kernel = MakeCoff({{256, 0x20}}, 2);
    const Coff resources = MakeCoff({{1000, 0x40}}, 3, 0x3453, 32);
    ASSERT_TRUE(rig.Start({{"bootstrap.hex", Bootstrap()},
                          {"bootloader.cof", loader.file},
                          {"kernel.cof", kernel.file},
                          {"resources.cof", resources.file}}));
    DebugLogScope log(3);

    ASSERT_TRUE(rig.Send());

    BootloaderSim& sim = rig.sim;
    EXPECT_EQ(sim.Bootstrap(), BootstrapSent());
    EXPECT_EQ(sim.Complaints(), 0);
    EXPECT_EQ(sim.EarlyBytes(), 0u);
    EXPECT_EQ(sim.BadRecords(), 0);
    EXPECT_EQ(sim.Flash(0, 300), loader.payload);
    EXPECT_EQ(sim.Flash(0x100000, 256), kernel.payload);
    EXPECT_EQ(sim.Flash(0x400000, 1000), resources.payload);
    EXPECT_TRUE(sim.WaitPoweredDown(3000));
    EXPECT_EQ(sim.Stray(), "");

    const auto records = sim.Records();
    ASSERT_EQ(records.size(), 3u + 2u + 8u);
    const uint32_t blocks[] = {0, 1, 2, 0x2000, 0x2001, 0x8000};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(records[i].block, blocks[i]) << i;
    // The boot loader's last record: 44 image bytes, then filler.
    EXPECT_EQ(records[2].data.substr(44), std::string(84, '\xFF'));
    EXPECT_EQ(rig.sender.GetPartOffset(), 1000u);
    EXPECT_EQ(rig.sender.GetAcks(), 8);
    EXPECT_EQ(rig.sender.GetNaks(), 0);

    // Stages, then "DONE", then the final notice; no error.
    const auto& n = rig.events.notices;
    ASSERT_GE(n.size(), 8u);
    // The boot strap's gauge counts its records, one notice each; the empty
    // line sends nothing and counts for nothing.
    EXPECT_EQ(n[0].text, "Updater Boot Strap");
    EXPECT_EQ(n[0].value, 0);
    EXPECT_EQ(n[0].range, 3);
    for (int i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(n[i].text, "...");
        EXPECT_EQ(n[i].value, i);
        EXPECT_EQ(n[i].range, 3);
    }
    std::vector<std::string> stages;
    for (const Notice& notice : n)
        if (notice.text != "..." && notice.value >= 0)
            stages.push_back(notice.text + "/" + std::to_string(notice.range));
    EXPECT_EQ(stages, (std::vector<std::string>{"Updater Boot Strap/3", "Boot Loader/100", "Kernel/100",
                                                "Resources/100", "DONE/100"}));
    EXPECT_TRUE(rig.events.Errors().empty());
    EXPECT_TRUE(rig.events.EndsWithOneFinal());
    EXPECT_EQ(n[n.size() - 2].text, "DONE");

    EXPECT_TRUE(DebugLogScope::Contains("Section: 3   size: 100"));
    EXPECT_TRUE(DebugLogScope::Contains("write_record @ 0x400380"));
    // The log names each part as the pack does.
    EXPECT_TRUE(DebugLogScope::Contains("Finished bootloader.cof; acks: 3, naks: 0"));
    EXPECT_TRUE(DebugLogScope::Contains("Finished resources.cof; acks: 8, naks: 0"));
    EXPECT_TRUE(DebugLogScope::Contains("Telling device to power down!"));
    EXPECT_TRUE(DebugLogScope::Contains("FirmwareWizard::ReportFwProgress(): DONE 0 of 100"));
}

TEST_F(Transfer, BootstrapLinesAndQuietReply)
{
    // The reply wait runs out without an answer: the images follow anyway.
    const std::string text = "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n\n";
    const Coff kernel = MakeCoff({{10, 0x20}}, 2);
    ASSERT_TRUE(rig.Start({{"bootstrap.hex", text}, {"kernel.cof", kernel.file}}));
    rig.sim.SetQuietBootstrap(true);
    FirmwareSender::Timing t = Quick();
    t.bootstrapReplyMs = 200;
    rig.sender.SetTiming(t);

    ASSERT_TRUE(rig.Send());
    EXPECT_EQ(rig.sim.Bootstrap(), BootstrapSent());
    EXPECT_EQ(rig.events.notices[0].range, 3);   // the records
    EXPECT_EQ(rig.sim.Flash(0x100000, 10), kernel.payload);
    EXPECT_TRUE(rig.sim.WaitPoweredDown(3000));
}

// A boot strap written with lower-case digits, a byte-order mark or blanks
// at line ends reaches the boot loader as the plain one does: the same
// records, in upper case, nothing between them, no complaint.
TEST(TransferOfBootStrapForms, TheBootLoaderGetsPlainRecords)
{
    const Coff kernel = MakeCoff({{10, 0x20}}, 2);
    for (const BootstrapForm& form : BootstrapForms())
    {
        SCOPED_TRACE(form.what);
        FakeOwner owner;
        Rig rig(&owner);
        ASSERT_TRUE(rig.Start({{"bootstrap.hex", form.text}, {"kernel.cof", kernel.file}})) << rig.pack.Problem();
        EXPECT_TRUE(rig.Send());
        EXPECT_EQ(rig.sim.Received().substr(0, BootstrapSent().size()), BootstrapSent());
        EXPECT_EQ(rig.sim.Bootstrap(), BootstrapSent());
        EXPECT_EQ(rig.sim.Complaints(), 0);
        EXPECT_EQ(rig.events.notices[0].range, 3);   // the records, however the lines are written
        EXPECT_EQ(rig.sim.Flash(0x100000, 10), kernel.payload);
        EXPECT_TRUE(rig.sim.WaitPoweredDown(3000));
    }
}

// However many empty lines a boot strap holds, the transfer sends and
// reports its records alone: one notice each, and the records are all the
// boot loader gets.
TEST_F(Transfer, EmptyLinesOfTheBootStrapSendNothingAndCountForNothing)
{
    const std::string emptyLines[] = {"\n", "\r\n", " \t\n", "\r"};
    std::string text = "S00600004844521B\r\n";
    for (int i = 0; i < (1 << 18); ++i)
        text += emptyLines[i % 4];
    text += "S1130000285F245F2212226A000424290008237C2A\r\n";
    for (int i = 0; i < (1 << 18); ++i)
        text += emptyLines[i % 4];
    text += "S9030000FC";
    const Coff kernel = MakeCoff({{10, 0x20}}, 2);
    ASSERT_TRUE(rig.Start({{"bootstrap.hex", text}, {"kernel.cof", kernel.file}})) << rig.pack.Problem();

    ASSERT_TRUE(rig.Send());
    EXPECT_EQ(rig.sim.Bootstrap(), BootstrapSent());
    EXPECT_EQ(rig.sim.Complaints(), 0);
    EXPECT_EQ(rig.sim.Flash(0x100000, 10), kernel.payload);
    std::vector<std::string> bootStrap;
    for (const Notice& notice : rig.events.notices)
    {
        if (notice.text == "Kernel")
            break;
        bootStrap.push_back(notice.text + " " + std::to_string(notice.value) + "/" + std::to_string(notice.range));
    }
    ASSERT_EQ(bootStrap.size(), 5u) << "notices before the kernel";
    EXPECT_EQ(bootStrap, (std::vector<std::string>{"Updater Boot Strap 0/3", "... 1/3", "... 2/3", "... 3/3",
                                                   "... 0/-1"}));
    EXPECT_TRUE(rig.events.EndsWithOneFinal());
}

// Bytes the boot loader sent before it was asked, or sends late and in
// bursts, are never taken for its answer to a record: the transfer waits for
// the whole "Executing..." line and drops what came before or after it.
TEST_F(Transfer, OnlyTheAnswerToARecordIsTakenForIt)
{
    struct Case
    {
        const char* name;
        const char* leftOver;     // still in the input from earlier
        int executeMs;            // the boot strap runs this long
        int splitMs;              // its line in two bursts, this far apart
        int chatterMs;            // a complaint this long after its line
    };
    const Case cases[] = {
        {"a left-over complaint, a slow boot loader", BootloaderSim::COMPLAINT, 400, 0, 0},
        {"the line in two bursts", nullptr, 0, 300, 0},
        {"a late line after a left-over complaint", BootloaderSim::COMPLAINT, 200, 200, 0},
        {"a left-over line of an earlier boot strap", "Executing...\r\n", 400, 0, 0},
        {"a complaint after the line", nullptr, 0, 0, 80},   // after the burst that ends the line
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig r(&owner);
        const Coff kernel = MakeCoff({{300, 0x20}}, 2);
        ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()}, {"kernel.cof", kernel.file}}));
        r.sim.SetExecuteDelay(c.executeMs);
        r.sim.SetSplitExecuting(c.splitMs);
        r.sim.SetChatterAfterExecuting(c.chatterMs);
        if (c.leftOver)
            r.sim.Say(c.leftOver);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        EXPECT_TRUE(r.Send());
        EXPECT_EQ(r.sim.EarlyBytes(), 0u);   // nothing was sent while the boot strap ran
        EXPECT_EQ(r.sim.Records().size(), 3u);
        EXPECT_EQ(r.sim.Flash(0x100000, 300), kernel.payload);
        EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
        EXPECT_TRUE(r.events.Errors().empty());
    }
}

// How the sender meets the instrument's answers to one record.
TEST_F(Transfer, AnswersOtherThanAck)
{
    struct Case
    {
        const char* name;
        BootloaderSim::Responder responder;
        bool ok;
        size_t records;   // received, repeats counted
        size_t copies;    // of the second record
        int naks;
        const char* logLine;
    };
    // The second record of the kernel (number 1) gets the special answers.
    // A byte that is neither ACK nor NAK is a failed try like a NAK.
    const Case cases[] = {
        {"three NAKs, then ACK", [](const BootloaderSim::Record&, int k) { return k >= 1 && k <= 3 ? 0x15 : 0x06; },
         true, 3 + 3, 4, 3, "Got ACK after 3 retries"},
        {"NAK for ever", [](const BootloaderSim::Record&, int k) { return k >= 1 ? 0x15 : 0x06; }, false, 1 + 10, 10,
         10, "Failed to get ACK on packet after 10 retries - giving up!"},
        // The byte may have been noise and the record's answer still to
        // come: the record after it goes again in a pass that proves it,
        // followed by one more copy of itself.
        {"neither ACK nor NAK once", [](const BootloaderSim::Record&, int k) { return k == 1 ? 0x41 : 0x06; }, true,
         3 + 1 + 2, 2, 0, "Got response to packet that is neither ACK nor NAK: 0x41"},
        {"neither ACK nor NAK for ever", [](const BootloaderSim::Record&, int k) { return k >= 1 ? 0x41 : 0x06; },
         false, 1 + 10, 10, 0, "Failed to get ACK on packet after 10 retries - giving up!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig r(&owner);
        const Coff kernel = MakeCoff({{300, 0x20}}, 2);
        ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()}, {"kernel.cof", kernel.file}}));
        r.sim.SetResponder(c.responder);
        DebugLogScope debug(1);

        EXPECT_EQ(r.Send(), c.ok);
        const auto records = r.sim.Records();
        ASSERT_EQ(records.size(), c.records);
        for (size_t i = 2; i <= c.copies; ++i)
            EXPECT_EQ(records[i].data, records[1].data);   // the same record again
        if (c.ok)
        {
            EXPECT_EQ(records.back().block, 0x2002u);
        }
        EXPECT_EQ(r.sender.GetNaks(), c.naks);
        EXPECT_TRUE(DebugLogScope::Contains(c.logLine));
        EXPECT_EQ(r.sim.WaitPoweredDown(c.ok ? 3000 : 200), c.ok);
        EXPECT_EQ(r.events.Count("DONE"), c.ok ? 1 : 0);
        if (c.ok)
        {
            EXPECT_EQ(r.sim.Flash(0x100000, 300), kernel.payload);
            EXPECT_TRUE(r.events.Errors().empty());
        }
        else
        {
            // A failed transfer is never left unreported.
            ASSERT_EQ(r.events.Errors().size(), 1u);
            EXPECT_EQ(r.events.Errors()[0].rfind("Updater\nFirmware update failed.", 0), 0u);
        }
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

TEST_F(Transfer, SilentDeviceEndsTheTransfer)
{
    ASSERT_TRUE(rig.Start(SmallPack()));
    rig.sim.SetQuietBootstrap(true);
    rig.sim.SetResponder([](const BootloaderSim::Record&, int) { return -1; });
    FirmwareSender::Timing t = Quick();
    t.bootstrapReplyMs = 100;
    t.recordReplyMs = 100;
    rig.sender.SetTiming(t);
    DebugLogScope log(1);

    EXPECT_FALSE(rig.Send());
    // Each try re-opens the link and sends the record again.
    EXPECT_EQ(rig.sim.Records().size(), 10u);
    EXPECT_TRUE(DebugLogScope::Contains("ReadData failed at record_address 0x2000 - attempting to reconnect"));
    EXPECT_TRUE(DebugLogScope::Contains("reconnect succeeded (we think) - will retry record at 0x2000"));
    EXPECT_FALSE(rig.sim.WaitPoweredDown(200));
    EXPECT_EQ(rig.events.Count("DONE"), 0);
    EXPECT_EQ(rig.events.Errors().size(), 1u);
    EXPECT_TRUE(rig.events.EndsWithOneFinal());
}

TEST_F(Transfer, LinkThatCannotBeReopenedEndsTheTransfer)
{
    ASSERT_TRUE(rig.Start(SmallPack()));
    // The instrument goes away while it takes the second record: no answer,
    // and the port is gone when the link tries to re-open it.
    const std::string path = rig.sim.Path();
    rig.sim.SetResponder([path](const BootloaderSim::Record&, int k) {
        if (k < 1)
            return 0x06;
        unlink(path.c_str());
        return -1;
    });
    FirmwareSender::Timing t = Quick();
    t.recordReplyMs = 100;
    rig.sender.SetTiming(t);
    DebugLogScope log(1);

    EXPECT_FALSE(rig.Send());
    EXPECT_EQ(rig.sim.Records().size(), 2u);
    EXPECT_TRUE(DebugLogScope::Contains("reconnect failed - aborting"));
    EXPECT_FALSE(rig.sim.WaitPoweredDown(200));
    EXPECT_EQ(rig.events.Errors().size(), 1u);
    EXPECT_TRUE(rig.events.EndsWithOneFinal());
}

TEST_F(Transfer, CancelStopsBeforeTheNextCancellableImageRecord)
{
    struct Case
    {
        const char* name;
        int cancelAt;     // record number whose answer comes after the cancel
        size_t records;   // records sent in all
    };
    // Boot loader: 3 records (0-2); kernel: 10 records (3-12).
    const Case cases[] = {
        {"during the kernel", 3 + 4, 3 + 5},
        {"during the boot loader, which is finished", 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig r(&owner);
        ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()},
                            {"bootloader.cof", MakeCoff({{300, 0x20}}, 1).file},
                            {"kernel.cof", MakeCoff({{1280, 0x20}}, 2).file}}));
        // The user's Cancel lands while the instrument takes this record.
        FirmwareSender& sender = r.sender;
        r.sim.SetResponder([&sender, &c](const BootloaderSim::Record&, int k) {
            if (k == c.cancelAt)
                sender.SetCancelled(true);
            return 0x06;
        });

        EXPECT_FALSE(r.Send());
        EXPECT_EQ(r.sim.Records().size(), c.records);
        EXPECT_FALSE(r.sim.WaitPoweredDown(200));
        EXPECT_EQ(r.events.Count("DONE"), 0);
        EXPECT_TRUE(r.events.Errors().empty());   // the user's own doing: no box
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

// The program closing (the link's owner aborted) stops the kernel between
// its records, and neither it nor the user's cancel waits out a silent
// instrument: both are looked at inside every wait.
TEST_F(Transfer, AbortAndCancelAnswerWithinASecond)
{
    struct Case
    {
        const char* name;
        bool abort;         // else cancel
        int at;             // the owner aborts while the instrument takes this record
        int silentFrom;     // the instrument stops answering at this record
        size_t records;     // records sent in all
    };
    // Boot loader: 100 records (0-99); kernel: 10 records (100-109).
    const Case cases[] = {
        {"abort between kernel records", true, 104, -1, 105},
        {"abort while the kernel's answer is awaited", true, -1, 104, 105},
        {"cancel while the kernel's answer is awaited", false, -1, 104, 105},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeOwner worker;
        Rig r(&worker);
        ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()},
                            {"bootloader.cof", MakeCoff({{12800, 0x20}}, 1).file},
                            {"kernel.cof", MakeCoff({{1280, 0x20}}, 2).file}}));
        FirmwareSender::Timing t = Quick();
        t.recordReplyMs = 5000;   // the instrument's own
        t.reconnectPauseMs = 1000;
        r.sender.SetTiming(t);
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> stoppedAt{0};
        FirmwareSender& sender = r.sender;
        r.sim.SetResponder([&](const BootloaderSim::Record&, int k) {
            if (k == c.at)
            {
                stoppedAt = Clock::now().time_since_epoch().count();
                worker.abort = true;   // between this record and the next
            }
            return c.silentFrom >= 0 && k >= c.silentFrom ? -1 : 0x06;
        });
        std::thread user;
        if (c.silentFrom >= 0)
            user = std::thread([&] {
                EXPECT_TRUE(r.sim.WaitRecords(static_cast<size_t>(c.silentFrom) + 1, 10000));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stoppedAt = Clock::now().time_since_epoch().count();
                if (c.abort)
                    worker.abort = true;
                else
                    sender.SetCancelled(true);
            });

        EXPECT_FALSE(r.Send());
        const Clock::time_point returned = Clock::now();
        if (user.joinable())
            user.join();
        const auto answered = returned - Clock::time_point(Clock::duration(stoppedAt.load()));
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(answered).count(), 2000);
        EXPECT_EQ(r.sim.Records().size(), c.records);
        EXPECT_FALSE(r.sim.WaitPoweredDown(200));
        EXPECT_TRUE(r.events.Errors().empty());   // the user's own doing: no box
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

// Once its first record has gone, the boot loader is written whole through
// the owner's abort and the user's cancel, which then keep the kernel from
// starting; meanwhile the owner sees how many of its records are still to
// be answered. Before that first record an abort still stops the transfer,
// and so does an owner that has closed (the program ends) even when the
// sender has not seen an abort. An instrument that fails still ends the
// boot loader, and the owner learns that it was cut short, and how.
TEST_F(Transfer, TheBootLoaderIsWrittenWholeOnceItsFirstRecordHasGone)
{
    using Ending = BootLoaderWrite::Ending;
    // From record 20 on, the instrument answers so: a byte, or none.
    constexpr int NONE = -1, CUT = -2;   // CUT: no answer, and the port is gone
    struct Case
    {
        const char* name;
        bool abortFirst;    // the owner is aborted before the transfer starts
        bool closedFirst;   // the owner has closed, without an abort, before it starts
        bool abort;         // at record 10: the owner aborts
        bool cancel;        // at record 10: the user cancels
        int failAnswer;     // from record 20 on (0x06: no failure)
        size_t records;     // records sent in all
        bool whole;         // the boot loader is in the flash
        Ending ending;      // as the owner is told
    };
    // Boot loader: 30 records (0-29); kernel: 3 records.
    const Case cases[] = {
        {"the owner aborts", false, false, true, false, 0x06, 30, true, Ending::Whole},
        {"the user cancels", false, false, false, true, 0x06, 30, true, Ending::Whole},
        {"both", false, false, true, true, 0x06, 30, true, Ending::Whole},
        {"the owner aborted before the boot strap", true, false, false, false, 0x06, 0, false, Ending::Whole},
        {"the owner closed before the boot loader", false, true, false, false, 0x06, 0, false, Ending::Whole},
        {"bytes that are neither ACK nor NAK while the owner aborts", false, false, true, false, 0x55, 20 + 10, false,
         Ending::BadAnswer},
        {"a record refused on every try", false, false, true, true, 0x15, 20 + 10, false, Ending::Refused},
        {"no answer any more", false, false, false, true, NONE, 20 + 10, false, Ending::NoAnswer},
        {"the line fails for good", false, false, true, false, CUT, 20 + 1, false, Ending::LinkFailed},
    };
    const Coff loader = MakeCoff({{30 * 128, 0x20}}, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorkerLikeOwner worker;
        Rig r(&worker);
        r.bootLoader = &worker.bootLoader;
        FirmwareSender::Timing t = Quick();
        t.recordReplyMs = 300;
        r.sender.SetTiming(t);
        ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()},
                            {"bootloader.cof", loader.file},
                            {"kernel.cof", MakeCoff({{300, 0x20}}, 2).file}}));
        FirmwareSender& sender = r.sender;
        const std::string path = r.sim.Path();
        std::atomic<int> ownerSawAt10{-1};
        r.sim.SetResponder([&](const BootloaderSim::Record&, int k) {
            if (k == 10)
            {
                ownerSawAt10 = worker.bootLoader.RecordsLeft();
                if (c.abort)
                    worker.abort = true;
                if (c.cancel)
                    sender.SetCancelled(true);
            }
            if (k < 20)
                return 0x06;
            if (c.failAnswer == CUT)
            {
                unlink(path.c_str());
                return NONE;
            }
            return c.failAnswer;
        });
        worker.abort = c.abortFirst;
        if (c.closedFirst)
        {
            ASSERT_TRUE(worker.bootLoader.Close());
        }

        EXPECT_FALSE(r.Send());
        EXPECT_EQ(r.sim.Records().size(), c.records);
        EXPECT_EQ(r.sim.Flash(0, loader.payload.size()) == loader.payload, c.whole);
        for (const BootloaderSim::Record& record : r.sim.Records())
            EXPECT_LT(record.block, 0x2000u) << "a kernel record went out";
        EXPECT_FALSE(r.sim.WaitPoweredDown(200));
        if (c.records > 10)
        {
            EXPECT_EQ(ownerSawAt10, 30 - 10);   // record 10 and the 19 after it
        }
        EXPECT_EQ(worker.bootLoader.RecordsLeft(), 0);
        EXPECT_EQ(worker.bootLoader.TakeCutShort(), c.ending);
        EXPECT_EQ(worker.bootLoader.WrittenWhole(), c.whole);
        EXPECT_EQ(r.events.Count("DONE"), 0);
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

// An answer that comes so late that its record has gone again (a slow flash
// write, as the instrument's answer wait counts) is taken for that record
// only: when the instrument later refuses a record once, that record goes
// again. Every block of the boot loader is written, in order, and the
// sender moves on from a block only once the instrument has accepted it
// (in the pass that wrote the last blocks, when an answer lost in a
// reconnect had the records after it sent again).
TEST(TransferWithLateAnswers, EveryBlockOfTheBootLoaderIsWrittenInOrder)
{
    const int lateMs[] = {5500, 8000, 10500};
    const uint32_t loaderRecords = 12, lateNumber = 3, refusedBlock = 7;
    const Coff loader = MakeCoff({{loaderRecords * 128, 0x20}}, 1);
    const Coff kernel = MakeCoff({{300, 0x20}}, 2);
    for (const int late : lateMs)
    {
        SCOPED_TRACE(std::to_string(late) + " ms late");
        RigWithTheInstrumentsWaits rig;
        ASSERT_TRUE(rig.Start(loader, kernel));
        Rig& r = rig.r;
        BootLoaderWrite& bootLoader = rig.bootLoader;
        r.sim.SetLateAnswer(lateNumber, late);
        r.sim.SetResponder(BootloaderSim::RefuseOnce(refusedBlock));

        EXPECT_TRUE(r.Send());
        EXPECT_TRUE(r.sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
        EXPECT_TRUE(r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
        const auto records = BootloaderSim::LastPass(r.sim.Records(), 0x2000);
        ASSERT_FALSE(records.empty());
        uint32_t next = records[0].block;   // the block expected after the one accepted last
        for (size_t i = 0; i < records.size(); ++i)
        {
            SCOPED_TRACE("record " + std::to_string(i));
            const bool lastCopy = i + 1 == records.size() || records[i + 1].block != records[i].block;
            if (lastCopy)
            {
                EXPECT_EQ(records[i].block, next);
                EXPECT_EQ(records[i].answer, 0x06) << "the sender moved on from a block the instrument refused";
                ++next;
            }
        }
        EXPECT_EQ(next, loaderRecords);
        EXPECT_EQ(bootLoader.TakeCutShort(), BootLoaderWrite::Ending::Whole);
        EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
        EXPECT_EQ(r.events.Count("DONE"), 1);
        EXPECT_TRUE(r.events.Errors().empty());
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

// Both copies of one record answered later than the answer wait (7 s and
// then 9 s, slow flash writes) and the next record refused once: the answer
// of the second copy is given up, comes all the same, and every answer
// after it would be read a record behind. The image goes again from its
// first record, and every block of it is written, in the boot loader as in
// the kernel.
TEST(TransferWithLateAnswers, TwoLateCopiesOfOneRecordNeverLeaveAHole)
{
    const uint32_t records = 12, lateBlock = 3;
    const Coff loader = MakeCoff({{records * 128, 0x20}}, 1);
    const Coff kernel = MakeCoff({{records * 128, 0x20}}, 2);
    struct Case
    {
        const char* image;
        int firstNumber;        // the late record's first copy, among all records
        uint32_t refusedBlock;  // the record after it, as the instrument numbers it
    };
    const Case cases[] = {
        {"boot loader", static_cast<int>(lateBlock), lateBlock + 1},
        {"kernel", static_cast<int>(records + lateBlock), 0x100000 / 128 + lateBlock + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        RigWithTheInstrumentsWaits rig;
        ASSERT_TRUE(rig.Start(loader, kernel));
        Rig& r = rig.r;
        BootLoaderWrite& bootLoader = rig.bootLoader;
        r.sim.SetLateAnswer(c.firstNumber, 7000);
        r.sim.SetLateAnswer(c.firstNumber + 1, 9000);
        r.sim.SetResponder(BootloaderSim::RefuseOnce(c.refusedBlock));

        EXPECT_TRUE(r.Send());
        EXPECT_TRUE(r.sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
        EXPECT_TRUE(r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
        EXPECT_EQ(bootLoader.TakeCutShort(), BootLoaderWrite::Ending::Whole);
        EXPECT_TRUE(bootLoader.WrittenWhole());
        EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
        EXPECT_EQ(r.events.Count("DONE"), 1);
        EXPECT_TRUE(r.events.Errors().empty());
        EXPECT_TRUE(r.events.EndsWithOneFinal());
    }
}

namespace
{
// Both copies of an image's last record answered later than the answer
// wait, as slow flash writes are: the first copy's answer comes 7 s late,
// the second's so much later again (ms after the first). The record first
// sent as number firstNumber; the block refused once is the next image's
// first.
struct LateAtAnImagesEnd
{
    const char* name;
    int firstNumber;
    int againMs;
    uint32_t refusedBlock;
};

void PrintTo(const LateAtAnImagesEnd& c, std::ostream* out)
{
    *out << c.name;
}

class LateAnswersAtAnImagesEnd : public testing::TestWithParam<LateAtAnImagesEnd>
{
protected:
    static constexpr uint32_t RECORDS = 6;
    static constexpr uint32_t KERNEL_BLOCK = 0x100000 / 128;
    static constexpr uint32_t RESOURCES_BLOCK = 0x400000 / 128;
};
}

// The second answer, given up, comes after the line has settled behind the
// image: once the next image's first record has gone. Taken for that
// record's answer, it would leave the record refused unwritten, every later
// answer read a record behind and the update said to be complete. The doubt
// outlives the image: each image after it is confirmed once a pass went by
// with nothing late after its last record, and only then does the
// power-down go. Every image is whole.
TEST_P(LateAnswersAtAnImagesEnd, EveryImageIsWrittenWhole)
{
    const LateAtAnImagesEnd& c = GetParam();
    const Coff loader = MakeCoff({{RECORDS * 128, 0x20}}, 1);
    const Coff kernel = MakeCoff({{RECORDS * 128, 0x20}}, 2);
    const Coff resources = MakeCoff({{RECORDS * 128, 0x20}}, 3);
    RigWithTheInstrumentsWaits rig;
    ASSERT_TRUE(rig.Start(loader, kernel, &resources));
    Rig& r = rig.r;
    r.sim.SetLateAnswer(c.firstNumber, 7000);
    r.sim.SetLateAnswer(c.firstNumber + 1, c.againMs);
    r.sim.SetResponder(BootloaderSim::RefuseOnce(c.refusedBlock));

    EXPECT_TRUE(r.Send());
    EXPECT_TRUE(r.sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
    EXPECT_TRUE(r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
    EXPECT_TRUE(r.sim.Flash(0x400000, resources.payload.size()) == resources.payload)
        << "the resources have a hole";
    EXPECT_EQ(rig.bootLoader.TakeCutShort(), BootLoaderWrite::Ending::Whole);
    EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
    EXPECT_EQ(r.events.Count("DONE"), 1);
    EXPECT_TRUE(r.events.Errors().empty());
    EXPECT_TRUE(r.events.EndsWithOneFinal());
}

INSTANTIATE_TEST_SUITE_P(
    SlowFlashWrites, LateAnswersAtAnImagesEnd,
    testing::Values(LateAtAnImagesEnd{"the boot loader's end", 5, 12000, 0x100000 / 128},
                    LateAtAnImagesEnd{"the kernel's end", 11, 12000, 0x400000 / 128}),
    [](const testing::TestParamInfo<LateAtAnImagesEnd>& param) {
        return param.index == 0 ? std::string("TheBootLoadersEnd") : std::string("TheKernelsEnd");
    });

// As above at the boot loader's end, and while the kernel's answers are read
// a record behind, one of its records is answered 5.5 s late: that answer
// comes while the link is re-opened and is lost with it, which puts the
// answers back in step and leaves nothing late after the kernel's last
// record. The kernel's refused first record must be written all the same.
TEST(TransferWithLateAnswers, AnAnswerLostInAReconnectDoesNotHideAShift)
{
    const uint32_t records = 6;
    const Coff loader = MakeCoff({{records * 128, 0x20}}, 1);
    const Coff kernel = MakeCoff({{records * 128, 0x20}}, 2);
    RigWithTheInstrumentsWaits rig;
    ASSERT_TRUE(rig.Start(loader, kernel));
    Rig& r = rig.r;
    r.sim.SetLateAnswer(records - 1, 7000);
    r.sim.SetLateAnswer(records, 12000);
    r.sim.SetResponder(BootloaderSim::RefuseOnce(0x100000 / 128));
    // The kernel's records as they come: its first, its second twice (the
    // refusal read as the second's answer), then its third and fourth.
    const int kernelsFourth = static_cast<int>(records) + 1 + 4;
    r.sim.SetLateAnswer(kernelsFourth, 5500);

    EXPECT_TRUE(r.Send());
    EXPECT_TRUE(r.sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
    EXPECT_TRUE(r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
    EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
    EXPECT_EQ(r.events.Count("DONE"), 1);
    EXPECT_TRUE(r.events.Errors().empty());
}

// The second answer given up at the boot loader's last record comes while
// the line settles behind it: it is what that record was owed, and no
// record followed it to be taken for. The boot loader is not sent again.
TEST(TransferWithLateAnswers, AnAnswerOwedToAnImagesLastRecordThatComesAsTheLineSettlesCostsNoSecondPass)
{
    const uint32_t records = 6;
    const Coff loader = MakeCoff({{records * 128, 0x20}}, 1);
    const Coff kernel = MakeCoff({{300, 0x20}}, 2);
    RigWithTheInstrumentsWaits rig;
    ASSERT_TRUE(rig.Start(loader, kernel));
    Rig& r = rig.r;
    r.sim.SetLateAnswer(records - 1, 7000);
    r.sim.SetLateAnswer(records, 9000);

    EXPECT_TRUE(r.Send());
    size_t loaderCopies = 0;
    for (const BootloaderSim::Record& record : r.sim.Records())
        loaderCopies += record.block < 0x2000;
    EXPECT_EQ(loaderCopies, records + 1) << "only the late record went twice";
    EXPECT_TRUE(r.sim.Flash(0, loader.payload.size()) == loader.payload);
    EXPECT_TRUE(r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload);
    EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
    EXPECT_EQ(r.events.Count("DONE"), 1);
}

// The answers go out of step once (the boot loader's second record is never
// answered) and every pass after that has a record refused, which may have
// been read a record behind: no pass proves the image. Each pass goes again
// from its own start; after the last the transfer fails, says that the
// firmware could not be confirmed, and the owner learns so of the boot loader.
TEST_F(Transfer, AnImageThatNoPassProvesFailsTheTransfer)
{
    const int records = 4;
    const Coff loader = MakeCoff({{records * 128, 0x20}}, 1);
    WorkerLikeOwner worker;
    Rig r(&worker);
    r.bootLoader = &worker.bootLoader;
    FirmwareSender::Timing t = Quick();
    t.recordReplyMs = 150;
    t.lateAnswerQuietMs = 150;
    r.sender.SetTiming(t);
    ASSERT_TRUE(r.Start({{"bootstrap.hex", Bootstrap()}, {"bootloader.cof", loader.file}}));
    auto silenced = std::make_shared<bool>(false);
    auto lastBlock = std::make_shared<uint32_t>(0);
    r.sim.SetResponder([silenced, lastBlock](const BootloaderSim::Record& record, int) {
        const bool firstOfAPass = record.block == 2 && *lastBlock != 2;
        *lastBlock = record.block;
        if (record.block == 1 && !*silenced)
        {
            *silenced = true;
            return -1;
        }
        return firstOfAPass ? 0x15 : 0x06;
    });

    EXPECT_FALSE(r.Send());
    std::vector<uint32_t> blocks;
    for (const BootloaderSim::Record& record : r.sim.Records())
        blocks.push_back(record.block);
    std::vector<uint32_t> expected{0, 1, 1, 2, 2, 3};
    for (int pass = 2; pass <= FirmwareSender::MAX_IMAGE_PASSES; ++pass)
        expected.insert(expected.end(), {2, 2, 3});
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(worker.bootLoader.TakeCutShort(), BootLoaderWrite::Ending::LateAnswers);
    EXPECT_FALSE(worker.bootLoader.WrittenWhole());
    EXPECT_EQ(worker.bootLoader.RecordsLeft(), 0);
    EXPECT_EQ(r.events.Count("DONE"), 0);
    EXPECT_FALSE(r.sim.WaitPoweredDown(200));
    EXPECT_EQ(r.events.Errors(),
              std::vector<std::string>{"Updater\nThe instrument answered so late that its answers could not be "
                                       "matched to the records of \"bootloader.cof\": the firmware could not be "
                                       "confirmed as written. Restart the instrument in firmware update mode and "
                                       "update it again."});
    EXPECT_TRUE(r.events.EndsWithOneFinal());
}

// A pack refused when it is chosen never reaches the instrument: not a
// byte of its boot strap, nor of its sound parts.
TEST_F(Transfer, DamagedPackOfEachKindSendsNothing)
{
    ASSERT_TRUE(rig.Open());
    for (const DamagedPack& d : DamagedPacks())
    {
        SCOPED_TRACE(d.name);
        FirmwarePack pack;
        EventLog events;
        FirmwareSender sender(&events, &pack);
        sender.SetTiming(Quick());
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        ASSERT_TRUE(WritePack(path, d.entries));
        EXPECT_FALSE(pack.InitZipRead(path));
        wxRemoveFile(path);

        sender.SetUpdating(true);
        std::thread worker([&] { EXPECT_FALSE(sender.SendFiles(rig.comm)); });
        worker.join();
        events.Drain();
        EXPECT_TRUE(events.EndsWithOneFinal());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.sim.Received(), "");
}

TEST_F(Transfer, RecordAddressBeyondTheFlashIsRefused)
{
    const unsigned char data[128] = {};
    rig.sender.SetLoadOffset(0x400000);
    EXPECT_FALSE(rig.sender.write_record(rig.comm, data, 0xC00000));
    rig.events.Drain();
    EXPECT_EQ(rig.events.Errors(), std::vector<std::string>{"Updater\nIllegal Flash PROM address in COFF file \"\""});
}
