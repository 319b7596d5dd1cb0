/*
 * Tests the serial device scan of a DeviceComm limited to DeviceCommImpl_Serial, over ports given
 * only as extra paths. The SerialScan fixture empties the device folder through NoMachinePortsScan
 * and installs a PauselessClock. Its FakeOwner records each probe with its pass number and each
 * progress report with its value. Tests use InstrumentSim ports that answer, stay silent or
 * vanish, or fake the handshake on made-up paths. They then check the found list, the order and
 * number of probes, the progress values and the scan result, including firmware mode and
 * cancellation.
 */
#include "DeviceComm.h"
#include "DeviceCommImpl_Serial.h"
#include "FakeOwner.h"
#include "InstrumentSim.h"
#include "LogCapture.h"
#include "NoMachinePortsScan.h"
#include "PauselessClock.h"
#include "SerialPortPosix.h"

#include <gtest/gtest.h>

namespace
{
// The scan sees only the ports a test gives it: an empty device folder
// (so the machine's own ports are not probed) and the extra paths.
class SerialScan : public testing::Test
{
protected:
    void SetUp() override
    {
        // Kept in the fixture so UsePorts can change extraPaths while keeping the empty device
        // folder.
        options = NoMachinePortsScan();
        SerialPortPosix::SetScanOptions(options);
        comm.SetClock(&clock);
    }
    // Restoring the defaults keeps the static scan options from leaking into other tests.
    void TearDown() override { SerialPortPosix::SetScanOptions(SerialScanOptions()); }

    void UsePorts(const std::vector<std::string>& paths)
    {
        options.extraPaths = paths;
        SerialPortPosix::SetScanOptions(options);
    }

    // Keeps only the number of each progress report, in order, and drops its text.
    static std::vector<int> Values(const FakeOwner& owner)
    {
        std::vector<int> values;
        for (const auto& p : owner.progress)
            values.push_back(p.second);
        return values;
    }

    SerialScanOptions options;
    FakeOwner owner;
    PauselessClock clock;
    // The serial transport alone: its progress reports start the list.
    DeviceComm comm{&owner, DeviceComm::Only<DeviceCommImpl_Serial>()};
    DeviceList list;
};
}

TEST_F(SerialScan, ProbesPortByPortAndStopsAtTheFirstInstrument)
{
    // gone is started and then made to vanish, so its path is listed but cannot be opened; silent
    // opens but never answers.
    InstrumentSim gone, silent, instrument, another;
    ASSERT_TRUE(gone.Start());
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(instrument.Start());
    ASSERT_TRUE(another.Start());
    silent.SetSilent(true);
    std::string gonePath = gone.Path();
    gone.Vanish();
    UsePorts({gonePath, silent.Path(), instrument.Path(), another.Path()});

    EXPECT_EQ(comm.FindDevices(list, false), SCAN_FOUND_ONE);
    ASSERT_EQ(list.Count(), 1u);
    const DeviceInfo& found = list.Item(0);
    EXPECT_EQ(found.m_name, instrument.Path());
    EXPECT_EQ(found.m_address, instrument.Path());
    EXPECT_EQ(found.m_type, DEVICE_TYPE_SERIAL);
    EXPECT_EQ(found.m_status, DEVICE_STATUS_CONFIRMED);
    EXPECT_TRUE(found.m_present);
    EXPECT_EQ(found.m_derivedId, "QuorV");
    EXPECT_EQ(found.m_description, "QuorV on " + instrument.Path());
    EXPECT_EQ(found.m_properties.at("firmware-mode"), "no");
    EXPECT_EQ(list.GetAutoSelection(), 0);

    // All probes are in pass 1, and the scan stops at the first instrument, so another is never
    // probed and receives nothing.
    std::vector<std::pair<std::string, int>> probes = {
        {gonePath, 1}, {silent.Path(), 1}, {instrument.Path(), 1}};
    EXPECT_EQ(owner.probes, probes);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(another.Received().empty());
}

TEST_F(SerialScan, TriesTheRememberedPortFirst)
{
    DebugLogScope scope(1);
    InstrumentSim first, remembered;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(remembered.Start());
    UsePorts({first.Path()});
    // A remembered path that the folder scan does not list is still probed.
    owner.serialPort = remembered.Path();

    EXPECT_EQ(comm.FindDevices(list, false), SCAN_FOUND_ONE);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Item(0).m_name, remembered.Path());
    ASSERT_EQ(owner.probes.size(), 1u);
    // Pass 0 is the remembered-port pass; an instrument found there ends the scan before any
    // listed port is tried.
    EXPECT_EQ(owner.probes[0].second, 0);
    ASSERT_GE(owner.progress.size(), 2u);
    EXPECT_EQ(owner.progress[0],
              std::make_pair(std::string("Scanning Bluetooth serial ports for Quor V devices...\nGetting list of ports..."), 20));
    EXPECT_EQ(owner.progress[1], std::make_pair("\nTrying remembered port " + remembered.Path() + "...", 27));
    EXPECT_TRUE(DebugLogScope::Contains("Pass 0 (using remembered device " + remembered.Path() + "):"));
    EXPECT_TRUE(DebugLogScope::Contains("Found a device " + remembered.Path() +
                                        " that is NOT in firmware-update mode - that's all we need, so aborting scan..."));
    // The count of 2 includes the remembered path as well as the one listed port.
    EXPECT_TRUE(DebugLogScope::Contains("COM ports found: 2; Quor V devices found: 1 definite, 0 maybe"));
    EXPECT_TRUE(DebugLogScope::Contains("  Quor # 1: QuorV on " + remembered.Path() + " - QuorV"));
}

