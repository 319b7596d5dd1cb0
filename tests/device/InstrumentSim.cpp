/*
 * Simulates an instrument's serial console on a pseudo-terminal, with one thread that reads the
 * client's bytes and writes replies. Run polls the master side and collects bytes into lines.
 * HandleLine passes each line through several stages in turn: silence, chatter, boot loader,
 * login, hang-up, canned replies, memory reads, and finally the default prompt. Every reply is
 * appended to m_queue, and the same loop writes the queue out chunk by chunk, paced by
 * WriteMaster. The test thread changes settings through setters guarded by m_mutex, which the
 * console thread reads on each turn. Start must come before everything else, and Stop (or the
 * destructor) joins the thread before the master is closed.
 */
#include "InstrumentSim.h"

#include "PseudoTerminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// A paced line keeps its time to a few microseconds; a plain sleep may
// overshoot by most of a millisecond, so the last stretch is spun.
void WaitUntil(std::chrono::steady_clock::time_point target)
{
    const auto spin = std::chrono::milliseconds(1);
    auto now = std::chrono::steady_clock::now();
    // The thread sleeps until 1 ms before the target and yields through the rest; a target that is
    // already close or past gets no sleep at all.
    if (target - now > spin)
        std::this_thread::sleep_for(target - now - spin);
    while (std::chrono::steady_clock::now() < target)
        std::this_thread::yield();
}
}

InstrumentSim::InstrumentSim() = default;

InstrumentSim::~InstrumentSim()
{
    // Joining here means the thread, which captures this, never outlives the members it uses.
    Stop();
}

bool InstrumentSim::Start(int lifetimeMs)
{
    // The path must be chosen before OpenPty, which places the link to the slave there.
    m_path = PseudoTerminal::UniqueLinkPath("sim");
    if (!OpenPty())
        return false;
    // The thread leaves Run at this moment even if Stop is never called.
    auto end = Clock::now() + std::chrono::milliseconds(lifetimeMs);
    m_thread = std::thread([this, end] { Run(end); });
    return true;
}

bool InstrumentSim::OpenPty()
{
    // The third argument is the negation of m_cooked. Resetting m_clientOpen means a fresh
    // pseudo-terminal greets its first client again.
    m_master = PseudoTerminal::Open(m_path, &m_slavePath, !m_cooked);
    m_clientOpen = false;
    return m_master >= 0;
}

void InstrumentSim::Stop()
{
    // m_stop is atomic because Run and WriteMaster read it without the mutex.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The master is closed only after the join, so the thread never writes to a closed descriptor.
    PseudoTerminal::Close(m_master, m_path);
}

void InstrumentSim::SetEcho(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = on;
}

void InstrumentSim::SetSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
}

void InstrumentSim::SetDeaf(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deaf = on;
}

void InstrumentSim::SetBootLoader(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootLoader = on;
}

void InstrumentSim::SetReply(const std::string& line, const std::vector<Chunk>& chunks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[line] = chunks;
}

void InstrumentSim::Send(const std::vector<Chunk>& chunks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QueueLocked(chunks);
}

void InstrumentSim::Vanish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vanish = true;
    }
    // The path disappears at once; the thread sees m_vanish at the top of its next turn, leaves
    // the loop and closes the master.
    unlink(m_path.c_str());
    // The thread closes the master; wait for it so the caller sees the port gone.
    if (m_thread.joinable())
        m_thread.join();
}

void InstrumentSim::SetGreeting(const std::vector<Chunk>& chunks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_greeting = chunks;
}

void InstrumentSim::SetChatter(const std::string& text, int everyMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatter = text;
    m_chatterEveryMs = everyMs;
    // The first burst goes out on the thread's next turn, then every everyMs after that.
    m_nextChatter = Clock::now();
}

void InstrumentSim::SetLineRate(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baud = baud;
}

void InstrumentSim::StrayBytesAtMemoryRead(int count, const std::string& bytes, bool before)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strayAt = count;
    m_strayBytes = bytes;
    m_strayBefore = before;
}

