#include "BluetoothSocketPosix.h"
#include "DeviceComm.h"
#include "DeviceCommImpl_Bluetooth.h"
#include "FakeOwner.h"
#include "InstrumentSim.h"
#include "LogCapture.h"
#include "NoMachinePortsScan.h"
#include "PauselessClock.h"
#include "SerialPortPosix.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <fstream>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
const std::string Q = "QuorV-";

const DeviceComm::TransportFactory bluetooth_only = DeviceComm::Only<DeviceCommImpl_Bluetooth>();

void make_folder(const std::string& path)
{
    mkdir(path.c_str(), 0700);
}

// Undoes every switch and option a test changes.
class BluetoothTest : public testing::Test
{
protected:
    void TearDown() override
    {
        BluetoothSocketPosix::SetOptions(BluetoothOptions());
        SerialPortPosix::SetScanOptions(SerialScanOptions());
        ResetCommandLineValues();
    }
};
}

TEST(BluetoothAddress, ParsesAndFormatsTheUsualTextForm)
{
    BluetoothAddress address;
    ASSERT_TRUE(ParseBluetoothAddress("00:11:22:33:44:55", address));
    // The least significant byte comes last in the text and first in memory.
    EXPECT_EQ(address.bytes[0], 0x55);
    EXPECT_EQ(address.bytes[1], 0x44);
    EXPECT_EQ(address.bytes[5], 0x00);
    EXPECT_EQ(address.ToUint64(), 0x001122334455ull);
    EXPECT_EQ(FormatBluetoothAddress(address), "00:11:22:33:44:55");

    ASSERT_TRUE(ParseBluetoothAddress("a0:b1:c2:d3:e4:f5", address));
    EXPECT_EQ(FormatBluetoothAddress(address), "A0:B1:C2:D3:E4:F5");
    EXPECT_EQ(address.ToUint64(), 0xA0B1C2D3E4F5ull);

    const BluetoothAddress before = address;
    for (const char* bad : {"", "00:11:22:33:44", "00-11-22-33-44-55", "0G:11:22:33:44:55", "00:11:22:33:44:555",
                            "00:11:22:33:44:5", " 0:11:22:33:44:55", "001122334455"})
    {
        EXPECT_FALSE(ParseBluetoothAddress(bad, address)) << bad;
        EXPECT_EQ(address, before) << "a refused text leaves the address alone: " << bad;
    }
}

TEST(BluetoothAddress, DerivedIdIsMadeOfTheLastTwoBytes)
{
    struct Case
    {
        const char* address;
        const char* id;
    };
    for (const Case& c : {Case{"00:11:22:33:44:55", "4455"}, Case{"FF:EE:DD:CC:0b:0a", "0B0A"},
                          Case{"12:34:56:78:00:00", "0000"}})
    {
        BluetoothAddress address;
        ASSERT_TRUE(ParseBluetoothAddress(c.address, address));
        DeviceInfo device = DeviceCommImpl_Bluetooth::MakeDeviceInfo(address, "Quor V 17");
        EXPECT_EQ(device.m_derivedId, Q + c.id);
        EXPECT_EQ(device.m_type, DEVICE_TYPE_BLUETOOTH);
        EXPECT_EQ(device.m_name, "Quor V 17");
        EXPECT_EQ(device.m_description, "Quor V 17");
        EXPECT_EQ(device.m_address, FormatBluetoothAddress(address));
    }
}