TEST_F(SerialScan, NoPortsAtAll)
{
    DebugLogScope scope(1);
    // With no listed ports, even the remembered path is not probed, unlike
    // TriesTheRememberedPortFirst, where one port was listed.
    owner.serialPort = "/dev/remembered-but-unplugged";
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_NONE_FOUND);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(owner.probes.empty());
    EXPECT_TRUE(DebugLogScope::Contains("COM ports found: 0; Quor V devices found: 0 definite, 0 maybe"));
}

TEST_F(SerialScan, TwoPassesWithProgressSpreadOverThePorts)
{
    UsePorts({"/dev/p1", "/dev/p2", "/dev/p3", "/dev/p4"});
    // Every handshake fails, so each of the four ports is probed in both passes: 8 probes.
    owner.handshake = [](DeviceInfo&, DeviceComm&, int, bool) { return false; };
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_NONE_FOUND);
    EXPECT_EQ(owner.probes.size(), 8u);
    // Nine values: 20 for getting the port list, then pass 1 at 30, 37, 44, 51 and pass 2 at 60,
    // 67, 74, 81, in steps of 7 from each pass's base.
    EXPECT_EQ(Values(owner), (std::vector<int>{20, 30, 37, 44, 51, 60, 67, 74, 81}));
    EXPECT_EQ(owner.progress[1].first, "\nTrying port 1 of 4 (/dev/p1)...");
    EXPECT_EQ(owner.progress[8].first, "\nTrying port 4 of 4 again (/dev/p4)...");
    // Index 4 is the first probe of pass 2, on the same port as the first probe of pass 1.
    EXPECT_EQ(owner.probes[4], std::make_pair(std::string("/dev/p1"), 2));
}

TEST_F(SerialScan, ManyPortsShareOneProgressValue)
{
    std::vector<std::string> ports;
    // With 31 ports the step per port is below one, so every report of pass 1 stays at 30 and
    // every one of pass 2 at 60.
    for (int i = 0; i < 31; ++i)
        ports.push_back("/dev/p" + std::to_string(i));
    UsePorts(ports);
    owner.handshake = [](DeviceInfo&, DeviceComm&, int, bool) { return false; };
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_NONE_FOUND);
    std::vector<int> values = Values(owner);
    // 63 values: one for the port list, plus 31 per pass over two passes.
    ASSERT_EQ(values.size(), 63u);
    EXPECT_EQ(values[1], 30);
    EXPECT_EQ(values[31], 30);
    EXPECT_EQ(values[32], 60);
    EXPECT_EQ(values[62], 60);
}

TEST_F(SerialScan, FirmwareModeWantsTheBootLoader)
{
    InstrumentSim console, bootLoader;
    ASSERT_TRUE(console.Start());
    ASSERT_TRUE(bootLoader.Start());
    // In firmware mode the boot loader is found, though the console comes first in the list.
    bootLoader.SetBootLoader(true);
    UsePorts({console.Path(), bootLoader.Path()});

    EXPECT_EQ(comm.FindDevices(list, true), SCAN_FOUND_ONE);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Item(0).m_name, bootLoader.Path());
    EXPECT_EQ(list.Item(0).m_properties.at("firmware-mode"), "yes");

    // The same ports in normal mode: the console, and the boot loader is
    // never reached.
    owner.probes.clear();
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_FOUND_ONE);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Item(0).m_name, console.Path());
    // In normal mode the console comes first and answers, so a single probe ends the scan.
    EXPECT_EQ(owner.probes.size(), 1u);
}

TEST_F(SerialScan, AnInstrumentInTheOtherModeIsPassedOver)
{
    UsePorts({"/dev/p1"});
    // Reports an instrument in normal mode; with firmware mode asked for, it is passed over in
    // each pass, so the one port is probed twice and nothing is found.
    owner.handshake = [](DeviceInfo& device, DeviceComm&, int, bool) {
        device.m_properties["firmware-mode"] = "no";
        return true;
    };
    EXPECT_EQ(comm.FindDevices(list, true), SCAN_NONE_FOUND);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(owner.probes.size(), 2u);   // both passes
}

TEST_F(SerialScan, CancelDuringAProbe)
{
    UsePorts({"/dev/p1", "/dev/p2"});
    // Cancelled while the first port answers: no further probe, result aborted.
    owner.handshake = [this](DeviceInfo& device, DeviceComm&, int, bool) {
        device.m_properties["firmware-mode"] = "no";
        owner.abort = true;
        return true;
    };
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_ABORTED);
    // A cancel during a successful probe still gives SCAN_ABORTED, not SCAN_FOUND_ONE.
    EXPECT_EQ(owner.probes.size(), 1u);

    owner.abort = false;
    owner.probes.clear();
    // A cancel during a failed handshake also stops the scan after that probe, and the list stays
    // empty.
    owner.handshake = [this](DeviceInfo&, DeviceComm&, int, bool) {
        owner.abort = true;
        return false;
    };
    EXPECT_EQ(comm.FindDevices(list, false), SCAN_ABORTED);
    EXPECT_EQ(owner.probes.size(), 1u);
    EXPECT_TRUE(list.IsEmpty());
}