void InstrumentSim::DelayMemoryRead(int count, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayAt = count;
    m_delayMs = delayMs;
}

void InstrumentSim::LateMemoryRead(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateAt = count;
    // Any reply held back from an earlier setting is dropped.
    m_lateReply.clear();
}

void InstrumentSim::SetLogin(bool required, const std::string& loginPrompt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loginRequired = required;
    m_loginPrompt = loginPrompt;
    // Changing the login setting also starts the login over.
    m_loginState = 0;
}

void InstrumentSim::ForgetLogin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loginState = 0;
}

// Bytes may cross page boundaries, and a new page is zero-filled first. For example, address 126
// with 4 bytes fills offsets 126 and 127 of page 0, then offsets 0 and 1 of page 1.
void InstrumentSim::SetMemory(uint64_t address, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        uint64_t at = address + i;
        std::string& page = m_pages[at / 128];
        if (page.empty())
            page.assign(128, '\0');
        page[at % 128] = bytes[i];
    }
}

void InstrumentSim::SetBlockRead(bool supported)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockRead = supported;
}

void InstrumentSim::CorruptChecksum(uint64_t page, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corrupt[page] = times;
}

void InstrumentSim::VanishAtMemoryRead(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vanishAt = count;
}

void InstrumentSim::RestartAtMemoryRead(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restartAt = count;
}

void InstrumentSim::HangUpAtCommand(const std::string& command, int count, int reopenAfterMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUpCommand = command;
    m_hangUpAt = count;
    m_hangUpSeen = 0;
    m_reopenAfterMs = reopenAfterMs;
}

std::vector<std::string> InstrumentSim::MemoryReads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memoryReads;
}

std::string InstrumentSim::Memory(uint64_t address, size_t size) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string bytes;
    // Pages never set contribute zero bytes, the same as PageBytes.
    for (uint64_t at = address; at < address + size; ++at)
    {
        auto found = m_pages.find(at / 128);
        bytes += found == m_pages.end() ? '\0' : found->second[at % 128];
    }
    return bytes;
}

bool InstrumentSim::HangsUpAt(const std::string& line)
{
    // Called with the mutex held.
    if (m_hangUpAt <= 0 || line.substr(0, line.find(' ')) != m_hangUpCommand)
        return false;
    // Only the count-th match triggers; later matches go past the count and never equal it again.
    if (++m_hangUpSeen != m_hangUpAt)
        return false;
    // The line itself goes unanswered, and the drop happens in HangUpOrReopen once the current
    // read is done.
    m_hangUpPending = true;
    return true;
}

// The result is false only when reopening fails, which ends Run.
bool InstrumentSim::HangUpOrReopen()
{
    // Called with the mutex held, between two turns of the console.
    if (m_hangUpPending)
    {
        m_hangUpPending = false;
        // Unsent output, a partial line and the login are dropped, so the next client meets a
        // fresh console.
        m_queue.clear();
        m_line.clear();
        m_loginState = 0;
        // A negative delay works like Vanish: the loop leaves at its next check of m_vanish.
        if (m_reopenAfterMs < 0)
        {
            m_vanish = true;
            unlink(m_path.c_str());
            return true;
        }
        PseudoTerminal::Close(m_master, m_path);
        m_reopenPending = true;
        m_reopenAt = Clock::now() + std::chrono::milliseconds(m_reopenAfterMs);
        return true;
    }
    // Until the reopen time comes, the console keeps running with no master open.
    if (!m_reopenPending || Clock::now() < m_reopenAt)
        return true;
    m_reopenPending = false;
    // The new pseudo-terminal's link goes at the same m_path.
    return OpenPty();
}

std::string InstrumentSim::PageBytes(uint64_t page) const
{
    auto found = m_pages.find(page);
    // A page never set reads as 128 zero bytes.
    return found == m_pages.end() ? std::string(128, '\0') : found->second;
}