// This kernel refuses Bluetooth sockets: the scan says so in the log, finds
// nothing, and the serial scan finds the instrument on its port.
TEST_F(BluetoothTest, WithoutBluetoothTheScanGoesOnToTheSerialPorts)
{
    int error = 0;
    if (BluetoothSocketPosix::IsSupported(error))
        GTEST_SKIP() << "this system has Bluetooth sockets";
    EXPECT_NE(error, 0);

    DebugLogScope scope(1);
    InstrumentSim instrument;
    ASSERT_TRUE(instrument.Start());
    SerialScanOptions serial = NoMachinePortsScan();
    serial.extraPaths = {instrument.Path()};
    SerialPortPosix::SetScanOptions(serial);

    FakeOwner owner;
    PauselessClock clock;
    DeviceComm comm(&owner);
    comm.SetClock(&clock);
    DeviceList list;
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_FOUND_ONE);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Item(0).m_type, DEVICE_TYPE_SERIAL);
    EXPECT_EQ(list.Item(0).m_name, instrument.Path());

    ASSERT_FALSE(owner.progress.empty());
    EXPECT_EQ(owner.progress[0], std::make_pair(std::string("\nLoading Bluetooth library..."), 1));
    EXPECT_TRUE(DebugLogScope::Contains("No Bluetooth: the system refuses RFCOMM sockets"));
    EXPECT_FALSE(DebugLogScope::Contains("Starting scan for Quor V devices as Bluetooth devices"));
    EXPECT_TRUE(DebugLogScope::Contains("Starting scan for Quor V devices on COM ports"));
}

namespace
{
// Bluetooth "supported" through a socket pair, with radios and remembered
// devices in folders of the test's own.
class BluetoothScan : public BluetoothTest
{
protected:
    void SetUp() override
    {
        root = TestEnv::Home() + "/bt-scan-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        make_folder(root);
        make_folder(root + "/radios");
        make_folder(root + "/remembered");
        options.radioFolder = root + "/radios";
        options.rememberedFolder = root + "/remembered";
        // A device answers unless the test names it silent (it is switched
        // off) or hanging (its connect never ends).
        options.makeSocket = [this] {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
                return -1;
            peers.push_back(fds[1]);
            return fds[0];
        };
        options.connectSocket = [this](int fd, const BluetoothAddress& address, int) {
            const std::string text = FormatBluetoothAddress(address);
            if (silent.count(text))
            {
                errno = EHOSTDOWN;
                return false;
            }
            if (hanging.count(text))
            {
                // Never writable: its buffer is full and nobody reads the far end.
                const std::string block(4096, 'x');
                while (send(fd, block.data(), block.size(), MSG_DONTWAIT) > 0)
                {
                }
                errno = EINPROGRESS;
                return false;
            }
            return true;
        };
        BluetoothSocketPosix::SetOptions(options);
    }
    void TearDown() override
    {
        BluetoothTest::TearDown();
        for (int fd : peers)
            close(fd);
        peers.clear();
    }

    void AddRadio(const std::string& name) { make_folder(options.radioFolder + "/" + name); }

    void Remember(const std::string& radio, const std::string& device, const std::string& info)
    {
        make_folder(options.rememberedFolder + "/" + radio);
        std::string folder = options.rememberedFolder + "/" + radio + "/" + device;
        make_folder(folder);
        if (!info.empty())
            std::ofstream(folder + "/info") << info;
    }

    int Scan()
    {
        DeviceCommImpl_Bluetooth transport(&comm);
        return transport.FindDevices(list, false);
    }

    std::string root;
    BluetoothOptions options;
    std::set<std::string> silent, hanging;
    std::vector<int> peers;
    FakeOwner owner;
    DeviceComm comm{&owner, bluetooth_only};
    DeviceList list;
};
}

