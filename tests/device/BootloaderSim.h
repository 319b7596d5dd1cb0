#pragma once

// A stand-in for the instrument in firmware-update mode, on a
// pseudo-terminal. The test opens Path() as a serial port.
//
// A thread on the master side plays the boot loader: it reads S-records
// (upper-case hexadecimal, checked by their count and checksum; line ends
// between records are skipped) and complains about any other character, as
// the real one does about the wake-up text "S0\n\n" of a connect. A
// termination record (S7, S8 or S9) has it execute the boot strap: it
// answers "Executing...\r\n" (unless told to stay quiet) and from then on
// takes 133-byte flash records: it checks each one's command byte and
// checksum, answers with what the responder says (ACK by default, NAK for a
// damaged record), keeps the accepted data by flash address, and notes the
// power-down command. Line feeds between records are skipped.
//
// It can be slow as the real one is: the execution of the boot strap takes
// a while (bytes that arrive meanwhile wait, and are counted as early), its
// line may come in two bursts, a complaint may come twice, and the line can
// be paced at a baud rate (10 bits a byte, both ways). One chosen record can
// be answered late, as a slow flash write is: nothing is taken meanwhile.
// The instrument can go away (its line dies) a while after a chosen record.
// The thread ends by itself when its lifetime runs out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
        int answer = -1;               // what the sim answered (-1: nothing)
    };

    // Called for every record received (in the sim's thread), with its
    // number among all records received so far (repeats counted). Returns
    // the answer byte, or -1 for none.
    using Responder = std::function<int(const Record& record, int number)>;
    // Called likewise: how many milliseconds late the record is answered
    // (0: at once).
    using Lateness = std::function<int(const Record& record, int number)>;

    // What the boot loader says about a character it cannot take.
    static const char* const COMPLAINT;

    // A responder that refuses the first copy of block with a NAK and
    // accepts everything else.
    static Responder RefuseOnce(uint32_t block);

    // Of the records received, those of blocks below endBlock, from where
    // the sender last began a pass over them (its block number went back).
    static std::vector<Record> LastPass(const std::vector<Record>& records, uint32_t endBlock);

    BootloaderSim();
    ~BootloaderSim();
    BootloaderSim(const BootloaderSim&) = delete;
    BootloaderSim& operator=(const BootloaderSim&) = delete;

    bool Start(int lifetimeMs = 30000);
    void Stop();
    std::string Path() const { return m_path; }

    // Set before the boot strap ends.
    void SetQuietBootstrap(bool on);          // no "Executing...\r\n"
    void SetExecuteDelay(int ms);             // the boot strap runs this long before its line
    void SetSplitExecuting(int gapMs);        // the line in two bursts, gapMs apart (0: one)
    void SetSecondComplaint(int afterMs);     // each complaint again, afterMs later (0: once)
    void SetChatterAfterExecuting(int afterMs);   // a complaint afterMs after its line (0: none)
    void SetBaud(int baud);                   // pace the line (0: as fast as it goes)
    void SetResponder(Responder responder);
    // The record received as number (repeats counted) is answered ms after
    // it was taken; until then the boot loader takes nothing. Each number
    // set keeps its own delay.
    void SetLateAnswer(int number, int ms);
    // Every record is answered ms after it was taken (unless a delay of its
    // own is set): an instrument too slow for any answer wait.
    void SetEveryAnswerLate(int ms);
    // Each record is answered as late as lateness says, or as a delay set
    // above says, whichever is later.
    void SetLateness(Lateness lateness);
    // The instrument goes away ms after it took the copy-th record (from 1)
    // of block: the line dies and its port is gone.
    void SetHangUp(uint32_t block, int copy, int ms);
    bool HungUp() const;
    // Sends text now, as left-over output of the instrument.
    void Say(const std::string& text);

    std::string Received() const;    // every byte that came, in order
    std::string Bootstrap() const;   // the S-records taken, as sent
    int Complaints() const;
    bool Executed() const;           // the boot strap's termination record came
    // Bytes that came while the boot strap was still being executed.
    size_t EarlyBytes() const;
    std::vector<Record> Records() const;   // every record, repeats too
    int BadRecords() const;
    // Accepted (ACKed) bytes by flash byte address.
    std::string Flash(uint32_t address, size_t size) const;
    bool PoweredDown() const;
    // Waits for the power-down command until limitMs passes; the sender may
    // return before this thread has read its last bytes.
    bool WaitPoweredDown(int limitMs) const;
    // Waits until at least count records have come.
    bool WaitRecords(size_t count, int limitMs) const;
    // Bytes after the power-down, or a power-down before any record: none expected.
    std::string Stray() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk
    {
        Clock::time_point arrived;   // when it came (it is taken at due)
        Clock::time_point due;       // when its last byte is through the line
        std::string bytes;
    };
    struct Output
    {
        Clock::time_point due;
        std::string bytes;
    };

    void Run(Clock::time_point end);
    void Receive(Clock::time_point now, const char* bytes, size_t count);
    void TakeDueInput(Clock::time_point now);
    void WriteDueOutput(Clock::time_point now);
    Clock::time_point NextWake(Clock::time_point now, Clock::time_point end) const;
    bool HangUpDue(Clock::time_point now) const;

    // With the mutex held.
    // at: when the byte is taken, which is when its answer starts.
    void Take(unsigned char c, Clock::time_point at);
    void TakeBootstrap(unsigned char c, Clock::time_point now);
    void TakeFlash(unsigned char c, Clock::time_point at);
    void Emit(const std::string& bytes, Clock::time_point at);
    void Complain(Clock::time_point now);
    void Execute(Clock::time_point now);
    Clock::duration ByteTime(size_t count) const;

    int m_master = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    bool m_quietBootstrap = false;
    int m_executeDelayMs = 0;
    int m_splitGapMs = 0;
    int m_chatterAfterMs = 0;
    int m_secondComplaintMs = 0;
    int m_baud = 0;
    Responder m_responder;

    std::deque<Chunk> m_inbox;
    std::deque<Output> m_outbox;
    Clock::time_point m_lineInFree{};
    Clock::time_point m_lineOutFree{};
    Clock::time_point m_busyUntil{};        // takes nothing until then
    Clock::time_point m_executingUntil{};   // executing the boot strap
    std::map<int, int> m_lateMs;   // by record number
    int m_everyLateMs = 0;
    Lateness m_lateness;
    uint32_t m_hangUpBlock = 0;
    int m_hangUpCopy = 0;   // 0: never
    int m_hangUpMs = 0;
    std::map<uint32_t, int> m_copies;   // records received, by block
    Clock::time_point m_hangUpAt = Clock::time_point::max();
    std::atomic<bool> m_hungUp{false};

    std::string m_received;
    std::string m_srecord;   // the S-record being received
    std::string m_bootstrap;
    int m_complaints = 0;
    bool m_executed = false;
    size_t m_early = 0;
    std::string m_current;   // the flash record being received
    std::vector<Record> m_records;
    int m_bad = 0;
    std::map<uint32_t, unsigned char> m_flash;
    bool m_poweredDown = false;
    std::string m_stray;
};
