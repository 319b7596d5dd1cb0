/*
 * Tests SerialPortPosix against fake device and sysfs folders and against real pseudo-terminals.
 * The listing test builds files and subsystem links in scratch folders, points the scan at them
 * through SetScanOptions and restores the defaults right after, so later tests are unaffected. The
 * other tests open the slave of an UnreadPty, whose master is never read. They check line
 * settings, calls on a closed port, a write that fills the line, and the hangup seen when the
 * master closes.
 */
#include "ScratchFolder.h"
#include "SerialPortPosix.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Creates or truncates the file and writes one newline; the temporary stream closes at the end of
// the statement.
void Touch(const std::string& path)
{
    std::ofstream(path).put('\n');
}

// A pseudo-terminal whose master side nobody reads.
struct UnreadPty
{
    // On any failure path stays empty, which each test asserts before opening; since nothing reads
    // the master, bytes written to the slave pile up in the kernel buffer.
    UnreadPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            path = ptsname(master);
    }
    // Closing the master hangs up the slave; ReadOfAHungUpPortFails relies on this by resetting
    // its pointer.
    ~UnreadPty()
    {
        if (master >= 0)
            close(master);
    }
    int master = -1;
    std::string path;
};
}

TEST(SerialPortPosix, ListsTheInstrumentPortKindsInOrder)
{
    const ScratchFolder devFolder("fake-dev");
    const ScratchFolder sysfsFolder("fake-sysfs");
    const std::string& dev = devFolder.path;
    const std::string& sysfs = sysfsFolder.path;
    // Names without a number (ttyS, ttyACM, rfcomm) or with a non-digit suffix (ttyUSBx) are
    // expected among the rejected names; console and tty5 appear neither in the list nor there.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyS1", "ttyS2", "ttyS3", "ttyACM0", "ttyS", "ttyUSBx",
                             "console", "tty5", "ttyACM", "rfcomm1", "rfcomm0", "rfcomm"})
        Touch(dev + "/" + name);
    // ttyS2 is a real UART; ttyS3 a placeholder on the platform bus; ttyS1
    // has no sysfs entry (kept: nothing says it is a placeholder).
    for (const char* path : {"/ttyS2", "/ttyS2/device", "/ttyS3", "/ttyS3/device"})
        mkdir((sysfs + path).c_str(), 0700);
    // The two UARTs differ only in their link targets, and the expected list keeps ttyS2 and drops
    // ttyS3.
    ASSERT_EQ(symlink("../../../bus/pnp", (sysfs + "/ttyS2/device/subsystem").c_str()), 0);
    ASSERT_EQ(symlink("../../../bus/platform", (sysfs + "/ttyS3/device/subsystem").c_str()), 0);

    SerialScanOptions options;
    options.devFolder = dev;
    options.sysfsFolder = sysfs;
    options.extraPaths = {"/dev/pts/77"};
    SerialPortPosix::SetScanOptions(options);
    std::vector<std::string> bad;
    std::vector<SerialPortEntry> ports = SerialPortPosix::ListPorts(&bad);
    // Reset at once, before any assertion can return early, so the fake folders never stay as scan
    // options for later tests.
    SerialPortPosix::SetScanOptions(SerialScanOptions());

    std::vector<std::string> paths;
    for (const auto& port : ports)
        paths.push_back(port.path);
    // Kinds come in the order ttyS, ttyUSB, ttyACM, rfcomm, with numbers compared as numbers
    // (ttyUSB2 before ttyUSB10); the extra path comes last although /dev/pts/77 is not created.
    EXPECT_EQ(paths, (std::vector<std::string>{dev + "/ttyS1", dev + "/ttyS2", dev + "/ttyUSB2", dev + "/ttyUSB10",
                                               dev + "/ttyACM0", dev + "/rfcomm0", dev + "/rfcomm1", "/dev/pts/77"}));
    // Sorted because the order of the rejected names is not part of the check.
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, (std::vector<std::string>{"rfcomm", "ttyACM", "ttyS", "ttyUSBx"}));
}

TEST(SerialPortPosix, LineSettingsMakeTheLineRaw)
{
    UnreadPty pty;
    ASSERT_FALSE(pty.path.empty());
    SerialPortPosix port;
    ASSERT_EQ(port.Open(pty.path), SerialStatus::Ok);
    EXPECT_EQ(port.Open(pty.path), SerialStatus::Failed);   // already open
    SerialLineSettings wanted;
    ASSERT_EQ(port.SetLineSettings(wanted), SerialStatus::Ok);
    SerialLineSettings got;
    // Zeroed so that the later checks for 115200 and 8 show GetLineSettings filled them in.
    got.baud = 0;
    got.dataBits = 0;
    ASSERT_EQ(port.GetLineSettings(got), SerialStatus::Ok);
    EXPECT_EQ(got.baud, 115200);
    EXPECT_EQ(got.dataBits, 8);
    EXPECT_FALSE(got.parity);
    EXPECT_EQ(got.stopBits, 1);
    EXPECT_FALSE(got.hardwareFlow);
    EXPECT_FALSE(got.softwareFlow);

    // No echo, no line editing, no translation of the bytes.
    int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0)   // refused when the exclusive flag holds for this user
    {
        termios tio;
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        close(fd);
    }
    EXPECT_EQ(port.Close(), SerialStatus::Ok);
    // A second Close on a closed port also returns Ok.
    EXPECT_EQ(port.Close(), SerialStatus::Ok);
}

TEST(SerialPortPosix, CallsOnAClosedPortSayNotOpen)
{
    SerialPortPosix port;
    char buffer[4];
    size_t count = 99;
    SerialLineSettings settings;
    // count starts at 99 to show that Read sets it to zero even when it fails.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 10, 10, count), SerialStatus::NotOpen);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.Write("x", 1, 10, count), SerialStatus::NotOpen);
    EXPECT_EQ(port.GetLineSettings(settings), SerialStatus::NotOpen);
    EXPECT_EQ(port.SetDtr(true), SerialStatus::NotOpen);
    EXPECT_EQ(port.Open(TestEnv::Home()), SerialStatus::Failed);   // a folder is no terminal
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortPosix, AWriteThatCannotFinishStopsAtItsTimeOut)
{
    UnreadPty pty;
    ASSERT_FALSE(pty.path.empty());
    SerialPortPosix port;
    ASSERT_EQ(port.Open(pty.path), SerialStatus::Ok);
    ASSERT_EQ(port.SetLineSettings(SerialLineSettings()), SerialStatus::Ok);
    // 4 MiB is far more than a pty buffers while nobody reads the master, so the write must stop
    // partway after 100 ms, with a partial count.
    std::string data(4 * 1024 * 1024, 'x');
    size_t written = 0;
    EXPECT_EQ(port.Write(data.data(), data.size(), 100, written), SerialStatus::Timeout);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
}

TEST(SerialPortPosix, ReadOfAHungUpPortFails)
{
    auto pty = std::make_unique<UnreadPty>();
    ASSERT_FALSE(pty->path.empty());
    SerialPortPosix port;
    ASSERT_EQ(port.Open(pty->path), SerialStatus::Ok);
    pty.reset();   // the far end goes away
    char buffer[8];
    size_t got = 0;
    // The closed master is reported as Hangup, not Timeout, with zero bytes and an error text.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 2000, 50, got), SerialStatus::Hangup);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(port.LastErrorText().empty());
}
