#pragma once

// The program's only contact with the operating system's serial ports: a
// terminal device opened as a file descriptor and set up with termios, and
// the list of ports under /dev. Every call returns a status; calls that wait
// take their limits in milliseconds and never block beyond them.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class SerialStatus
{
    Ok,
    NotOpen,     // the call needs an open port
    Failed,      // the system refused; LastError() tells why
    Timeout,     // a write did not finish in time (what went out is counted)
    Hangup,      // the port went away (cable pulled, far end of a pseudo-terminal closed)
    Stopped      // the caller's stop test said to give up (what moved is counted)
};

// Asked at least every DeviceClock::STOP_POLL_MS while a call waits; true
// ends the wait.
using SerialStopTest = std::function<bool()>;

// What the instrument's line needs. The rest of the terminal settings are
// made raw (no echo, no line editing, no character translation).
struct SerialLineSettings
{
    int baud = 115200;
    int dataBits = 8;
    bool parity = false;
    int stopBits = 1;
    bool hardwareFlow = false;
    bool softwareFlow = false;
};

// One port the scan may probe.
struct SerialPortEntry
{
    std::string path;         // what Open takes, e.g. "/dev/ttyUSB0"
    std::string description;  // the kernel driver when known, for the log
};

// Where the port list comes from. Tests point devFolder at a folder of their
// own and add the slave side of a pseudo-terminal as an extra path.
struct SerialScanOptions
{
    std::string devFolder = "/dev";
    std::string sysfsFolder = "/sys/class/tty";
    std::vector<std::string> extraPaths;
};

class SerialPortPosix
{
public:
    SerialPortPosix() = default;
    ~SerialPortPosix();
    SerialPortPosix(const SerialPortPosix&) = delete;
    SerialPortPosix& operator=(const SerialPortPosix&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // Opens for reading and writing, as the only user of the port; input
    // that waited from before the open is discarded. The line keeps the
    // system's settings until SetLineSettings makes it raw: call that before
    // waiting for anything, since a cooked line echoes what the device says
    // back to it and turns line ends around.
    SerialStatus Open(const std::string& path);
    SerialStatus Close();

    SerialStatus GetLineSettings(SerialLineSettings& settings);
    SerialStatus SetLineSettings(const SerialLineSettings& settings);

    // Modem control lines; pseudo-terminals have none and fail here.
    SerialStatus SetDtr(bool on);
    SerialStatus SetRts(bool on);

    // Reads up to size bytes. Returns after size bytes, after intervalMs
    // without a byte once one has come, or after totalMs in all; got counts
    // what arrived (0 on a quiet line with status Ok). stop, when given, is
    // asked while the call waits; when it holds the call ends with Stopped.
    SerialStatus Read(void* buffer, size_t size, int totalMs, int intervalMs, size_t& got,
                      const SerialStopTest& stop = SerialStopTest());

    // Writes all bytes unless totalMs passes first (Timeout) or stop holds
    // (Stopped); written counts what went out.
    SerialStatus Write(const void* data, size_t size, int totalMs, size_t& written,
                       const SerialStopTest& stop = SerialStopTest());

    // Discards what the system holds of input not read yet.
    SerialStatus DiscardInput();

    // The errno of the last failure, and its text ("%d" when there is none).
    int LastError() const { return m_lastError; }
    std::string LastErrorText() const;

    // The ports under the scan folder whose names are ttyS, ttyUSB, ttyACM or
    // rfcomm followed by a number (legacy ttyS placeholders without hardware
    // are left out), sorted by kind and number, then the extra paths. Names
    // with one of those stems but no number go to badNames.
    static std::vector<SerialPortEntry> ListPorts(std::vector<std::string>* badNames = nullptr);

    static void SetScanOptions(const SerialScanOptions& options);
    static SerialScanOptions GetScanOptions();

private:
    SerialStatus Fail(int error);

    int m_fd = -1;
    int m_lastError = 0;
};
