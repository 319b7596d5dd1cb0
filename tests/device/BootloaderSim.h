#pragma once

// A stand-in for the instrument's boot loader on a pseudo-terminal, for the
// firmware sender. The test opens Path() as a serial port. A thread on the
// master side takes the boot strap text until the expected number of bytes
// has come, answers "Executing...\r\n" (unless told to stay quiet), then
// takes 133-byte flash records: it checks each one's command byte and
// checksum, answers with what the responder says (ACK by default, NAK for a
// damaged record), keeps the accepted data by flash address, and notes the
// power-down command. Line feeds between records are skipped. The thread
// ends by itself when its lifetime runs out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BootloaderSim
{
public:
    struct Record
    {
        uint32_t block = 0;            // flash address / 128
        std::string data;              // 128 bytes
        bool framingOk = false;        // 'W' and a checksum that sums to 0
    };

    // Called for every record received (in the sim's thread), with its
    // number among all records received so far (repeats counted). Returns
    // the answer byte, or -1 for none.
    using Responder = std::function<int(const Record& record, int number)>;

    BootloaderSim();
    ~BootloaderSim();
    BootloaderSim(const BootloaderSim&) = delete;
    BootloaderSim& operator=(const BootloaderSim&) = delete;

    // bootstrapBytes: how many boot-strap bytes come before the records.
    bool Start(size_t bootstrapBytes, int lifetimeMs = 30000);
    void Stop();
    std::string Path() const { return m_path; }

    void SetQuietBootstrap(bool on);   // no "Executing...\r\n"
    void SetResponder(Responder responder);

    std::string Bootstrap() const;
    std::vector<Record> Records() const;   // every record, repeats too
    int BadRecords() const;
    // Accepted (ACKed) bytes by flash byte address.
    std::string Flash(uint32_t address, size_t size) const;
    bool PoweredDown() const;
    // Waits for the power-down command until limitMs passes; the sender may
    // return before this thread has read its last bytes.
    bool WaitPoweredDown(int limitMs) const;
    // Bytes after the power-down, or a power-down before any record: none expected.
    std::string Stray() const;

private:
    using Clock = std::chrono::steady_clock;
    void Run(Clock::time_point end);
    void Take(unsigned char c, std::string& reply);

    int m_master = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    size_t m_bootstrapBytes = 0;
    bool m_quietBootstrap = false;
    Responder m_responder;
    std::string m_bootstrap;
    std::string m_current;   // the record being received
    std::vector<Record> m_records;
    int m_bad = 0;
    std::map<uint32_t, unsigned char> m_flash;
    bool m_poweredDown = false;
    std::string m_stray;
};
