/*
 * Tests FirmwareSender end to end. Each test writes a firmware pack to a temporary file, holding a
 * boot strap text and COFF images built by MakeCoff. SendFiles then runs on a worker thread
 * against a BootloaderSim reached through a real DeviceComm. Afterwards the test checks what the
 * sim took (boot strap bytes, flash records, flash contents, power-down) and the progress notices
 * that EventLog collects once pending events are drained. Other tests call make_flash_record,
 * SendCoffFiles and WriteRecord directly to check record layout and how bad images or addresses
 * are refused.
 */
#include "BootloaderSim.h"
#include "DeviceComm.h"
#include "FakeOwner.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "FirmwareSender.h"
#include "LogCapture.h"
#include "../updater/PackFixture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/filename.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
// These are the two section-header fields that MakeCoff fills in; every other header field stays
// zero.
struct Section
{
    uint32_t size;
    uint32_t flags;
};

struct Coff
{
    std::string file;      // the COFF image as packed
    std::string payload;   // its loadable bytes, in order
};

// Writes a little-endian value into bytes that already exist; s must already hold at+2 bytes,
// since indexing does not grow it.
void put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x00012345 becomes the bytes 45 23 01 00.
void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A COFF image whose loadable sections hold a pattern of bytes; withData
// false leaves the section data out (for the checks made before it is read).
Coff MakeCoff(const std::vector<Section>& sections, int seed = 1, uint16_t magic = 0x14D1,
              uint16_t optional = 28, bool withData = true)
{
    Coff coff;
    // The 20-byte file header has the magic number at 0, the section count at 2 and the
    // optional-header size at 16.
    std::string header(20, '\0');
    put16(header, 0, magic);
    put16(header, 2, static_cast<uint32_t>(sections.size()));
    put16(header, 16, optional);
    // The optional header is filled with 0x5A, for the length written at offset 16.
    coff.file = header + std::string(optional, '\x5A');
    for (const Section& s : sections)
    {
        // Each 40-byte section entry carries the size at 16 and the flags at 36.
        std::string entry(40, '\0');
        put32(entry, 16, s.size);
        put32(entry, 36, s.flags);
        coff.file += entry;
        // Data is made only for non-empty sections without flag 0x80, and all of it follows the
        // last header, in section order. Byte p is (p*7 + seed*31 + p/251) & 0xFF, so with seed 1
        // the first bytes are 31 and 38. Different seeds give images with different contents. With
        // withData false, the sizes are still declared but no bytes follow.
        if (s.size != 0 && (s.flags & 0x80) == 0 && withData)
            for (uint32_t i = 0; i < s.size; ++i)
                coff.payload += static_cast<char>((coff.payload.size() * 7 + seed * 31 + coff.payload.size() / 251) & 0xFF);
    }
    coff.file += coff.payload;
    return coff;
}

struct Notice
{
    std::string text;
    int value;
    long range;
};

// The wizard's side of the thread events: collects them on this thread.
class EventLog : public wxEvtHandler
{
public:
    EventLog()
    {
        // Every thread event must be a firmware-progress event; its string, int and extra long
        // become text, value and range.
        Bind(wxEVT_THREAD, [this](wxThreadEvent& e) {
            EXPECT_EQ(e.GetId(), THREAD_EVENT_FW_PROGRESS);
            notices.push_back({e.GetString().ToStdString(), e.GetInt(), static_cast<long>(e.GetExtraLong())});
        });
    }
    std::vector<Notice> notices;

    // A handler hands over one queued event per call; the application
    // object goes on until no handler has any left.
    void Drain()
    {
        wxAppConsole* app = wxAppConsole::GetInstance();
        ASSERT_NE(app, nullptr);
        app->ProcessPendingEvents();
    }

    // A value of -1 marks an error notice (see Errors), and -2 marks the final notice (see
    // EndsWithOneFinal).
    int Count(int value) const
    {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.value == value;
        return n;
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.text == text;
        return n;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const Notice& notice : notices)
            if (notice.value == -1)
                errors.push_back(notice.text);
        return errors;
    }
    // The final notice came exactly once, and last.
    bool EndsWithOneFinal() const
    {
        // The final notice has value -2, empty text and range -1.
        return Count(-2) == 1 && !notices.empty() && notices.back().value == -2 && notices.back().text.empty() &&
               notices.back().range == -1;
    }
};

