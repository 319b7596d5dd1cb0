/*
 * Wraps one RFCOMM stream socket and the system's Bluetooth store behind calls that return a
 * BluetoothStatus and keep the errno of the last failure in m_lastError. Connect connects the
 * socket non-blocking while wait_writable watches the deadline and the stop test, reads the
 * outcome from SO_ERROR, then turns the socket blocking so that Receive can rely on the
 * SO_RCVTIMEO set by SetReceiveTimeout. Send uses non-blocking sends and waits for room the same
 * way. One mutex-guarded BluetoothOptions value, handed out as a copy, decides how sockets are
 * made and connected and which folders the static listings read.
 */
#include "BluetoothSocketPosix.h"

#include "DeviceClock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
// The kernel's Bluetooth socket interface, as its ABI defines it; the
// program needs no Bluetooth library headers for these few values.
constexpr int AF_BLUETOOTH_ABI = 31;
constexpr int BTPROTO_RFCOMM_ABI = 3;

// Field order and types follow the kernel's RFCOMM address. Connect zeroes the whole struct before
// filling it, so any padding goes out as zero.
struct sockaddr_rc_abi
{
    sa_family_t rc_family;
    uint8_t rc_bdaddr[6];   // least significant byte first
    uint8_t rc_channel;
};

using Clock = std::chrono::steady_clock;

// Guards the one options() value. Every read takes a copy under the lock, so a hook in the options
// runs without the lock held.
std::mutex options_mutex;

bool set_blocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK changes; the other status flags are written back as they were.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// Waits until fd is writable, the deadline passes (Timeout) or stop holds
// (Stopped), looking at stop at least every DeviceClock::STOP_POLL_MS.
BluetoothStatus wait_writable(int fd, Clock::time_point deadline, const BluetoothStopTest& stop)
{
    for (;;)
    {
        if (stop && stop())
            return BluetoothStatus::Stopped;
        const int left = DeviceClock::Standard().MillisecondsUntil(deadline);
        pollfd entry{fd, POLLOUT, 0};
        // Each poll waits at most STOP_POLL_MS, so the stop test is asked again between waits.
        const int ready = poll(&entry, 1, std::min(left, DeviceClock::STOP_POLL_MS));
        if (ready > 0)
            return BluetoothStatus::Ok;
        if (ready < 0 && errno != EINTR)
            return BluetoothStatus::Failed;
        // When the time left is 0, the poll still runs once without waiting, so a socket that
        // turns writable right at the deadline still counts as Ok. On Failed, callers read errno
        // from the poll straight away.
        if (left == 0)
            return BluetoothStatus::Timeout;
    }
}

BluetoothOptions& options()
{
    // A function-local static, built on first use and reached only with options_mutex held.
    static BluetoothOptions value;
    return value;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower gets an unsigned char value, so bytes above 127 never reach it as negative numbers.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The names in folder; error, when given, gets the system's text when the
// folder cannot be read.
std::vector<std::string> folder_entries(const std::string& folder, std::string* error = nullptr)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
    {
        if (error)
            *error = std::strerror(errno);
        return names;
    }
    // The list includes "." and "..", which the callers' name tests skip. An unreadable folder
    // gives an empty list.
    while (dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

// The "Name=" line of the [General] group of a remembered device's info file.
std::string device_name(const std::string& infoPath)
{
    std::ifstream in(infoPath);
    std::string line;
    bool general = false;
    while (std::getline(in, line))
    {
        // A line ending in CR LF loses its CR, so a Name= value carries none.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each group header switches general on or off, so a Name= line in any other group is
        // ignored. The first match in [General] wins, and a missing or unreadable file gives an
        // empty name.
        if (!line.empty() && line[0] == '[')
            general = line == "[General]";
        else if (general && line.compare(0, 5, "Name=") == 0)
            return line.substr(5);
    }
    return std::string();
}
}

uint64_t BluetoothAddress::ToUint64() const
{
    uint64_t value = 0;
    // bytes[5] ends up most significant, so AA:BB:CC:DD:EE:FF becomes 0xAABBCCDDEEFF and ordering
    // by this value matches ordering by the text form.
    for (int i = 5; i >= 0; --i)
        value = (value << 8) | bytes[static_cast<size_t>(i)];
    return value;
}

bool ParseBluetoothAddress(const std::string& text, BluetoothAddress& address)
{
    // 17 characters are six pairs of digits plus five colons.
    if (text.size() != 17)
        return false;
    BluetoothAddress parsed;
    for (size_t i = 0; i < 6; ++i)
    {
        // Pair i starts at i·3 and its colon follows at i·3 + 2; the last pair has no colon.
        size_t at = i * 3;
        int high = hex_value(text[at]);
        int low = hex_value(text[at + 1]);
        if (high < 0 || low < 0 || (i < 5 && text[at + 2] != ':'))
            return false;
        // The first pair of the text is the most significant byte, so it goes to bytes[5].
        parsed.bytes[5 - i] = static_cast<uint8_t>(high * 16 + low);
    }
    // The address is written only after all six pairs parse, so a failed parse leaves it as it
    // was.
    address = parsed;
    return true;
}

std::string FormatBluetoothAddress(const BluetoothAddress& address)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Writes bytes[5] first, the reverse of the parse, so a formatted address parses back to the
    // same bytes.
    for (int i = 5; i >= 0; --i)
    {
        uint8_t byte = address.bytes[static_cast<size_t>(i)];
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        if (i > 0)
            text += ':';
    }
    return text;
}