bool InstrumentSim::HandleMemoryRead(const std::string& line)
{
    // Called with the mutex held. The replies have the console's layout:
    // the command echoed without its line feed, then the data.
    unsigned long long page = 0;
    unsigned long long address = 0;
    int count = 0;
    char extra = 0;
    // The trailing %c makes sscanf return 1 only when nothing follows the number: "rb 5" parses,
    // but "rb 5x" returns 2 and is rejected. Without block reads, "rb 5" falls through to the
    // unknown-command reply.
    bool isBlock = m_blockRead && std::sscanf(line.c_str(), "rb %llu%c", &page, &extra) == 1;
    bool isDump =
        !isBlock && std::sscanf(line.c_str(), "dump 0x%llx %d%c", &address, &count, &extra) == 2 && count == 16;
    // The bare probe gets a usage line and is not counted as a memory read.
    if (m_blockRead && line == "rb")
    {
        QueueLocked({{"usage: rb <page>\r\n>", 0}});
        return true;
    }
    if (!isBlock && !isDump)
        return false;

    // Reads are numbered from 1 by list size, and this one is counted before the vanish and
    // restart checks, so the read that triggers them is listed.
    m_memoryReads.push_back(line);
    if (m_vanishAt > 0 && static_cast<int>(m_memoryReads.size()) == m_vanishAt)
    {
        m_vanish = true;
        unlink(m_path.c_str());
        return true;
    }
    if (m_restartAt > 0 && static_cast<int>(m_memoryReads.size()) == m_restartAt)
    {
        // Run performs the restart after it finishes the bytes it has already read.
        m_restartPending = true;
        return true;
    }

    if (isBlock)
    {
        std::string data = PageBytes(page);
        unsigned sum = 0;
        for (char c : data)
            sum += static_cast<unsigned char>(c);
        // The check byte makes the 128 bytes plus the check sum to 0 modulo 256. For example, a
        // sum of 0x1234 has low byte 0x34, so the check is 0xCC; a low byte of 0 gives 0x100,
        // which truncates to 0.
        unsigned char check = static_cast<unsigned char>(0x100 - (sum & 0xFF));
        auto corrupt = m_corrupt.find(page);
        if (corrupt != m_corrupt.end() && corrupt->second > 0)
        {
            --corrupt->second;
            // Adding one breaks the sum, and each corrupted reply uses up one of the counted
            // times.
            check = static_cast<unsigned char>(check + 1);
        }
        QueueMemoryReply(line + data + std::string(1, static_cast<char>(check)) + ">");
        return true;
    }

    // L + 73 bytes for a command of L bytes: echo and CR LF (L + 1), 16
    // values of 3 characters, then an ASCII column padded up to the prompt.
    std::string data = PageBytes(address / 128).substr(address % 128, 16);
    data.resize(16, '\0');
    std::string reply = line + "\r\n";
    std::string ascii;
    for (char c : data)
    {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(c));
        reply += hex;
        // Bytes outside printable ASCII show as '.'; with a signed char, bytes of 128 and up are
        // negative and also show as '.'.
        ascii += (c >= 32 && c < 127) ? c : '.';
    }
    reply += "  " + ascii + "   \r\n>";
    QueueMemoryReply(reply);
    return true;
}

void InstrumentSim::QueueMemoryReply(const std::string& reply)
{
    // Called with the mutex held, for the memory read just counted.
    const int number = static_cast<int>(m_memoryReads.size());
    // A reply held back waits for the next memory read and skips delay and stray handling.
    if (m_lateAt == number)
    {
        m_lateReply = reply;
        return;
    }
    if (!m_lateReply.empty())
    {
        // The held reply goes out at once, and the current one follows the gap later; this read's
        // own delay and stray settings are not applied.
        QueueLocked({{m_lateReply, 0}, {reply, LATE_REPLY_GAP_MS}});
        m_lateReply.clear();
        return;
    }
    int delay = 0;
    if (m_delayAt == number)
    {
        // A negative delay drops the reply entirely, so the client never gets one.
        if (m_delayMs < 0)
            return;
        delay = m_delayMs;
    }
    // With "before", the stray bytes share a chunk with the reply; otherwise they go as their own
    // chunk 5 ms after it.
    if (m_strayAt == number && m_strayBefore)
        QueueLocked({{m_strayBytes + reply, delay}});
    else if (m_strayAt == number)
        QueueLocked({{reply, delay}, {m_strayBytes, 5}});
    else
        QueueLocked({{reply, delay}});
}