std::string Bootstrap()
{
    // Four lines, one of them empty, ended by CRLF with none after the last. The sim skips the
    // line ends, so what it keeps is BootstrapSent().
    return "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n\r\nS9030000FC";
}

// The boot strap as the instrument receives it: its non-empty lines, no line ends.
std::string BootstrapSent()
{
    return "S00600004844521BS1130000285F245F2212226A000424290008237C2AS9030000FC";
}

FirmwareSender::Timing Quick()
{
    // The waits are cut down so that runs which fail or time out stay short. 2 s is still long
    // enough for answers from the sim.
    FirmwareSender::Timing t;
    t.bootstrapReplyMs = 2000;
    t.afterBootstrapMs = 10;
    t.recordReplyMs = 2000;
    t.nakPauseMs = 5;
    t.reconnectPauseMs = 10;
    return t;
}

// A pack, the boot loader on a pseudo-terminal, the link to it and the
// sender, run on its own thread as the device worker runs it.
class Transfer : public testing::Test
{
protected:
    // Every Transfer test starts with the quick timing; tests that need shorter reply waits call
    // SetTiming again.
    void SetUp() override { sender.SetTiming(Quick()); }

    void Pack(const std::vector<PackEntry>& entries)
    {
        // The temporary file is removed right after it is opened for reading.
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        ASSERT_TRUE(WritePack(path, entries));
        ASSERT_TRUE(pack.InitZipRead(path));
        wxRemoveFile(path);
    }

    void Open(size_t bootstrapBytes)
    {
        ASSERT_TRUE(sim.Start(bootstrapBytes));
        device.m_name = sim.Path();
        device.m_address = sim.Path();
        ASSERT_TRUE(comm.OpenDevice(device));
    }

    bool Send()
    {
        sender.SetUpdating(true);
        bool ok = false;
        // The sender runs off the test thread, as on the device worker. Events it queues are
        // handed to events only by the Drain that follows the join.
        std::thread worker([&] { ok = sender.SendFiles(comm); });
        worker.join();
        events.Drain();
        return ok;
    }

    // Members are destroyed in reverse order, so sender goes before the events and pack it points
    // to, and comm goes before owner and sim.
    BootloaderSim sim;
    FakeOwner owner;
    DeviceInfo device{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
    DeviceComm comm{&owner};
    FirmwarePack pack;
    EventLog events;
    FirmwareSender sender{&events, &pack};
};
}

TEST(FlashRecordTest, BlockNumberAndChecksum)
{
    // An all-zero record at address 0 sums to 'W' (0x57) plus the checksum, and 0x57 + 0xA9 =
    // 0x100, which is 0 mod 256.
    const unsigned char zeros[128] = {};
    FlashRecord r = make_flash_record(0, zeros);
    EXPECT_EQ(r[0], 'W');
    EXPECT_EQ(r[132], 0xA9);

    // The kernel's record at offset 256.
    r = make_flash_record(0x100100, zeros);
    EXPECT_EQ(r[1], 0x00);
    EXPECT_EQ(r[2], 0x20);
    EXPECT_EQ(r[3], 0x02);

    unsigned char data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    // 0xFFFF80 / 128 = 0x1FFFF, written as 01 FF FF.
    r = make_flash_record(0xFFFF80, data);
    EXPECT_EQ(r[1], 0x01);
    EXPECT_EQ(r[2], 0xFF);
    EXPECT_EQ(r[3], 0xFF);
    // All 133 bytes, checksum included, must sum to 0 mod 256.
    unsigned sum = 0;
    for (unsigned char b : r)
        sum += b;
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(std::string(r.begin() + 4, r.end() - 1), std::string(data, data + 128));
}

