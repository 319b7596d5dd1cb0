/*
 * Tests DeviceComm's routing of scan, open, close, read and write calls to its transports, using
 * FakeTransport doubles whose results the test sets and whose call counters and recorded writes it
 * reads back. TwoTransports builds a DeviceComm from a factory that yields a type-1 and a type-2
 * fake, and keeps raw pointers to both so a test can change their answers after the link is built.
 * The tests cover how the scan results of the two transports combine, the abort flag, choosing a
 * transport by device type, calls made with nothing open, reconnect and close, and the debug trace
 * at levels 1 to 3. A last test checks that DeviceClock::Pause polls its cancel callback while it
 * waits.
 */
#include "DeviceClock.h"
#include "DeviceComm.h"
#include "FakeOwner.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
// A transport whose answers the test sets.
class FakeTransport : public DeviceCommImpl
{
public:
    // type is the only device type this fake accepts, and scanResult is returned by every scan;
    // neither changes after construction.
    FakeTransport(DeviceComm* comm, int transportType, int result) : DeviceCommImpl(comm), type(transportType), scanResult(result)
    {
    }
    // Closing on destruction counts as a close and clears isOpen, provided closeResult is true.
    ~FakeTransport() override { Close(); }

    // The scans counter lets a test see whether DeviceComm went on to the next transport. Only
    // SCAN_FOUND_ONE adds a device, so SCAN_FOUND_SEVERAL or SCAN_MAYBE_ONE report a find but add
    // nothing to the list.
    int FindDevices(DeviceList& list, bool) override
    {
        ++scans;
        if (scanResult == SCAN_FOUND_ONE)
        {
            DeviceInfo device(type, DEVICE_STATUS_CONFIRMED);
            device.m_present = true;
            list.Add(device);
        }
        return scanResult;
    }
    bool SupportsDeviceType(int t) override { return t == type; }
    bool Open(DeviceInfo& device) override
    {
        ++opens;
        if (!openResult)
            return false;
        // The device is remembered only when the open succeeds; with openResult false, m_device
        // and isOpen keep their old values.
        m_device = &device;
        isOpen = true;
        return true;
    }
    bool Close() override
    {
        ++closes;
        // m_device is cleared before closeResult is checked, so a refused close drops the device
        // but leaves isOpen true.
        m_device = nullptr;
        if (!closeResult)
            return false;
        isOpen = false;
        return true;
    }
    // Timeout, wanted size and terminator are ignored: every read returns the whole of reply and
    // the status readResult.
    bool Read(int, std::string& out, int, const char*) override
    {
        out = reply;
        return readResult;
    }
    bool Write(const std::string& data) override
    {
        // Every write is appended, including ones that then report failure.
        written += data;
        return writeResult;
    }

    int type;
    int scanResult;
    int scans = 0, opens = 0, closes = 0;
    bool openResult = true, closeResult = true, readResult = true, writeResult = true;
    bool isOpen = false;
    std::string reply, written;
};

// A link over two fake transports (types 1 and 2), the way the real one
// holds Bluetooth and serial.
struct TwoTransports
{
    TwoTransports(int firstResult = SCAN_NONE_FOUND, int secondResult = SCAN_NONE_FOUND)
    {
        // The factory stores first and second as it builds the transports. They point into objects
        // that comm owns, so they are valid only while comm lives.
        comm = std::make_unique<DeviceComm>(&owner, [&](DeviceComm* c) {
            DeviceComm::Transports transports;
            transports.push_back(std::make_unique<FakeTransport>(c, 1, firstResult));
            transports.push_back(std::make_unique<FakeTransport>(c, 2, secondResult));
            // These casts hold because both elements were just created as FakeTransport.
            first = static_cast<FakeTransport*>(transports[0].get());
            second = static_cast<FakeTransport*>(transports[1].get());
            return transports;
        });
    }
    // owner is declared before comm, so it is built first and destroyed last, and outlives the
    // DeviceComm that was given its address.
    FakeOwner owner;
    FakeTransport* first = nullptr;
    FakeTransport* second = nullptr;
    std::unique_ptr<DeviceComm> comm;
};
}