std::string InstrumentSim::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool InstrumentSim::WaitSent(int limitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The result is false on timeout. Run clears the queue and notifies when it ends, so waiters
    // also return once the thread is gone.
    return m_sentCondition.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_queue.empty(); });
}

void InstrumentSim::QueueLocked(const std::vector<Chunk>& chunks)
{
    // With an empty queue, the first chunk's delay counts from now instead of from an old write.
    if (m_queue.empty())
        m_lastSent = Clock::now();
    for (const auto& chunk : chunks)
        m_queue.push_back({chunk.delayMs, chunk.bytes});
}

void InstrumentSim::WriteMaster(const std::string& bytes)
{
    int baud;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        baud = m_baud;
    }
    // Paced output goes out in slices of a few bytes, each when the line
    // would have delivered the last of them: no byte comes earlier than on
    // a real line.
    const size_t slice = baud > 0 ? 8 : bytes.size();
    // One byte takes 10 bits of line time, or 1e10/baud ns; at 9600 baud that is about 1.04 ms, so
    // a slice of 8 bytes takes about 8.3 ms.
    const auto byteTime = std::chrono::nanoseconds(baud > 0 ? 10000000000LL / baud : 0);
    // Time the line spent idle cannot be used up later as a burst.
    if (baud > 0 && m_lineFreeAt < Clock::now())
        m_lineFreeAt = Clock::now();
    size_t done = 0;
    // Each write gives up after 2 seconds or on Stop, dropping whatever bytes remain.
    auto end = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && Clock::now() < end && !m_stop)
    {
        const size_t ask = std::min(slice, bytes.size() - done);
        if (baud > 0)
            WaitUntil(m_lineFreeAt + byteTime * static_cast<long long>(ask));
        ssize_t count = write(m_master, bytes.data() + done, ask);
        if (count > 0 && baud > 0)
            m_lineFreeAt += byteTime * count;
        if (count > 0)
        {
            done += static_cast<size_t>(count);
            continue;
        }
        // Any error other than EAGAIN or EINTR abandons the rest of the bytes.
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // The client's input buffer is full: let it read.
        pollfd entry{m_master, POLLOUT, 0};
        poll(&entry, 1, 10);
    }
}

void InstrumentSim::PaceInput(size_t count)
{
    int baud;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        baud = m_baud;
    }
    if (baud > 0)
        WaitUntil(Clock::now() + std::chrono::nanoseconds(10000000000LL / baud * static_cast<long long>(count)));
}

void InstrumentSim::NoteClient(bool open)
{
    // Called with the mutex held.
    if (open && !m_clientOpen && !m_greeting.empty())
        QueueLocked(m_greeting);
    m_clientOpen = open;
}

void InstrumentSim::HandleLine(const std::string& line)
{
    // Called with the mutex held.
    if (m_silent)
        return;
    // Chatter outranks every mode below it, including login and canned replies.
    if (!m_chatter.empty())
    {
        QueueLocked({{m_chatter, 5}});
        return;
    }
    if (m_bootLoader)
    {
        QueueLocked({{"\r\nS-record loader: an illegal character was received in an S-record\r\n", 5}});
        return;
    }
    // A wrong word at either step sends the client back to the login prompt.
    if (m_loginRequired && m_loginState < 2)
    {
        if (m_loginState == 0 && line == "quor")
        {
            m_loginState = 1;
            QueueLocked({{"\r\nPassword: ", 5}});
        }
        else if (m_loginState == 1 && line == "vexil")
        {
            m_loginState = 2;
            QueueLocked({{"\r\nWelcome\r\n>", 5}});
        }
        else
        {
            m_loginState = 0;
            QueueLocked({{"\r\n" + m_loginPrompt, 5}});
        }
        return;
    }
    // Hang-ups count only lines that arrive after login.
    if (HangsUpAt(line))
        return;
    // A canned reply comes before memory reads, so SetReply can override a line such as "rb 3".
    auto reply = m_replies.find(line);
    if (reply != m_replies.end())
    {
        QueueLocked(reply->second);
        return;
    }
    if (HandleMemoryRead(line))
        return;
    // An empty line gets just the prompt; any other line is echoed with '?' and then the prompt.
    QueueLocked({{line.empty() ? "\r\n>" : line + "?\r\n>", 5}});
}