TEST_F(Transfer, WholePackArrivesInOrderAndEndsWithPowerDown)
{
    // Boot loader: 300 loadable bytes around an uninitialised and an empty
    // section; kernel: exactly two records; resources: another magic and a
    // 32-byte optional header.
    const Coff loader = MakeCoff({{200, 0x20}, {64, 0x80}, {0, 0x20}, {100, 0x40}}, 1);
    // Loader 200 + 100 = 300 bytes gives 3 records (128, 128 and 44 bytes). Kernel 256 gives 2
    // records. Resources 1000 gives 8 (7 × 128 + 104). That makes the 13 counted below.
    const Coff kernel = MakeCoff({{256, 0x20}}, 2);
    const Coff resources = MakeCoff({{1000, 0x40}}, 3, 0x3453, 32);
    Pack({{"bootstrap.hex", Bootstrap()},
          {"bootloader.cof", loader.file},
          {"kernel.cof", kernel.file},
          {"resources.cof", resources.file}});
    Open(BootstrapSent().size());
    // Level 3 is needed for the section and write_record trace lines checked at the end.
    DebugLogScope log(3);

    ASSERT_TRUE(Send());

    EXPECT_EQ(sim.Bootstrap(), BootstrapSent());
    EXPECT_EQ(sim.BadRecords(), 0);
    // The images land at flash 0, 0x100000 and 0x400000, which are blocks 0, 0x2000 and 0x8000 in
    // the order check below.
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
    // 1000 and 8 match the resources image alone, while the log shows 3 acks for the loader, so
    // these counters hold only the last image.
    EXPECT_EQ(sender.GetPartOffset(), 1000u);
    EXPECT_EQ(sender.GetAcks(), 8);
    EXPECT_EQ(sender.GetNaks(), 0);

    // Stages, then "DONE", then the final notice; no error.
    const auto& n = events.notices;
    ASSERT_GE(n.size(), 8u);
    EXPECT_EQ(n[0].text, "Updater Boot Strap");
    EXPECT_EQ(n[0].value, 0);
    EXPECT_EQ(n[0].range, 4);   // the empty line counts
    EXPECT_EQ(n[4].text, "...");
    EXPECT_EQ(n[4].value, 4);
    std::vector<std::string> stages;
    // Leaves out the per-record "..." notices and the error and final notices, keeping one entry
    // per stage with its range.
    for (const Notice& notice : n)
        if (notice.text != "..." && notice.value >= 0)
            stages.push_back(notice.text + "/" + std::to_string(notice.range));
    EXPECT_EQ(stages, (std::vector<std::string>{"Updater Boot Strap/4", "Boot Loader/100", "Kernel/100",
                                                "Resources/100", "DONE/100"}));
    EXPECT_TRUE(events.Errors().empty());
    EXPECT_TRUE(events.EndsWithOneFinal());
    EXPECT_EQ(n[n.size() - 2].text, "DONE");

    EXPECT_TRUE(DebugLogScope::Contains("Section: 3   size: 100"));
    // 0x400380 = 0x400000 + 7 × 128, the eighth and last resources record.
    EXPECT_TRUE(DebugLogScope::Contains("write_record @ 0x400380"));
    EXPECT_TRUE(DebugLogScope::Contains("Finished ; acks: 3, naks: 0"));
    EXPECT_TRUE(DebugLogScope::Contains("Telling device to power down!"));
    EXPECT_TRUE(DebugLogScope::Contains("FirmwareWizard::ReportFwProgress(): DONE 0 of 100"));
}

TEST_F(Transfer, ImageWithoutLoadableBytesSendsNoRecord)
{
    // The loader has only an uninitialised 4096-byte section and an empty one, so it yields no
    // bytes, and the first record is the kernel's block 0x2000.
    const Coff loader = MakeCoff({{4096, 0x80}, {0, 0x20}}, 1);
    const Coff kernel = MakeCoff({{100, 0x20}}, 2);
    Pack({{"bootstrap.hex", Bootstrap()}, {"bootloader.cof", loader.file}, {"kernel.cof", kernel.file}});
    Open(BootstrapSent().size());

    ASSERT_TRUE(Send());
    const auto records = sim.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].block, 0x2000u);
    EXPECT_EQ(sim.Flash(0x100000, 100), kernel.payload);
    EXPECT_TRUE(sim.WaitPoweredDown(3000));
    EXPECT_TRUE(events.EndsWithOneFinal());
}