TEST(DeviceComm, ScanCombinesTheTransportsInOrder)
{
    struct Case
    {
        int first, second, expected;
        bool secondScanned;
    };
    // Each row gives the first transport's result, the second's, the combined result, and whether
    // the second was scanned at all. Found one, found several and aborted stop the scan after the
    // first transport, while none and maybe go on. A maybe yields to a firm find: for example,
    // maybe followed by one found gives SCAN_FOUND_ONE.
    const Case cases[] = {
        {SCAN_NONE_FOUND, SCAN_NONE_FOUND, SCAN_NONE_FOUND, true},
        {SCAN_NONE_FOUND, SCAN_FOUND_ONE, SCAN_FOUND_ONE, true},
        {SCAN_NONE_FOUND, SCAN_ABORTED, SCAN_ABORTED, true},
        {SCAN_FOUND_ONE, SCAN_FOUND_ONE, SCAN_FOUND_ONE, false},
        {SCAN_FOUND_SEVERAL, SCAN_NONE_FOUND, SCAN_FOUND_SEVERAL, false},
        {SCAN_ABORTED, SCAN_FOUND_ONE, SCAN_ABORTED, false},
        // An uncertain answer is kept when the next transport finds nothing.
        {SCAN_MAYBE_ONE, SCAN_NONE_FOUND, SCAN_MAYBE_ONE, true},
        {SCAN_MAYBE_ONE, SCAN_FOUND_ONE, SCAN_FOUND_ONE, true},
    };
    for (const auto& c : cases)
    {
        TwoTransports link(c.first, c.second);
        DeviceList list;
        // This stale entry must be gone afterwards, because expectedCount counts only the devices
        // found by this scan.
        list.Add(DeviceInfo(2, 5));   // left over from an earlier scan
        EXPECT_EQ(link.comm->FindDevices(list, false), c.expected) << c.first << "," << c.second;
        EXPECT_EQ(link.first->scans, 1);
        EXPECT_EQ(link.second->scans, c.secondScanned ? 1 : 0) << c.first << "," << c.second;
        // Example: with first SCAN_FOUND_ONE the second transport is skipped, so the count is 1+0;
        // with none then one found it is 0+1.
        unsigned expectedCount = (c.first == SCAN_FOUND_ONE ? 1u : 0u) +
                                 (c.secondScanned && c.second == SCAN_FOUND_ONE ? 1u : 0u);
        EXPECT_EQ(list.Count(), expectedCount);
    }
}

TEST(DeviceComm, ScanWithAbortAlreadySetScansNothing)
{
    TwoTransports link(SCAN_FOUND_ONE, SCAN_FOUND_ONE);
    // With abort already set, the scan returns SCAN_ABORTED, still empties the list, and calls
    // neither transport.
    link.owner.abort = true;
    DeviceList list;
    list.Add(DeviceInfo(2, 5));
    EXPECT_EQ(link.comm->FindDevices(list, false), SCAN_ABORTED);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(link.first->scans + link.second->scans, 0);
}

TEST(DeviceComm, OpenChoosesTheTransportByTypeAndRefusesUnknownTypes)
{
    TwoTransports link;
    WxLogRecorder log;
    // Type 3 matches neither fake's SupportsDeviceType, so no transport is tried.
    DeviceInfo unknown(3, 5);
    EXPECT_FALSE(link.comm->OpenDevice(unknown));
    EXPECT_TRUE(log.HasError("Doh! DeviceComm::OpenDevice(): no one supports device type 3"));
    EXPECT_FALSE(link.comm->IsOpen());

    DeviceInfo serial(2, 5);
    ASSERT_TRUE(link.comm->OpenDevice(serial));
    EXPECT_EQ(link.second->opens, 1);
    EXPECT_EQ(link.first->opens, 0);
    // GetDevice returns the caller's own DeviceInfo, not a copy, so that object must outlive the
    // open link.
    EXPECT_EQ(link.comm->GetDevice(), &serial);

    // Opening over an open connection complains, closes the old one and goes on.
    DeviceInfo bluetooth(1, 5);
    ASSERT_TRUE(link.comm->OpenDevice(bluetooth));
    EXPECT_TRUE(log.HasError("Doh! DeviceComm::OpenDevice() with m_impl != 0!"));
    EXPECT_FALSE(link.second->isOpen);
    EXPECT_TRUE(link.first->isOpen);
    EXPECT_EQ(link.comm->GetDevice(), &bluetooth);
}

TEST(DeviceComm, FailedOpenLeavesTheLinkClosed)
{
    TwoTransports link;
    link.second->openResult = false;
    DeviceInfo serial(2, 5);
    EXPECT_FALSE(link.comm->OpenDevice(serial));
    EXPECT_FALSE(link.comm->IsOpen());
    EXPECT_EQ(link.comm->GetDevice(), nullptr);
}

