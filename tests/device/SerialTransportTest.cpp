#include "DeviceComm.h"
#include "FakeOwner.h"
#include "InstrumentSim.h"
#include "LogCapture.h"
#include "PauselessClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
// The link opened on the serial port of a simulated instrument.
class SerialLink : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        device.m_name = sim.Path();
        device.m_address = sim.Path();
        // The transport's own contract: bursts end at the instrument's gap.
        clock.burstQuietMs = DeviceClock::BURST_QUIET_MS;
        comm.SetClock(&clock);
        ASSERT_TRUE(comm.OpenDevice(device));
    }

    // Sends bytes from the instrument and waits until they are on the line.
    void Arrive(const std::string& bytes)
    {
        sim.Send(bytes);
        ASSERT_TRUE(sim.WaitSent());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    bool ReceivedByInstrument(const std::string& text)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (sim.Received().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The record outlives the link that points at it, as the device list
    // outlives the worker's link.
    InstrumentSim sim;
    FakeOwner owner;
    PauselessClock clock;
    DeviceInfo device{DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE};
    DeviceComm comm{&owner};
};
}

TEST_F(SerialLink, TerminatorEndsTheReplyAndTheRestStaysPending)
{
    Arrive("A\r\n>B");
    std::string out;
    EXPECT_TRUE(comm.ReadData(500, out, -1, "\r\n>"));
    EXPECT_EQ(out, "A");
    // The byte after the prompt comes first in the next read.
    EXPECT_TRUE(comm.ReadData(500, out, -1, nullptr));
    EXPECT_EQ(out, "B");

    // Not found: the whole burst.
    Arrive("no prompt here");
    EXPECT_TRUE(comm.ReadData(500, out, -1, "\r\n>"));
    EXPECT_EQ(out, "no prompt here");
}

TEST_F(SerialLink, WantedCountKeepsTheSurplusForTheNextRead)
{
    Arrive("12345678");
    std::string out;
    EXPECT_TRUE(comm.ReadData(500, out, 5, nullptr));
    EXPECT_EQ(out, "12345");
    // Three pending bytes meet a wanted count of 3: the port is not read,
    // although more bytes wait there.
    Arrive("XYZ");
    EXPECT_TRUE(comm.ReadData(500, out, 3, nullptr));
    EXPECT_EQ(out, "678");
    EXPECT_TRUE(comm.ReadData(500, out, 3, nullptr));
    EXPECT_EQ(out, "XYZ");
}

TEST_F(SerialLink, WantedZeroHandsOutOnlyWhatIsPending)
{
    Arrive("abc");
    std::string out = "old";
    EXPECT_TRUE(comm.ReadData(500, out, 0, nullptr));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(comm.ReadData(500, out, -1, nullptr));
    EXPECT_EQ(out, "abc");
}

TEST_F(SerialLink, TimeOuts)
{
    std::string out = "old";
    // The first burst, possibly nothing: not a failure.
    EXPECT_TRUE(comm.ReadData(100, out, -1, "\r\n>"));
    EXPECT_EQ(out, "");
    // A wanted byte that never comes is.
    EXPECT_FALSE(comm.ReadData(100, out, 1, nullptr));
    EXPECT_EQ(out, "");
    // Partial data: false, with what came.
    Arrive("123456");
    EXPECT_FALSE(comm.ReadData(150, out, 10, nullptr));
    EXPECT_EQ(out, "123456");
}

TEST_F(SerialLink, BurstEndsAtAPauseInTheData)
{
    sim.Send({{"first", 0}, {"second", 150}});
    std::string out;
    EXPECT_TRUE(comm.ReadData(2000, out, -1, nullptr));
    EXPECT_EQ(out, "first");
    EXPECT_TRUE(comm.ReadData(2000, out, -1, nullptr));
    EXPECT_EQ(out, "second");
    // A wanted count waits across the pause.
    sim.Send({{"ab", 0}, {"cd", 100}});
    EXPECT_TRUE(comm.ReadData(2000, out, 4, nullptr));
    EXPECT_EQ(out, "abcd");
}

TEST_F(SerialLink, RepliesLongerThanOneChunk)
{
    std::string big;
    for (int i = 0; i < 30000; ++i)
        big += static_cast<char>('a' + i % 26);
    sim.Send(big);
    std::string out;
    EXPECT_TRUE(comm.ReadData(5000, out, 30000, nullptr));
    EXPECT_EQ(out.size(), big.size());
    EXPECT_TRUE(out == big);

    // The first burst of a long reply is at most one chunk; the rest follows.
    sim.Send(big);
    std::string all;
    for (int i = 0; i < 20 && all.size() < big.size(); ++i)
    {
        EXPECT_TRUE(comm.ReadData(1000, out, -1, nullptr));
        EXPECT_LE(out.size(), DEVICE_READ_CHUNK);
        all += out;
    }
    EXPECT_EQ(all.size(), big.size());
    EXPECT_TRUE(all == big);
}