TEST_F(BluetoothScan, RememberedDevicesAreOfferedForTheUserToPick)
{
    DebugLogScope scope(1);
    AddRadio("hci0");
    Remember("00:1A:7D:DA:71:13", "00:80:25:12:44:55",
             "[LinkKey]\nKey=0\n[General]\r\nName=Quor V 0017\r\nTrusted=true\n");
    Remember("00:1A:7D:DA:71:13", "00:80:25:12:AB:CD", "[General]\nAlias=x\n");
    Remember("00:1A:7D:DA:71:13", "cache", "");
    // Paired once, switched off now: not offered.
    Remember("00:1A:7D:DA:71:13", "00:80:25:12:00:77", "[General]\nName=Quor V off\n");
    silent.insert("00:80:25:12:00:77");
    // The same device paired with a second radio is listed once.
    Remember("00:1A:7D:DA:71:14", "00:80:25:12:44:55", "[General]\nName=Quor V 0017\n");
    Remember("not-an-address", "00:80:25:12:00:01", "[General]\nName=Hidden\n");

    EXPECT_EQ(Scan(), SCAN_FOUND_SEVERAL);
    ASSERT_EQ(list.Count(), 2u);
    const DeviceInfo& first = list.Item(0);
    EXPECT_EQ(first.m_name, "Quor V 0017");
    EXPECT_EQ(first.m_description, "Quor V 0017");
    EXPECT_EQ(first.m_derivedId, Q + "4455");
    EXPECT_EQ(first.m_address, "00:80:25:12:44:55");
    EXPECT_EQ(first.m_type, DEVICE_TYPE_BLUETOOTH);
    EXPECT_TRUE(first.m_present);
    // A device without a name shows its address.
    EXPECT_EQ(list.Item(1).m_name, "00:80:25:12:AB:CD");
    EXPECT_EQ(list.Item(1).m_derivedId, Q + "ABCD");
    // Nobody picked any of them yet: the chooser asks.
    EXPECT_EQ(list.GetAutoSelection(), -1);

    std::vector<int> values;
    for (const auto& p : owner.progress)
        values.push_back(p.second);
    EXPECT_EQ(values, (std::vector<int>{1, 5, 10, 10, 13, 16}));
    EXPECT_EQ(owner.progress[3].first, "\nTrying remembered Bluetooth device 1 of 3 (Quor V off)...");
    EXPECT_TRUE(DebugLogScope::Contains("Remembered: Addr 0080:2512:4455  Name=\"Quor V 0017\""));
    EXPECT_TRUE(DebugLogScope::Contains("Starting scan for Quor V devices as Bluetooth devices at "));
}

TEST_F(BluetoothScan, ARememberedDeviceCountsOnlyWhenItAnswers)
{
    // An instrument is also on a cable. The paired one, when it answers,
    // ends the scan before the serial ports; when it is off, the serial
    // scan finds the one on the cable.
    AddRadio("hci0");
    Remember("00:1A:7D:DA:71:13", "00:80:25:12:44:55", "[General]\nName=Quor V\n");
    InstrumentSim instrument;
    ASSERT_TRUE(instrument.Start());
    SerialScanOptions serial;
    serial.devFolder = root + "/radios";   // no serial ports in it
    serial.extraPaths = {instrument.Path()};
    SerialPortPosix::SetScanOptions(serial);

    for (bool answers : {true, false})
    {
        SCOPED_TRACE(answers ? "answers" : "switched off");
        if (!answers)
            silent.insert("00:80:25:12:44:55");
        FakeOwner linkOwner;
        PauselessClock clock;
        DeviceComm link(&linkOwner);
        link.SetClock(&clock);
        EXPECT_EQ(link.FindDevices(list, false), SCAN_FOUND_ONE);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.Item(0).m_type, answers ? DEVICE_TYPE_BLUETOOTH : DEVICE_TYPE_SERIAL);
        EXPECT_EQ(linkOwner.probes.size(), answers ? 0u : 1u);
    }
}