TEST(DeviceComm, NothingOpen)
{
    DebugLogScope scope(1);
    TwoTransports link;
    // With true, closing with nothing open logs no "Doh!"; with false, it logs the complaint
    // checked below.
    EXPECT_FALSE(link.comm->CloseDevice(true));
    EXPECT_FALSE(DebugLogScope::Contains("Doh!"));
    EXPECT_FALSE(link.comm->CloseDevice(false));
    EXPECT_TRUE(DebugLogScope::Contains("Doh! DeviceComm::CloseDevice() with m_impl = 0!"));
    EXPECT_FALSE(link.comm->Reconnect());

    // out is preset so the test can show that a refused read leaves it unchanged.
    std::string out = "untouched";
    EXPECT_FALSE(link.comm->ReadData(10, out, -1, nullptr));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(DebugLogScope::Contains("m_impl = 0 - aborting read!"));
    EXPECT_FALSE(link.comm->WriteData("x"));
    EXPECT_TRUE(DebugLogScope::Contains("m_impl = 0 - aborting write!"));
}

TEST(DeviceComm, CloseAndReconnectFollowTheTransport)
{
    TwoTransports link;
    DeviceInfo serial(2, 5);
    ASSERT_TRUE(link.comm->OpenDevice(serial));
    // Reconnect re-opens the same transport, which takes its open count from 1 to 2.
    EXPECT_TRUE(link.comm->Reconnect());
    EXPECT_EQ(link.second->opens, 2);

    // A failed re-open keeps the transport: later reads go to it.
    link.second->openResult = false;
    EXPECT_FALSE(link.comm->Reconnect());
    EXPECT_TRUE(link.comm->IsOpen());
    EXPECT_EQ(link.comm->GetDevice(), &serial);

    // A close the system refuses is reported, yet the link lets go.
    link.second->closeResult = false;
    EXPECT_FALSE(link.comm->CloseDevice(false));
    EXPECT_FALSE(link.comm->IsOpen());
}

TEST(DeviceComm, TracesTrafficAtEachDebugLevel)
{
    TwoTransports link;
    DeviceInfo serial(2, 5);
    ASSERT_TRUE(link.comm->OpenDevice(serial));
    // The bytes 41 0d 0a 3e in the hex dump checked below are this reply.
    link.second->reply = "A\r\n>";
    std::string out;
    {
        // Level 3 traces the start of each read with its timeout and wanted size, plus hex dumps
        // of the bytes received and about to be sent.
        DebugLogScope scope(3);
        EXPECT_TRUE(link.comm->ReadData(250, out, 4, "\r\n>"));
        EXPECT_TRUE(link.comm->WriteData("id\n"));
        std::string text = DebugLogScope::Text();
        EXPECT_NE(text.find("starting read (timeout = 250 ms), required size = 4"), std::string::npos);
        EXPECT_NE(text.find("Requested 4 bytes; Total Received (4 bytes):\n0x0000   41 0d 0a 3e"), std::string::npos);
        EXPECT_NE(text.find("About to send (3 bytes):\n0x0000   69 64 0a"), std::string::npos);
        EXPECT_NE(text.find("Sent 3 chars - ok"), std::string::npos);
    }
    {
        // Level 1 logs only failures, and the failure lines carry two spaces before the dash.
        // Reads and writes now fail through the transport.
        DebugLogScope scope(1);
        link.second->readResult = false;
        link.second->writeResult = false;
        EXPECT_FALSE(link.comm->ReadData(250, out, 4, nullptr));
        EXPECT_FALSE(link.comm->WriteData("id\n"));
        std::string text = DebugLogScope::Text();
        EXPECT_NE(text.find("Read 4 chars  - FAILED!"), std::string::npos);
        EXPECT_NE(text.find("Sent 3 chars  - FAILED!"), std::string::npos);
        EXPECT_EQ(text.find("starting read"), std::string::npos);
        EXPECT_EQ(text.find("About to send"), std::string::npos);
    }
    {
        // Level 2 still announces a send by its byte count.
        DebugLogScope scope(2);
        EXPECT_FALSE(link.comm->WriteData("id\n"));
        EXPECT_TRUE(DebugLogScope::Contains("About to send 3 bytes"));
    }
}

TEST(DeviceClock, APauseLooksAtTheCancelWhileItWaits)
{
    DeviceClock clock;
    std::atomic<bool> cancelled{false};
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancelled = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // Pause returns false when cancelled. The cancel lands after 150 ms of a 5000 ms pause, and
    // the 2 s bound leaves room for a slow machine while still proving the pause did not run its
    // full time.
    EXPECT_FALSE(clock.Pause(5000, [&] { return cancelled.load(); }));
    const auto took = std::chrono::steady_clock::now() - start;
    user.join();
    EXPECT_LT(took, std::chrono::seconds(2));
    // Without a cancel it waits its time out.
    EXPECT_TRUE(clock.Pause(30, [] { return false; }));
}