void BluetoothSocketPosix::SetOptions(const BluetoothOptions& value)
{
    std::lock_guard<std::mutex> lock(options_mutex);
    options() = value;
}

BluetoothOptions BluetoothSocketPosix::GetOptions()
{
    std::lock_guard<std::mutex> lock(options_mutex);
    return options();
}

BluetoothSocketPosix::~BluetoothSocketPosix()
{
    Close();
}

BluetoothStatus BluetoothSocketPosix::Fail(int error)
{
    m_lastError = error;
    return BluetoothStatus::Failed;
}

std::string BluetoothSocketPosix::LastErrorText() const
{
    const char* text = m_lastError ? std::strerror(m_lastError) : nullptr;
    // An error of 0, or a system text that is empty, is shown as its number, for example "0".
    return text && *text ? std::string(text) : std::to_string(m_lastError);
}

bool BluetoothSocketPosix::IsSupported(int& error)
{
    BluetoothOptions opts = GetOptions();
    // The socket is made only to learn whether making one works, and is closed at once; makeSocket
    // replaces the real call when set.
    int fd = opts.makeSocket ? opts.makeSocket()
                             : socket(AF_BLUETOOTH_ABI, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM_ABI);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    close(fd);
    error = 0;
    return true;
}

int BluetoothSocketPosix::CountRadios(std::string* error)
{
    int count = 0;
    // Counts names made of "hci" followed by one or more digits only: "hci0" and "hci12" count,
    // while "hci" and "hci0a" do not. An unreadable folder counts 0.
    for (const std::string& name : folder_entries(GetOptions().radioFolder, error))
        if (name.size() > 3 && name.compare(0, 3, "hci") == 0 &&
            std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            ++count;
    return count;
}

std::vector<RememberedBluetoothDevice> BluetoothSocketPosix::ListRemembered(std::string* error)
{
    const std::string root = GetOptions().rememberedFolder;
    std::vector<RememberedBluetoothDevice> devices;
    BluetoothAddress address;
    for (const std::string& radio : folder_entries(root, error))
    {
        // Only top-level names that read as addresses are taken as radios; anything else in the
        // store is skipped. A radio folder that cannot be read adds no devices and reports no
        // error.
        if (!ParseBluetoothAddress(radio, address))
            continue;
        const std::string radioFolder = root + "/" + radio;
        for (const std::string& entry : folder_entries(radioFolder))
        {
            if (!ParseBluetoothAddress(entry, address))
                continue;
            devices.push_back({address, device_name(radioFolder + "/" + entry + "/info")});
        }
    }
    // Sorting puts equal addresses next to each other, which std::unique below needs. Of two equal
    // entries, the one kept may carry either radio's name.
    std::sort(devices.begin(), devices.end(),
              [](const RememberedBluetoothDevice& a, const RememberedBluetoothDevice& b) {
                  return a.address.ToUint64() < b.address.ToUint64();
              });
    // A device paired with two radios appears once.
    devices.erase(std::unique(devices.begin(), devices.end(),
                              [](const RememberedBluetoothDevice& a, const RememberedBluetoothDevice& b) {
                                  return a.address == b.address;
                              }),
                  devices.end());
    return devices;
}

BluetoothStatus BluetoothSocketPosix::Connect(const BluetoothAddress& address, int channel, int timeoutMs,
                                              const BluetoothStopTest& stop)
{
    // A second Connect drops the earlier stream first, so one object never holds two descriptors.
    if (IsOpen())
        Close();
    // The deadline is taken before the socket is made, so timeoutMs bounds the whole connect. A
    // negative time-out counts as 0.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    BluetoothOptions opts = GetOptions();
    int fd = opts.makeSocket ? opts.makeSocket()
                             : socket(AF_BLUETOOTH_ABI, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM_ABI);
    if (fd < 0)
        return Fail(errno);

    // Non-blocking while it connects, so that the wait has a limit and the
    // user's cancel is seen; blocking again afterwards, for the receive
    // time-out to work.
    bool connected = false;
    // status starts as Failed for every path that never waits; a connect that succeeds at once
    // never reads it.
    BluetoothStatus status = BluetoothStatus::Failed;
    int error = 0;
    if (!set_blocking(fd, false))
    {
        error = errno;
    }
    else
    {
        if (opts.connectSocket)
        {
            connected = opts.connectSocket(fd, address, channel);
        }
        else
        {
            sockaddr_rc_abi target;
            std::memset(&target, 0, sizeof target);
            target.rc_family = AF_BLUETOOTH_ABI;
            std::memcpy(target.rc_bdaddr, address.bytes.data(), 6);
            target.rc_channel = static_cast<uint8_t>(channel);
            connected = connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
        }
        error = connected ? 0 : errno;
        // EINTR is treated like EINPROGRESS: an interrupted connect goes on in the background, and
        // the socket turns writable when it ends.
        if (!connected && (error == EINPROGRESS || error == EINTR))
        {
            status = wait_writable(fd, deadline, stop);
            // Timeout and Stopped are recorded as ETIMEDOUT and ECANCELED, while a failed poll
            // leaves its own errno.
            error = status == BluetoothStatus::Timeout ? ETIMEDOUT : status == BluetoothStatus::Stopped ? ECANCELED : errno;
            if (status == BluetoothStatus::Ok)
            {
                socklen_t size = sizeof error;
                // Writable only means the connect has ended; SO_ERROR gives its result, which is 0
                // when it worked.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
                connected = error == 0;
                if (!connected)
                    status = BluetoothStatus::Failed;
            }
        }
        // The socket must block again, or recv would answer EAGAIN at once instead of waiting out
        // the SO_RCVTIMEO time.
        if (connected && !set_blocking(fd, true))
        {
            connected = false;
            error = errno;
            status = BluetoothStatus::Failed;
        }
    }
    if (!connected)
    {
        close(fd);
        m_lastError = error;
        // A wait that ended Ok but whose connect failed is reported as Failed, while Timeout and
        // Stopped pass through. Every failure path closes the socket, so m_fd stays -1.
        return status == BluetoothStatus::Ok ? BluetoothStatus::Failed : status;
    }
    m_fd = fd;
    return BluetoothStatus::Ok;
}

BluetoothStatus BluetoothSocketPosix::Close()
{
    if (!IsOpen())
        return BluetoothStatus::Ok;
    int fd = m_fd;
    // m_fd is cleared before close, so a failing close is never followed by a second close of the
    // same number.
    m_fd = -1;
    // After close() the descriptor is gone whatever it reports (EINTR included).
    if (close(fd) != 0)
        return Fail(errno);
    return BluetoothStatus::Ok;
}

BluetoothStatus BluetoothSocketPosix::SetReceiveTimeout(int timeoutMs)
{
    if (!IsOpen())
        return BluetoothStatus::NotOpen;
    // For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
    int ms = std::max(timeoutMs, 1);
    timeval limit;
    limit.tv_sec = ms / 1000;
    limit.tv_usec = (ms % 1000) * 1000;
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return Fail(errno);
    return BluetoothStatus::Ok;
}

BluetoothStatus BluetoothSocketPosix::Receive(void* buffer, size_t size, size_t& got)
{
    got = 0;
    if (!IsOpen())
        return BluetoothStatus::NotOpen;
    ssize_t n;
    do
        n = recv(m_fd, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0)
    {
        got = static_cast<size_t>(n);
        return BluetoothStatus::Ok;
    }
    if (n == 0)
        return BluetoothStatus::Closed;
    // With SO_RCVTIMEO set, a wait that runs out ends in EAGAIN or EWOULDBLOCK. It is reported as
    // Timeout, and its errno is still kept in m_lastError.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
    {
        m_lastError = errno;
        return BluetoothStatus::Timeout;
    }
    return Fail(errno);
}

BluetoothStatus BluetoothSocketPosix::BytesWaiting(size_t& count)
{
    count = 0;
    if (!IsOpen())
        return BluetoothStatus::NotOpen;
    int waiting = 0;
    if (ioctl(m_fd, FIONREAD, &waiting) != 0)
        return Fail(errno);
    // A negative count from the system reads as 0.
    count = waiting > 0 ? static_cast<size_t>(waiting) : 0;
    return BluetoothStatus::Ok;
}

BluetoothStatus BluetoothSocketPosix::Send(const void* data, size_t size, int timeoutMs, size_t& sent,
                                           const BluetoothStopTest& stop)
{
    sent = 0;
    if (!IsOpen())
        return BluetoothStatus::NotOpen;
    // One deadline covers the whole send, however many partial sends it takes.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const char* bytes = static_cast<const char*>(data);
    while (sent < size)
    {
        // MSG_NOSIGNAL: a stream the far end dropped fails the send instead
        // of ending the process. MSG_DONTWAIT: a full buffer is waited for
        // below, with a limit.
        ssize_t n = send(m_fd, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(errno);
        // Reached on EAGAIN or EWOULDBLOCK and also when send returns 0; it waits for room before
        // trying again.
        const BluetoothStatus status = wait_writable(m_fd, deadline, stop);
        if (status == BluetoothStatus::Failed)
            return Fail(errno);
        if (status != BluetoothStatus::Ok)
        {
            m_lastError = status == BluetoothStatus::Timeout ? ETIMEDOUT : ECANCELED;
            // On Timeout or Stopped, sent keeps the count of bytes that went out before the wait
            // ended.
            return status;
        }
    }
    return BluetoothStatus::Ok;
}