TEST_F(BluetoothScan, CancelEndsAConnectThatHangs)
{
    AddRadio("hci0");
    Remember("00:1A:7D:DA:71:13", "00:80:25:12:44:55", "[General]\nName=Quor V\n");
    hanging.insert("00:80:25:12:44:55");
    std::chrono::milliseconds took;
    EXPECT_TRUE(owner.CallCancelledAfter(200, [this] { return Scan() == SCAN_ABORTED; }, took));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(BluetoothScan, FindsNothingWithoutRadioDevicesOrPermission)
{
    struct Case
    {
        const char* what;
        bool radio;
        bool device;
        bool forceSerial;
        bool showRemembered;
        const char* log;
        bool storeFolder = true;   // false: the remembered devices' folder cannot be read
    };
    const Case cases[] = {
        {"no radio", false, true, false, true, "No BT radios found"},
        {"nothing remembered", true, false, false, true, "No remembered BT devices found"},
        // The system's reason reaches the log.
        {"no store of remembered devices", true, false, false, true, "/remembered (No such file or directory)",
         false},
        {"-force-serial", true, true, true, true, "Skipping BT scan because -force-serial was specified"},
        {"-no-show-remembered", true, true, false, false, "-no-show-remembered was specified"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        std::string sub = root + "/" + std::to_string(&c - cases);
        make_folder(sub);
        options.radioFolder = sub + "/radios";
        options.rememberedFolder = sub + "/remembered";
        make_folder(options.radioFolder);
        if (c.storeFolder)
            make_folder(options.rememberedFolder);
        BluetoothSocketPosix::SetOptions(options);
        if (c.radio)
            AddRadio("hci1");
        AddRadio("hcix");   // not a radio
        if (c.device)
            Remember("00:1A:7D:DA:71:13", "00:80:25:12:44:55", "[General]\nName=Quor V\n");
        force_serial = c.forceSerial;
        show_remembered = c.showRemembered;

        DebugLogScope scope(1);
        list.Clear();
        EXPECT_EQ(Scan(), SCAN_NONE_FOUND);
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_TRUE(DebugLogScope::Contains(c.log));
    }
}

namespace
{
// A link opened on one end of a socket pair; the test plays the instrument
// on the other end.
class BluetoothLink : public BluetoothTest
{
protected:
    void SetUp() override
    {
        BluetoothOptions options;
        options.makeSocket = [this] {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
                return -1;
            peer = fds[1];
            return fds[0];
        };
        options.connectSocket = [this](int, const BluetoothAddress& address, int channel) {
            connectedTo = FormatBluetoothAddress(address);
            connectedChannel = channel;
            return true;
        };
        BluetoothSocketPosix::SetOptions(options);
        device.m_name = "Quor V";
        device.m_address = "00:80:25:12:44:55";
        ASSERT_TRUE(comm.OpenDevice(device));
        ASSERT_GE(peer, 0);
    }
    void TearDown() override
    {
        comm.CloseDevice(true);
        ClosePeer();
        BluetoothTest::TearDown();
    }

    void Arrive(const std::string& bytes)
    {
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer()
    {
        if (peer >= 0)
            close(peer);
        peer = -1;
    }

    int peer = -1;
    std::string connectedTo;
    int connectedChannel = -1;
    FakeOwner owner;
    DeviceInfo device{DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED};
    DeviceComm comm{&owner, bluetooth_only};
};
}

TEST_F(BluetoothLink, OpensTheSerialPortServiceOfTheRecordsAddress)
{
    EXPECT_EQ(connectedTo, "00:80:25:12:44:55");
    EXPECT_EQ(connectedChannel, BluetoothSocketPosix::SERIAL_PORT_CHANNEL);
    EXPECT_EQ(comm.GetDevice(), &device);

    DebugLogScope scope(1);
    EXPECT_TRUE(comm.CloseDevice(false));
    EXPECT_TRUE(DebugLogScope::Contains("Socket closed"));
    // The far end sees the stream end.
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0);

    DeviceInfo bad(DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED);
    bad.m_address = "not an address";
    EXPECT_FALSE(comm.OpenDevice(bad));
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(BluetoothLink, ReadsKeepWhatGoesBeyondTheWantedCount)
{
    Arrive("12345678");
    std::string out;
    EXPECT_TRUE(comm.ReadData(200, out, 5, nullptr));
    EXPECT_EQ(out, "12345");

    // Three bytes are pending; the read still receives once, and what it
    // brings beyond the three stays pending.
    Arrive("9A");
    EXPECT_TRUE(comm.ReadData(200, out, 3, nullptr));
    EXPECT_EQ(out, "678");
    EXPECT_TRUE(comm.ReadData(100, out, -1, nullptr));
    EXPECT_EQ(out, "9A");
}

TEST_F(BluetoothLink, TerminatorCutsTheReply)
{
    Arrive("A\r\n>B");
    std::string out;
    EXPECT_TRUE(comm.ReadData(200, out, -1, "\r\n>"));
    EXPECT_EQ(out, "A");
    // The byte after the prompt comes first; wanted 0 still waits for one receive.
    EXPECT_TRUE(comm.ReadData(50, out, 0, nullptr));
    EXPECT_EQ(out, "B");
}

TEST_F(BluetoothLink, TimeOutsAndReceiveErrors)
{
    DebugLogScope scope(1);
    std::string out = "old";
    // Nothing comes: wanted 0 and -1 are content with nothing, wanted 1 fails.
    EXPECT_TRUE(comm.ReadData(30, out, 0, nullptr));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(comm.ReadData(30, out, -1, "\r\n>"));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(comm.ReadData(30, out, 1, nullptr));
    EXPECT_TRUE(DebugLogScope::Contains("- 30 ms"));

    // Three of five bytes, then the device drops the stream.
    Arrive("abc");
    ClosePeer();
    EXPECT_FALSE(comm.ReadData(100, out, 5, nullptr));
    EXPECT_EQ(out, "abc");
    EXPECT_TRUE(DebugLogScope::Contains("Receive error"));
    // A receive error with wanted -1 counts like a time-out.
    EXPECT_TRUE(comm.ReadData(100, out, -1, nullptr));
    EXPECT_EQ(out, "");
}

TEST_F(BluetoothLink, WritesEveryByteAndReportsAFailedSend)
{
    EXPECT_TRUE(comm.WriteData(""));
    EXPECT_TRUE(comm.WriteData("login\r"));
    std::string big(100000, 'x');
    big[99999] = 'y';
    // More than the socket buffer holds: a reader drains the far end meanwhile.
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        while (received.size() < big.size() + 6)
        {
            ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(comm.WriteData(big));
    reader.join();
    EXPECT_EQ(received, "login\r" + big);

    DebugLogScope scope(1);
    ClosePeer();
    EXPECT_FALSE(comm.WriteData("id\r"));
    EXPECT_TRUE(DebugLogScope::Contains("send() call failed"));
}

TEST_F(BluetoothLink, CancelEndsAReadAndASendThatWait)
{
    // The device neither answers nor reads what it is sent: a 30 s read and
    // a send into a full buffer both end soon after the user's Cancel.
    const FakeOwner::CancelledCalls calls = owner.CancelReadAndWrite(comm, 16 * 1024 * 1024);
    EXPECT_FALSE(calls.read);
    EXPECT_LT(calls.readTook, std::chrono::milliseconds(1500));
    EXPECT_FALSE(calls.write);
    EXPECT_LT(calls.writeTook, std::chrono::milliseconds(1500));
}

TEST_F(BluetoothLink, ADeviceThatNeverStopsTalkingFillsOneReadOnlyThatFar)
{
    // Text keeps coming while the read waits: the read ends with a chunk's
    // worth (what the last receive brought at most on top), not with
    // everything the device says.
    std::atomic<bool> talking{true};
    std::thread talker([&] {
        const std::string line(1000, 'z');
        for (int i = 0; i < 3000 && talking; ++i)
        {
            send(peer, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(comm.ReadData(500, out, -1, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    talking = false;
    talker.join();
    EXPECT_GE(out.size(), DEVICE_READ_CHUNK);
    EXPECT_LE(out.size(), 2 * DEVICE_READ_CHUNK);
    EXPECT_LT(took, std::chrono::seconds(2));
}