TEST_F(SerialLink, WritesReachTheInstrument)
{
    EXPECT_TRUE(comm.WriteData(""));
    EXPECT_TRUE(comm.WriteData("id\n"));
    EXPECT_TRUE(ReceivedByInstrument("id\n"));
    EXPECT_EQ(sim.Received(), "id\n");
}

TEST_F(SerialLink, ReconnectReopensThePort)
{
    sim.SetReply("ver", {{"ver\r\nQuor V 4.2\r\n>", 0}});
    ASSERT_TRUE(comm.Reconnect());
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_TRUE(comm.WriteData("ver\n"));
    std::string out;
    EXPECT_TRUE(comm.ReadData(1000, out, -1, "\r\n>"));
    EXPECT_EQ(out, "ver\r\nQuor V 4.2");
}

TEST_F(SerialLink, APortThatVanishes)
{
    DebugLogScope scope(1);
    sim.Vanish();
    std::string out;
    EXPECT_FALSE(comm.ReadData(500, out, -1, nullptr));
    EXPECT_TRUE(DebugLogScope::Contains("failed to read from " + sim.Path()));
    EXPECT_FALSE(comm.WriteData("x"));
    EXPECT_TRUE(DebugLogScope::Contains("failed to write to " + sim.Path()));
    // The path is gone: the re-open fails, the link keeps its transport, and
    // reads on the closed port fail at once instead of waiting.
    EXPECT_FALSE(comm.Reconnect());
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_FALSE(comm.ReadData(500, out, 4, nullptr));
    EXPECT_FALSE(comm.WriteData("x"));
    EXPECT_TRUE(comm.CloseDevice(false));
    EXPECT_FALSE(comm.IsOpen());
}

TEST(SerialTransport, OpenFailsForAMissingPortAndGoesOnWithoutModemLines)
{
    DebugLogScope scope(1);
    FakeOwner owner;
    PauselessClock clock;
    DeviceComm comm(&owner);
    comm.SetClock(&clock);
    DeviceInfo missing(DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE);
    missing.m_name = missing.m_address = "/dev/no-such-port";
    EXPECT_FALSE(comm.OpenDevice(missing));
    EXPECT_TRUE(DebugLogScope::Contains("failed to open /dev/no-such-port; GetLastError = No such file or directory"));
    EXPECT_FALSE(comm.IsOpen());

    // A pseudo-terminal has no DTR or RTS: logged, and the open succeeds.
    InstrumentSim sim;
    ASSERT_TRUE(sim.Start());
    DeviceInfo device(DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE);
    device.m_name = device.m_address = sim.Path();
    ASSERT_TRUE(comm.OpenDevice(device));
    EXPECT_TRUE(DebugLogScope::Contains("Connected to " + sim.Path()));
    EXPECT_TRUE(comm.CloseDevice(false));
    EXPECT_TRUE(DebugLogScope::Contains(sim.Path() + " closed"));
}

TEST_F(SerialLink, TracesEachChunkAtHighDebugLevels)
{
    DebugLogScope scope(5);
    Arrive("hi");
    std::string out;
    EXPECT_TRUE(comm.ReadData(500, out, 2, nullptr));
    std::string text = DebugLogScope::Text();
    EXPECT_NE(text.find("starting read from " + sim.Path()), std::string::npos);
    EXPECT_NE(text.find("had 0 (0), got 2 more"), std::string::npos);
    EXPECT_NE(text.find("now have 2 (2)"), std::string::npos);
    EXPECT_NE(text.find("Received (2 bytes):\n0x0000   68 69"), std::string::npos);
    EXPECT_NE(text.find("Total Received (2 bytes)"), std::string::npos);
}

TEST_F(SerialLink, ANewConnectionStartsWithoutWhatTheLastOneLeft)
{
    // A reply cut at its prompt, with a byte after it kept for the next
    // read, and more bytes on the line: all of it belongs to the connection
    // that is closed.
    Arrive("A\r\n>B");
    std::string out;
    EXPECT_TRUE(comm.ReadData(500, out, -1, "\r\n>"));
    EXPECT_EQ(out, "A");
    Arrive("late");
    ASSERT_TRUE(comm.CloseDevice(false));
    ASSERT_TRUE(comm.OpenDevice(device));
    EXPECT_TRUE(comm.ReadData(100, out, -1, nullptr));
    EXPECT_EQ(out, "");
}

TEST_F(SerialLink, CancelEndsAWaitingReadAndAWriteThatCannotGoOut)
{
    // The instrument neither answers nor reads: a 30 s read and a write into
    // a full line both end soon after the user's Cancel, and the write that
    // could not send everything is a failed write.
    sim.SetDeaf(true);
    const FakeOwner::CancelledCalls calls = owner.CancelReadAndWrite(comm, 1024 * 1024);
    EXPECT_FALSE(calls.read);
    EXPECT_LT(calls.readTook, std::chrono::milliseconds(1500));
    EXPECT_FALSE(calls.write);
    EXPECT_LT(calls.writeTook, std::chrono::milliseconds(1500));
}