void InstrumentSim::Run(Clock::time_point end)
{
    char buffer[4096];
    while (!m_stop && Clock::now() < end)
    {
        bool deaf;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_vanish)
                break;
            deaf = m_deaf;
        }
        // When deaf, the poll asks for no input, so the client's writes pile up unread; only a
        // hang-up wakes the poll.
        pollfd entry{m_master, static_cast<short>(deaf ? 0 : POLLIN), 0};
        int ready = poll(&entry, 1, 5);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // POLLHUP means no client holds the slave open; a timeout with no events counts as
            // open.
            NoteClient(ready == 0 || !(entry.revents & POLLHUP));
            if (m_chatterEveryMs > 0 && !m_chatter.empty() && Clock::now() >= m_nextChatter)
            {
                m_nextChatter = Clock::now() + std::chrono::milliseconds(m_chatterEveryMs);
                QueueLocked({{m_chatter, 0}});
            }
        }
        if (ready > 0 && (entry.revents & POLLIN))
        {
            ssize_t count = read(m_master, buffer, sizeof buffer);
            // Input is paced before any byte is handled, so the replies wait for the line time.
            if (count > 0)
                PaceInput(static_cast<size_t>(count));
            if (count > 0)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (ssize_t i = 0; i < count; ++i)
                {
                    char c = buffer[i];
                    m_received += c;
                    if (m_echo && !m_silent)
                        QueueLocked({{c == '\n' ? std::string("\r\n") : std::string(1, c), 0}});
                    // Lines end at LF and CR is dropped, so "x\r\n" and "x\n" give the same line.
                    if (c == '\n')
                    {
                        std::string line = m_line;
                        m_line.clear();
                        HandleLine(line);
                    }
                    else if (c != '\r')
                    {
                        m_line += c;
                    }
                }
            }
        }
        else if (ready > 0)
        {
            // No client has the port open (hang-up on the master side).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_restartPending)
            {
                // The fresh console is in place before the old line drops,
                // so a client that re-opens at once finds it.
                m_restartPending = false;
                // The old descriptor is kept aside because OpenPty replaces m_master.
                const int old = m_master;
                m_queue.clear();
                m_line.clear();
                m_loginState = 0;
                const bool opened = OpenPty();
                close(old);
                if (!opened)
                    break;
            }
            // This runs after the restart check, on the same turn.
            if (!HangUpOrReopen())
                break;
        }

        // Every chunk whose delay has run out since the previous write goes out on this turn.
        for (;;)
        {
            std::string bytes;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty() ||
                    Clock::now() < m_lastSent + std::chrono::milliseconds(m_queue.front().delayMs))
                    break;
                bytes = m_queue.front().bytes;
            }
            // The mutex is released while writing, so the setters do not wait on slow paced
            // output.
            WriteMaster(bytes);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_queue.empty())
                m_queue.erase(m_queue.begin());
            // The next chunk's delay counts from the end of this write.
            m_lastSent = Clock::now();
            if (m_queue.empty())
                m_sentCondition.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The master is closed here only for a vanish; otherwise Stop closes it.
    if (m_vanish && m_master >= 0)
    {
        close(m_master);
        m_master = -1;
    }
    // Clearing and notifying lets WaitSent return once the thread has ended.
    m_queue.clear();
    m_sentCondition.notify_all();
}
