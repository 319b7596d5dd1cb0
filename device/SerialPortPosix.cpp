/*
 * Wraps a POSIX terminal device as a serial port. Open takes a non-blocking, exclusive descriptor,
 * SetLineSettings makes the line raw at one of six supported rates, and Read and Write loop over
 * poll with deadlines and an optional stop test. Failures store errno in m_lastError for
 * LastErrorText, and a vanished peer is told apart as Hangup. ListPorts scans a device folder for
 * known port names and drops ttyS slots without hardware. It returns them sorted, with extra paths
 * from the mutex-guarded, process-wide scan options appended.
 */
#include "SerialPortPosix.h"

#include "DeviceClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Guards the shared scan options: ListPorts copies them under this lock and SetScanOptions
// replaces them, so a scan never reads a half-written set.
std::mutex scan_mutex;
SerialScanOptions& scan_options()
{
    static SerialScanOptions options;
    return options;
}

// Only these six rates are supported; any other rate, such as 4800, gives B0, which
// SetLineSettings turns into EINVAL.
speed_t baud_constant(int baud)
{
    switch (baud)
    {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

// The inverse mapping; a speed outside the six, B0 included, reads back as 0.
int baud_value(speed_t speed)
{
    switch (speed)
    {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

// The port kinds the scan looks at, in the order they are listed: UARTs,
// USB serial adapters, USB modems (CDC ACM), and Bluetooth serial ports
// that the system has bound (rfcomm).
const char* const port_stems[] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};

std::string read_link_name(const std::string& path)
{
    // One byte is kept back for the terminator that readlink does not write; a failure or an empty
    // target gives an empty name.
    char target[512];
    ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
    if (size <= 0)
        return std::string();
    target[size] = '\0';
    // Only the last path component is returned; for example, a target ending in "/drivers/abc"
    // gives "abc".
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

bool path_exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
}

SerialPortPosix::~SerialPortPosix()
{
    Close();
}

SerialStatus SerialPortPosix::Fail(int error)
{
    m_lastError = error;
    return SerialStatus::Failed;
}

SerialStatus SerialPortPosix::Open(const std::string& path)
{
    // A second Open on an open port fails with EBUSY and keeps the existing descriptor.
    if (IsOpen())
        return Fail(EBUSY);
    // Non-blocking, so that no call can wait on carrier detect or a full
    // buffer; every wait goes through poll with a limit.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    if (!isatty(fd))
    {
        // errno is saved before close can change it; if isatty left it at zero, ENOTTY is
        // reported.
        int error = errno;
        ::close(fd);
        return Fail(error ? error : ENOTTY);
    }
    // No sharing: other programs cannot open the port while it is ours.
    ioctl(fd, TIOCEXCL);
    m_fd = fd;
    m_lastError = 0;
    // The caller sets the line raw (SetLineSettings) before it waits for
    // anything, so the kernel never echoes or edits what the device sends.
    DiscardInput();
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::DiscardInput()
{
    if (!IsOpen())
        return SerialStatus::NotOpen;
    if (tcflush(m_fd, TCIFLUSH) != 0)
        return Fail(errno);
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::Close()
{
    // Closing a closed port is not an error, so the destructor may call it after an explicit
    // Close.
    if (!IsOpen())
        return SerialStatus::Ok;
    // The exclusive flag belongs to the terminal, not to this descriptor;
    // clear it so the next open (ours, after a reconnect) is not refused.
    ioctl(m_fd, TIOCNXCL);
    // An interrupted close is not reported and the descriptor is forgotten; any other failure
    // keeps m_fd, so the port still counts as open.
    if (::close(m_fd) != 0 && errno != EINTR)
        return Fail(errno);
    m_fd = -1;
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::GetLineSettings(SerialLineSettings& settings)
{
    if (!IsOpen())
        return SerialStatus::NotOpen;
    termios tio;
    if (tcgetattr(m_fd, &tio) != 0)
        return Fail(errno);
    settings.baud = baud_value(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE)
    {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
    }
    settings.parity = (tio.c_cflag & PARENB) != 0;
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    settings.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    // Either direction of XON/XOFF counts as software flow.
    settings.softwareFlow = (tio.c_iflag & (IXON | IXOFF)) != 0;
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::SetLineSettings(const SerialLineSettings& settings)
{
    if (!IsOpen())
        return SerialStatus::NotOpen;
    speed_t speed = baud_constant(settings.baud);
    // The rate is checked before the terminal is touched, so an unsupported rate leaves the
    // settings as they were.
    if (speed == B0)
        return Fail(EINVAL);
    termios tio;
    if (tcgetattr(m_fd, &tio) != 0)
        return Fail(errno);
    // Raw mode first, then the frame bits are cleared and rebuilt, so nothing of the previous
    // frame survives; PARODD stays clear, so parity, when on, is even.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (settings.dataBits)
    {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    // Any size but 5, 6 or 7 becomes 8 bits; below, any stop count but 2 becomes 1.
    default: tio.c_cflag |= CS8; break;
    }
    if (settings.parity)
        tio.c_cflag |= PARENB;
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (settings.hardwareFlow)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.softwareFlow)
        tio.c_iflag |= IXON | IXOFF;
    // Reads are timed by poll, never by the terminal driver.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Input and output speeds are set alike, and TCSANOW applies the change at once.
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return Fail(errno);
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::SetDtr(bool on)
{
    if (!IsOpen())
        return SerialStatus::NotOpen;
    int bits = TIOCM_DTR;
    // TIOCMBIS raises the line and TIOCMBIC drops it, touching only the DTR bit.
    if (ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return Fail(errno);
    return SerialStatus::Ok;
}

SerialStatus SerialPortPosix::SetRts(bool on)
{
    if (!IsOpen())
        return SerialStatus::NotOpen;
    int bits = TIOCM_RTS;
    if (ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return Fail(errno);
    return SerialStatus::Ok;
}

// Fills the buffer until size bytes arrive, the total time runs out, or, once a byte has come, the
// line stays quiet for intervalMs (a negative interval turns that off). A time-out returns Ok with
// got below size, so callers must look at got: with totalMs 1000 and intervalMs 50, bytes at 200
// ms and nothing after return Ok at about 250 ms.
SerialStatus SerialPortPosix::Read(void* buffer, size_t size, int totalMs, int intervalMs, size_t& got,
                                   const SerialStopTest& stop)
{
    got = 0;
    if (!IsOpen())
        return SerialStatus::NotOpen;
    if (size == 0)
        return SerialStatus::Ok;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(totalMs, 0));
    auto* bytes = static_cast<unsigned char*>(buffer);
    auto lastByte = Clock::now();
    for (;;)
    {
        auto end = deadline;
        if (got > 0 && intervalMs >= 0)
            end = std::min(end, lastByte + std::chrono::milliseconds(intervalMs));
        const int wait = DeviceClock::Standard().MillisecondsUntil(end);
        if (stop && stop())
            return SerialStatus::Stopped;
        pollfd entry{m_fd, POLLIN, 0};
        // With a stop test, the wait is cut into STOP_POLL_MS slices so that a stop is seen within
        // one slice.
        int ready = poll(&entry, 1, stop ? std::min(wait, DeviceClock::STOP_POLL_MS) : wait);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (ready == 0)
        {
            if (DeviceClock::Standard().MillisecondsUntil(end) > 0)
                continue;   // a slice of the wait, to look at stop
            return SerialStatus::Ok;   // quiet line: the interval or the total ran out
        }
        // Reads at most the space left, so got never exceeds size.
        ssize_t count = ::read(m_fd, bytes + got, size - got);
        if (count > 0)
        {
            got += static_cast<size_t>(count);
            lastByte = Clock::now();
            if (got == size)
                return SerialStatus::Ok;
            continue;
        }
        // An EAGAIN after poll reported the port readable, or a signal, is retried.
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A readable port that gives no byte, or EIO, means the other end is
        // gone; report it instead of spinning until the time-out.
        m_lastError = count < 0 ? errno : EIO;
        return (count == 0 || errno == EIO || errno == ENXIO || errno == ENODEV) ? SerialStatus::Hangup
                                                                                : SerialStatus::Failed;
    }
}

// Writes all size bytes unless the deadline, a stop, an error or a hang-up ends it early; written
// then tells how much went out. There is no interval, and only totalMs limits the waits.
SerialStatus SerialPortPosix::Write(const void* data, size_t size, int totalMs, size_t& written,
                                    const SerialStopTest& stop)
{
    written = 0;
    if (!IsOpen())
        return SerialStatus::NotOpen;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(totalMs, 0));
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (written < size)
    {
        ssize_t count = ::write(m_fd, bytes + written, size - written);
        if (count > 0)
        {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN)
        {
            m_lastError = errno;
            return (errno == EIO || errno == ENXIO || errno == ENODEV) ? SerialStatus::Hangup : SerialStatus::Failed;
        }
        int wait = DeviceClock::Standard().MillisecondsUntil(deadline);
        if (wait == 0)
            return SerialStatus::Timeout;
        if (stop && stop())
            return SerialStatus::Stopped;
        pollfd entry{m_fd, POLLOUT, 0};
        // Only a poll error other than EINTR is acted on; otherwise the loop tries to write again.
        if (poll(&entry, 1, stop ? std::min(wait, DeviceClock::STOP_POLL_MS) : wait) < 0 && errno != EINTR)
            return Fail(errno);
    }
    return SerialStatus::Ok;
}

std::string SerialPortPosix::LastErrorText() const
{
    // Error 0 gives no text, so the number itself is returned, for example "0".
    const char* text = m_lastError ? std::strerror(m_lastError) : nullptr;
    if (text && *text)
        return text;
    return std::to_string(m_lastError);
}

std::vector<SerialPortEntry> SerialPortPosix::ListPorts(std::vector<std::string>* badNames)
{
    // A copy taken under the lock, so the folder scan runs without holding it.
    SerialScanOptions options = GetScanOptions();
    struct Found
    {
        size_t stem;
        unsigned long number;
        SerialPortEntry entry;
    };
    std::vector<Found> found;
    if (DIR* dir = opendir(options.devFolder.c_str()))
    {
        while (dirent* item = readdir(dir))
        {
            std::string name = item->d_name;
            // The longest stem that matches, so "ttyUSB0" is not read as "ttyS".
            size_t stem = 0, stemLength = 0;
            for (size_t i = 0; i < sizeof port_stems / sizeof port_stems[0]; ++i)
            {
                size_t length = std::strlen(port_stems[i]);
                if (name.compare(0, length, port_stems[i]) == 0 && length > stemLength)
                {
                    stem = i;
                    stemLength = length;
                }
            }
            if (stemLength == 0)
                continue;
            std::string rest = name.substr(stemLength);
            // Up to nine digits only, so std::stoul below cannot overflow; other names are handed
            // back through badNames when it is given.
            if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
            {
                // "ttyS" alone or "ttySAC0" and the like: not ours to probe.
                if (badNames)
                    badNames->push_back(name);
                continue;
            }
            std::string sysfs = options.sysfsFolder + "/" + name;
            std::string driver = read_link_name(sysfs + "/device/driver");
            // Only ttyS entries are checked, and only when their sysfs entry exists; without one,
            // the port is kept.
            if (stem == 0 && path_exists(sysfs))
            {
                // The kernel makes ttyS entries for every legacy UART slot;
                // those without hardware hang on the platform bus or on nothing.
                std::string subsystem = read_link_name(sysfs + "/device/subsystem");
                if (subsystem.empty() || subsystem == "platform")
                    continue;
            }
            found.push_back({stem, std::stoul(rest), {options.devFolder + "/" + name, driver}});
        }
        closedir(dir);
    }
    // Sorted by stem order, then numerically, for example ttyS1, ttyS2, ttyS10, then ttyUSB0,
    // whatever the directory order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.stem != b.stem ? a.stem < b.stem : a.number < b.number;
    });
    std::vector<SerialPortEntry> ports;
    for (auto& item : found)
        ports.push_back(item.entry);
    // Extra paths come last, in their given order, unchecked and with "extra" as their driver.
    for (const auto& path : options.extraPaths)
        ports.push_back({path, "extra"});
    return ports;
}

// Replaces the process-wide options under the lock; later scans see them, while a running scan
// keeps its copy.
void SerialPortPosix::SetScanOptions(const SerialScanOptions& options)
{
    std::lock_guard<std::mutex> lock(scan_mutex);
    scan_options() = options;
}

SerialScanOptions SerialPortPosix::GetScanOptions()
{
    std::lock_guard<std::mutex> lock(scan_mutex);
    return scan_options();
}
