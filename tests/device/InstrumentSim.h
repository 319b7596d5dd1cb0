#pragma once

// A stand-in for the instrument's console on a pseudo-terminal. The test opens
// Path() as a serial port; a thread answers on the master side: optional echo,
// the command prompt "\r\n>" after each line, canned replies (sent in timed
// chunks), a silent mode, a boot-loader mode, and a vanishing act that closes
// the pseudo-terminal so the port goes away. The thread ends by itself when
// its lifetime runs out, so a failing test cannot leave it behind.
//
// Faults a real line shows: a port left in the kernel's cooked settings, a
// greeting the moment the port opens, stray bytes around a chosen reply, a
// reply that comes late or never, a device that talks but never prompts; and
// output paced at a serial line's rate.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class InstrumentSim
{
public:
    struct Chunk
    {
        std::string bytes;
        int delayMs = 0;   // pause before these bytes are sent
    };

    InstrumentSim();
    ~InstrumentSim();
    InstrumentSim(const InstrumentSim&) = delete;
    InstrumentSim& operator=(const InstrumentSim&) = delete;

    // Makes the pseudo-terminal and starts the console thread.
    bool Start(int lifetimeMs = 30000);
    // Before Start: the line keeps the kernel's cooked defaults (echo, line
    // editing, CR/LF translation) until the client sets it up.
    void SetCookedLine(bool on) { m_cooked = on; }
    void Stop();

    // The path a serial port opens: a link to the slave side in the temporary
    // folder. It goes away with the instrument, so a pseudo-terminal number
    // that another process takes over afterwards is never reached through it.
    std::string Path() const { return m_path; }

    void SetEcho(bool on);
    void SetSilent(bool on);       // reads everything, answers nothing
    void SetDeaf(bool on);         // reads nothing: what is sent to it piles up until the line is full
    void SetBootLoader(bool on);   // answers every line with the S-record complaint
    // The reply to one command line (without its line feed), in place of the prompt.
    void SetReply(const std::string& line, const std::vector<Chunk>& chunks);
    // Sends bytes now, unasked.
    void Send(const std::vector<Chunk>& chunks);
    void Send(const std::string& bytes) { Send(std::vector<Chunk>{{bytes, 0}}); }
    // Closes the pseudo-terminal: the port's reads fail and its path is gone.
    void Vanish();
    // Sent each time a client opens the port, as a console greets a new line.
    void SetGreeting(const std::vector<Chunk>& chunks);
    // A device that talks but never prompts: `text` every everyMs, and every
    // line it receives answered with `text` too.
    void SetChatter(const std::string& text, int everyMs);
    // Output paced as a serial line of `baud` with 10 bits a byte (8N1), and
    // each received byte taken as having spent that long on the wire; 0 (the
    // default): as fast as the pseudo-terminal goes.
    void SetLineRate(int baud);

    // The console's login: while required and not yet given, every line is
    // answered with loginPrompt; "quor" then gets "Password: ", "vexil" the
    // command prompt. Opening the port again asks for the login again only
    // after ForgetLogin.
    void SetLogin(bool required, const std::string& loginPrompt = "Login: ");
    void ForgetLogin();

    // Memory behind "rb <page>" (128-byte pages, raw bytes with a check byte)
    // and "dump 0x<address> 16" (16 bytes as hexadecimal text). Bytes never
    // set read as 0.
    void SetMemory(uint64_t address, const std::string& bytes);
    // Without block reads "rb" lines are unknown commands ("rb?").
    void SetBlockRead(bool supported);
    // The next `times` block replies for `page` carry a wrong check byte.
    void CorruptChecksum(uint64_t page, int times);
    // The instrument vanishes (as Vanish) on receiving its memory read
    // number `count` (1 for the first), without answering it; 0 never.
    void VanishAtMemoryRead(int count);
    // The reply to memory read number `count` comes with extra bytes: right
    // before it, or as a burst of their own a moment after it (before the
    // next reply).
    void StrayBytesAtMemoryRead(int count, const std::string& bytes, bool before);
    // The reply to memory read number `count` comes delayMs late; -1: never.
    void DelayMemoryRead(int count, int delayMs);
    // The reply to memory read number `count` is held back until the next
    // memory read has arrived: it then goes out at once, and that read's own
    // reply follows LATE_REPLY_GAP_MS after it, as a console that answers in
    // order does, when the client has long gone on to its next command.
    void LateMemoryRead(int count);
    static constexpr int LATE_REPLY_GAP_MS = 100;
    // The line drops on receiving memory read number `count` (unanswered):
    // the port's reads fail, and the same path then leads to a fresh
    // console that asks for the login again, as after a power cycle.
    void RestartAtMemoryRead(int count);
    // The line drops on receiving the count-th command line (1 for the
    // first) whose first word is `command` ("rb" counts the probe "rb" and
    // every "rb <page>"), unanswered: the port's reads fail and its path is
    // gone. reopenAfterMs later the same path leads to a fresh console that
    // asks for the login again, as a USB adapter or a Bluetooth serial port
    // comes back; reopenAfterMs < 0: it never comes back. count 0: never.
    void HangUpAtCommand(const std::string& command, int count, int reopenAfterMs);
    // The memory commands answered so far ("rb <page>" and "dump" lines).
    std::vector<std::string> MemoryReads() const;
    // The bytes of memory from address on, as the console would give them.
    std::string Memory(uint64_t address, size_t size) const;

    // Everything the console has received so far.
    std::string Received() const;
    // Waits until the queued bytes have been written (or limitMs passes).
    bool WaitSent(int limitMs = 2000);

private:
    using Clock = std::chrono::steady_clock;
    // Each chunk's pause counts from the moment the one before it went out,
    // so a busy machine cannot merge two chunks that a test keeps apart.
    struct Pending
    {
        int delayMs;
        std::string bytes;
    };

    void Run(Clock::time_point end);
    void HandleLine(const std::string& line);
    void QueueLocked(const std::vector<Chunk>& chunks);
    void WriteMaster(const std::string& bytes);
    bool OpenPty();
    bool HandleMemoryRead(const std::string& line);
    bool HangsUpAt(const std::string& line);
    bool HangUpOrReopen();
    void QueueMemoryReply(const std::string& reply);
    std::string PageBytes(uint64_t page) const;
    void NoteClient(bool open);
    void PaceInput(size_t count);

    int m_master = -1;
    std::string m_path;
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_sentCondition;
    bool m_echo = false;
    bool m_silent = false;
    bool m_deaf = false;
    bool m_bootLoader = false;
    bool m_vanish = false;
    std::map<std::string, std::vector<Chunk>> m_replies;
    std::vector<Pending> m_queue;
    Clock::time_point m_lastSent;
    std::string m_received;
    std::string m_line;

    bool m_loginRequired = false;
    int m_loginState = 0;   // 0 wants the login name, 1 the password, 2 logged in
    std::string m_loginPrompt = "Login: ";
    bool m_blockRead = true;
    std::map<uint64_t, std::string> m_pages;   // 128 bytes each
    std::map<uint64_t, int> m_corrupt;
    int m_vanishAt = 0;
    int m_restartAt = 0;
    bool m_restartPending = false;
    std::string m_hangUpCommand;
    int m_hangUpAt = 0;
    int m_hangUpSeen = 0;
    int m_reopenAfterMs = 0;
    bool m_hangUpPending = false;
    bool m_reopenPending = false;
    Clock::time_point m_reopenAt;
    std::vector<std::string> m_memoryReads;

    bool m_cooked = false;
    bool m_clientOpen = false;
    std::vector<Chunk> m_greeting;
    std::string m_chatter;
    int m_chatterEveryMs = 0;
    Clock::time_point m_nextChatter;
    int m_baud = 0;
    Clock::time_point m_lineFreeAt;
    int m_strayAt = 0;
    std::string m_strayBytes;
    bool m_strayBefore = false;
    int m_delayAt = 0;
    int m_delayMs = 0;
    int m_lateAt = 0;
    std::string m_lateReply;
};
