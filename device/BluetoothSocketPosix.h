#pragma once

// The program's only contact with the operating system's Bluetooth support:
// an RFCOMM stream socket through the kernel's socket interface (no Bluetooth
// library needed), whether the kernel offers Bluetooth and a radio at all,
// and the devices that the system remembers (paired earlier). Every call
// returns a status; receives wait at most the time-out that was set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class BluetoothStatus
{
    Ok,
    NotOpen,   // the call needs an open socket
    Failed,    // the system refused; LastError() tells why
    Timeout,   // nothing arrived within the receive time-out; a connect or send that did not finish in time
    Closed,    // the far end closed the stream
    Stopped    // the caller's stop test said to give up
};

// Asked at least every DeviceClock::STOP_POLL_MS while a connect or send
// waits; true ends the wait.
using BluetoothStopTest = std::function<bool()>;

// A Bluetooth device address. bytes[0] is the least significant byte, as the
// kernel keeps it; the usual text form "AA:BB:CC:DD:EE:FF" starts with bytes[5].
struct BluetoothAddress
{
    std::array<uint8_t, 6> bytes{};

    uint64_t ToUint64() const;
    bool operator==(const BluetoothAddress& other) const { return bytes == other.bytes; }
};

// Six pairs of hex digits separated by ':' (upper or lower case); false for
// anything else.
bool ParseBluetoothAddress(const std::string& text, BluetoothAddress& address);
// "AA:BB:CC:DD:EE:FF", upper case.
std::string FormatBluetoothAddress(const BluetoothAddress& address);

// A device the system remembers.
struct RememberedBluetoothDevice
{
    BluetoothAddress address;
    std::string name;   // empty when the system has none
};

// Where the layer looks, and how it makes its sockets. Tests point the
// folders at their own and hand out one end of a socket pair in place of an
// RFCOMM socket; the defaults are the real system.
struct BluetoothOptions
{
    std::string radioFolder = "/sys/class/bluetooth";       // one entry "hciN" per radio
    std::string rememberedFolder = "/var/lib/bluetooth";    // <radio address>/<device address>/info
    // Makes a stream socket and returns it, or -1 with errno set.
    std::function<int()> makeSocket;
    // Starts connecting fd (non-blocking) to the address and channel: true
    // when connected at once; false with errno EINPROGRESS while the connect
    // goes on (the socket turns writable when it ends); false with another
    // errno when it failed.
    std::function<bool(int fd, const BluetoothAddress& address, int channel)> connectSocket;
};

class BluetoothSocketPosix
{
public:
    // The serial-port service of the instrument listens on this channel.
    static constexpr int SERIAL_PORT_CHANNEL = 1;

    BluetoothSocketPosix() = default;
    ~BluetoothSocketPosix();
    BluetoothSocketPosix(const BluetoothSocketPosix&) = delete;
    BluetoothSocketPosix& operator=(const BluetoothSocketPosix&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Makes the socket and connects it, waiting at most timeoutMs and
    // asking stop meanwhile; on failure nothing stays open.
    BluetoothStatus Connect(const BluetoothAddress& address, int channel, int timeoutMs,
                            const BluetoothStopTest& stop = BluetoothStopTest());
    BluetoothStatus Close();

    // A time-out below 1 ms is taken as 1 ms (0 would mean waiting forever).
    BluetoothStatus SetReceiveTimeout(int timeoutMs);
    // Receives up to size bytes, waiting at most the receive time-out.
    BluetoothStatus Receive(void* buffer, size_t size, size_t& got);
    // How many bytes wait to be received.
    BluetoothStatus BytesWaiting(size_t& count);
    // Sends every byte, waiting at most timeoutMs in all for the system to
    // take them and asking stop meanwhile; sent counts what went.
    BluetoothStatus Send(const void* data, size_t size, int timeoutMs, size_t& sent,
                         const BluetoothStopTest& stop = BluetoothStopTest());

    int LastError() const { return m_lastError; }
    std::string LastErrorText() const;

    // Whether the kernel makes RFCOMM sockets; error gets errno when not.
    static bool IsSupported(int& error);
    // The number of Bluetooth radios the system has. error, when given, gets
    // the system's text when the radios' folder cannot be read.
    static int CountRadios(std::string* error = nullptr);
    // The remembered devices of every radio, sorted by address, without
    // repeats. Empty when the store cannot be read; error, when given, then
    // gets the system's text.
    static std::vector<RememberedBluetoothDevice> ListRemembered(std::string* error = nullptr);

    static void SetOptions(const BluetoothOptions& options);
    static BluetoothOptions GetOptions();

private:
    BluetoothStatus Fail(int error);

    int m_fd = -1;
    int m_lastError = 0;
};