TEST_F(Transfer, BootstrapLinesAndQuietReply)
{
    // The reply wait runs out without an answer: the images follow anyway.
    const std::string text = "AB\nCD\n\nEF\n";
    const Coff kernel = MakeCoff({{10, 0x20}}, 2);
    Pack({{"bootstrap.hex", text}, {"kernel.cof", kernel.file}});
    Open(6);
    sim.SetQuietBootstrap(true);
    FirmwareSender::Timing t = Quick();
    // The 200 ms wait ends with no answer, because the sim was set to stay quiet.
    t.bootstrapReplyMs = 200;
    sender.SetTiming(t);

    ASSERT_TRUE(Send());
    EXPECT_EQ(sim.Bootstrap(), "ABCDEF");
    EXPECT_EQ(events.notices[0].range, 4);   // no line after the last line end
    EXPECT_EQ(sim.Flash(0x100000, 10), kernel.payload);
    EXPECT_TRUE(sim.WaitPoweredDown(3000));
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
        int naks;
        const char* logLine;
    };
    // The second record of the kernel (number 1) gets the special answers.
    const Case cases[] = {
        {"three NAKs, then ACK", [](const BootloaderSim::Record&, int k) { return k >= 1 && k <= 3 ? 0x15 : 0x06; },
         true, 3 + 3, 3, "Got ACK after 3 retries"},
        {"NAK for ever", [](const BootloaderSim::Record&, int k) { return k >= 1 ? 0x15 : 0x06; }, false, 1 + 10, 10,
         "Failed to get ACK on packet after 10 retries - giving up!"},
        {"neither ACK nor NAK", [](const BootloaderSim::Record&, int k) { return k == 1 ? 0x41 : 0x06; }, false, 2,
         0, "Got response to packet that is neither ACK nor NAK: 0x41"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BootloaderSim boot;
        DeviceInfo dev{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
        DeviceComm link{&owner};
        FirmwarePack fw;
        EventLog log;
        FirmwareSender send(&log, &fw);
        send.SetTiming(Quick());
        const Coff kernel = MakeCoff({{300, 0x20}}, 2);
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        ASSERT_TRUE(WritePack(path, {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", kernel.file}}));
        ASSERT_TRUE(fw.InitZipRead(path));
        ASSERT_TRUE(boot.Start(BootstrapSent().size()));
        boot.SetResponder(c.responder);
        dev.m_address = boot.Path();
        ASSERT_TRUE(link.OpenDevice(dev));
        DebugLogScope debug(1);

        send.SetUpdating(true);
        // ok starts as the opposite of the expected result, so a worker that never assigned it
        // would fail the check.
        bool ok = !c.ok;
        std::thread worker([&] { ok = send.SendFiles(link); });
        worker.join();
        log.Drain();

        EXPECT_EQ(ok, c.ok);
        const auto records = boot.Records();
        ASSERT_EQ(records.size(), c.records);
        // Copies 2 to 4, where present, must repeat record 1 byte for byte.
        for (size_t i = 2; i < records.size() && i <= 4; ++i)
            EXPECT_EQ(records[i].data, records[1].data);   // the same record again
        EXPECT_EQ(send.GetNaks(), c.naks);
        EXPECT_TRUE(DebugLogScope::Contains(c.logLine));
        // A short wait is enough when no power-down is expected.
        EXPECT_EQ(boot.WaitPoweredDown(c.ok ? 3000 : 200), c.ok);
        EXPECT_EQ(log.Count("DONE"), c.ok ? 1 : 0);
        if (c.ok)
        {
            EXPECT_EQ(boot.Flash(0x100000, 300), kernel.payload);
            EXPECT_TRUE(log.Errors().empty());
        }
        else
        {
            // A failed transfer is never left unreported.
            ASSERT_EQ(log.Errors().size(), 1u);
            // rfind with position 0 tests for a prefix.
            EXPECT_EQ(log.Errors()[0].rfind("Updater\nFirmware update failed.", 0), 0u);
        }
        EXPECT_TRUE(log.EndsWithOneFinal());
        wxRemoveFile(path);
    }
}

TEST_F(Transfer, SilentDeviceEndsTheTransfer)
{
    const Coff kernel = MakeCoff({{300, 0x20}}, 2);
    Pack({{"bootstrap.hex", Bootstrap()}, {"kernel.cof", kernel.file}});
    Open(BootstrapSent().size());
    sim.SetQuietBootstrap(true);
    // The sim never answers, and both reply waits are cut to 100 ms, so each of the sender's 10
    // tries times out.
    sim.SetResponder([](const BootloaderSim::Record&, int) { return -1; });
    FirmwareSender::Timing t = Quick();
    t.bootstrapReplyMs = 100;
    t.recordReplyMs = 100;
    sender.SetTiming(t);
    DebugLogScope log(1);

    EXPECT_FALSE(Send());
    // Each try re-opens the link and sends the record again.
    EXPECT_EQ(sim.Records().size(), 10u);
    EXPECT_TRUE(DebugLogScope::Contains("ReadData failed at record_address 0x2000 - attempting to reconnect"));
    EXPECT_TRUE(DebugLogScope::Contains("reconnect succeeded (we think) - will retry record at 0x2000"));
    EXPECT_FALSE(sim.WaitPoweredDown(200));
    EXPECT_EQ(events.Count("DONE"), 0);
    EXPECT_EQ(events.Errors().size(), 1u);
    EXPECT_TRUE(events.EndsWithOneFinal());
}

TEST_F(Transfer, LinkThatCannotBeReopenedEndsTheTransfer)
{
    const Coff kernel = MakeCoff({{300, 0x20}}, 2);
    Pack({{"bootstrap.hex", Bootstrap()}, {"kernel.cof", kernel.file}});
    Open(BootstrapSent().size());
    // The instrument goes away while it takes the second record: no answer,
    // and the port is gone when the link tries to re-open it.
    const std::string path = sim.Path();
    // Record 0 is ACKed. From record 1 on, the pseudo-terminal's path is removed and no answer is
    // sent, so the re-open fails and only 2 records arrive.
    sim.SetResponder([path](const BootloaderSim::Record&, int k) {
        if (k < 1)
            return 0x06;
        unlink(path.c_str());
        return -1;
    });
    FirmwareSender::Timing t = Quick();
    t.recordReplyMs = 100;
    sender.SetTiming(t);
    DebugLogScope log(1);

    EXPECT_FALSE(Send());
    EXPECT_EQ(sim.Records().size(), 2u);
    EXPECT_TRUE(DebugLogScope::Contains("reconnect failed - aborting"));
    EXPECT_FALSE(sim.WaitPoweredDown(200));
    EXPECT_EQ(events.Errors().size(), 1u);
    EXPECT_TRUE(events.EndsWithOneFinal());
}

TEST_F(Transfer, CancelStopsBeforeTheNextCancellableImageRecord)
{
    struct Case
    {
        const char* name;
        // Record numbers count from 0 across both images.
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
        BootloaderSim boot;
        DeviceInfo dev{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
        DeviceComm link{&owner};
        FirmwarePack fw;
        EventLog log;
        FirmwareSender send(&log, &fw);
        send.SetTiming(Quick());
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        ASSERT_TRUE(WritePack(path, {{"bootstrap.hex", Bootstrap()},
                                     {"bootloader.cof", MakeCoff({{300, 0x20}}, 1).file},
                                     {"kernel.cof", MakeCoff({{1280, 0x20}}, 2).file}}));
        ASSERT_TRUE(fw.InitZipRead(path));
        ASSERT_TRUE(boot.Start(BootstrapSent().size()));
        // The user's Cancel lands while the instrument takes this record.
        boot.SetResponder([&send, &c](const BootloaderSim::Record&, int k) {
            if (k == c.cancelAt)
                send.SetCancelled(true);
            return 0x06;
        });
        dev.m_address = boot.Path();
        ASSERT_TRUE(link.OpenDevice(dev));

        send.SetUpdating(true);
        bool ok = true;
        std::thread worker([&] { ok = send.SendFiles(link); });
        worker.join();
        log.Drain();

        EXPECT_FALSE(ok);
        EXPECT_EQ(boot.Records().size(), c.records);
        EXPECT_FALSE(boot.WaitPoweredDown(200));
        EXPECT_EQ(log.Count("DONE"), 0);
        EXPECT_TRUE(log.Errors().empty());   // the user's own doing: no box
        EXPECT_TRUE(log.EndsWithOneFinal());
        boot.Stop();   // its responder points at this sender
        wxRemoveFile(path);
    }
}

// Images that are refused before any of their records goes out.
TEST_F(Transfer, RefusedImages)
{
    struct Case
    {
        const char* name;
        std::string image;
        bool asKernel;
        const char* notice;
    };
    // Each cut stops one byte short: 19 of the 20-byte header, 20+31 of a 32-byte optional header,
    // and 79 of two 40-byte section entries. The 17 sections in many exceed the 16 allowed.
    std::string cutHeader = MakeCoff({{10, 0x20}}).file.substr(0, 19);
    std::string cutOptional = MakeCoff({{10, 0x20}}, 1, 0x14D1, 32).file.substr(0, 20 + 31);
    std::string cutSections = MakeCoff({{10, 0x20}, {10, 0x20}}).file.substr(0, 20 + 28 + 79);
    std::vector<Section> many(17, Section{1, 0x20});
    const Case cases[] = {
        {"magic 0x14D2", MakeCoff({{10, 0x20}}, 1, 0x14D2).file, false,
         "Updater\nBad magic number - \"\" is not a COFF file"},
        {"optional header size 0", MakeCoff({{10, 0x20}}, 1, 0x14D1, 0).file, false,
         "Updater\n\"'s\" optional header is of unknown size"},
        {"header cut short", cutHeader, false, "Updater\nUnable to read \"'s\" header"},
        {"optional header cut short", cutOptional, false, "Updater\nUnable to read \"'s\" optional header"},
        {"section headers cut short", cutSections, false, "Updater\nUnable to read the section headers from \"\""},
        {"more than 16 sections", MakeCoff(many).file, false, "Updater\nUnable to read the section headers from \"\""},
        {"data cut short", MakeCoff({{300, 0x20}}).file.substr(0, 20 + 28 + 40 + 299), false,
         "Updater\nUnable to read data from \"\""},
        {"one byte more than the flash", MakeCoff({{0x1000001, 0x20}}, 1, 0x14D1, 28, false).file, false,
         "Attention!\nThe end address 1000001 exceeds the Flash Prom"},
        // The whole flash passes the size check (and then lacks its data).
        {"exactly the flash", MakeCoff({{0x800000, 0x20}, {0x800000, 0x20}}, 1, 0x14D1, 28, false).file, false,
         "Updater\nUnable to read data from \"\""},
        // A kernel that fits the flash by size but not from its offset.
        {"kernel past the flash's end", MakeCoff({{0xF00001, 0x20}}, 1, 0x14D1, 28, false).file, true,
         "Attention!\nThe end address 1000001 exceeds the Flash Prom"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FirmwarePack fw;
        EventLog log;
        FirmwareSender send(&log, &fw);
        const wxString path = wxFileName::CreateTempFileName("fw") + ".qfw";
        ASSERT_TRUE(WritePack(path, {{"bootstrap.hex", Bootstrap()}, {c.asKernel ? "kernel.cof" : "bootloader.cof",
                                                                      c.image}}));
        ASSERT_TRUE(fw.InitZipRead(path));
        // A link with no device: any record would fail on it.
        send.SetUpdating(true);
        // comm was never opened here, so every check must fail before any write.
        EXPECT_FALSE(send.SendCoffFiles(comm));
        log.Drain();
        EXPECT_EQ(log.Errors(), std::vector<std::string>{c.notice});
        // Only the opening "..." of the images; no record's progress.
        int recordProgress = 0;
        // Counts the "..." notices with range -1; exactly one must appear.
        for (const Notice& n : log.notices)
            recordProgress += n.text == "..." && n.range == -1;
        EXPECT_EQ(recordProgress, 1);
        EXPECT_EQ(log.Count("DONE"), 0);
        wxRemoveFile(path);
    }
}

TEST_F(Transfer, RecordAddressBeyondTheFlashIsRefused)
{
    const unsigned char data[128] = {};
    sender.SetLoadOffset(FirmwareSender::RESOURCES_OFFSET);
    // With the resources load offset set, record address 0xC00000 must be refused with the notice
    // below, before anything is written.
    EXPECT_FALSE(sender.WriteRecord(comm, data, 0xC00000));
    events.Drain();
    EXPECT_EQ(events.Errors(), std::vector<std::string>{"Updater\nIllegal Flash PROM address in COFF file \"\""});
}
