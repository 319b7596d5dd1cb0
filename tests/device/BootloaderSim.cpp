/*
 * Simulates an instrument's boot loader on a pseudo terminal for tests. A thread started by Start
 * reads what the client writes, queues it with a due time paced by the configured baud, and feeds
 * it byte by byte to an S-record boot strap parser until a termination record executes. After
 * that, bytes go to a flash-record parser that answers each 133-byte record and copies accepted
 * data into a flash map. Answers and messages wait in an outbox until due. The setters, getters
 * and the thread share state under m_mutex, and Stop ends the thread before the terminal is
 * closed.
 */
#include "BootloaderSim.h"

#include "PseudoTerminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The text queued for each boot strap complaint; Complain may queue it a second time.
const char* const BootloaderSim::COMPLAINT =
    "\r\nS-record loader: an illegal character was received in an S-record\r\n";

namespace
{
// Only uppercase hex digits count, so a lowercase digit gives -1 and makes TakeBootstrap complain.
int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the two characters at at and at + 1, so both must exist; for example "1F" gives 1*16 + 15
// = 31.
int hex_byte(const std::string& text, size_t at)
{
    return hex_digit(static_cast<unsigned char>(text[at])) * 16 + hex_digit(static_cast<unsigned char>(text[at + 1]));
}
}

// The shared flag makes all copies of the returned responder agree: the first record of the given
// block gets 0x15, and every later record, its resend included, gets 0x06.
BootloaderSim::Responder BootloaderSim::RefuseOnce(uint32_t block)
{
    auto refused = std::make_shared<std::atomic<bool>>(false);
    return [block, refused](const Record& record, int) {
        return record.block == block && !refused->exchange(true) ? 0x15 : 0x06;
    };
}

// Keeps the records below endBlock, then returns the tail from the last place where the block
// number dropped, that is, the last pass. For blocks 0,1,2,0,1,2,3 with endBlock 3, the kept list
// is 0,1,2,0,1,2, the drop is at index 3, and 0,1,2 is returned.
std::vector<BootloaderSim::Record> BootloaderSim::LastPass(const std::vector<Record>& records, uint32_t endBlock)
{
    std::vector<Record> image;
    for (const Record& record : records)
        if (record.block < endBlock)
            image.push_back(record);
    size_t start = 0;
    for (size_t i = 1; i < image.size(); ++i)
        if (image[i].block < image[i - 1].block)
            start = i;
    return std::vector<Record>(image.begin() + static_cast<std::ptrdiff_t>(start), image.end());
}

BootloaderSim::BootloaderSim() = default;

BootloaderSim::~BootloaderSim()
{
    Stop();
}

// Fails without starting a thread when the terminal cannot be opened; otherwise the thread runs
// until Stop or until lifetimeMs has passed.
bool BootloaderSim::Start(int lifetimeMs)
{
    m_path = PseudoTerminal::UniqueLinkPath("boot");
    m_master = PseudoTerminal::Open(m_path);
    if (m_master < 0)
        return false;

    auto end = Clock::now() + std::chrono::milliseconds(lifetimeMs);
    m_thread = std::thread([this, end] { Run(end); });
    return true;
}

void BootloaderSim::Stop()
{
    // Raising the flag first lets both Run's loop and WriteDueOutput's retry loop end, so the join
    // returns.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    PseudoTerminal::Close(m_master, m_path);
}

void BootloaderSim::SetQuietBootstrap(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quietBootstrap = on;
}

void BootloaderSim::SetExecuteDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_executeDelayMs = ms;
}

void BootloaderSim::SetSplitExecuting(int gapMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitGapMs = gapMs;
}

void BootloaderSim::SetSecondComplaint(int afterMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secondComplaintMs = afterMs;
}

void BootloaderSim::SetChatterAfterExecuting(int afterMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatterAfterMs = afterMs;
}

void BootloaderSim::SetBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baud = baud;
}

void BootloaderSim::SetResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void BootloaderSim::SetLateAnswer(int number, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateMs[number] = ms;
}

void BootloaderSim::SetEveryAnswerLate(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_everyLateMs = ms;
}

void BootloaderSim::SetLateness(Lateness lateness)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateness = std::move(lateness);
}

void BootloaderSim::SetHangUp(uint32_t block, int copy, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUpBlock = block;
    m_hangUpCopy = copy;
    m_hangUpMs = ms;
}

bool BootloaderSim::HungUp() const
{
    return m_hungUp;
}

void BootloaderSim::Say(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Emit(text, Clock::now());
}

std::string BootloaderSim::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::string BootloaderSim::Bootstrap() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bootstrap;
}

int BootloaderSim::Complaints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_complaints;
}

bool BootloaderSim::Executed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_executed;
}

size_t BootloaderSim::EarlyBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_early;
}

std::vector<BootloaderSim::Record> BootloaderSim::Records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

int BootloaderSim::BadRecords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bad;
}

// Stops at the first address never written, so the result can be shorter than size.
std::string BootloaderSim::Flash(uint32_t address, size_t size) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
    {
        auto it = m_flash.find(address + static_cast<uint32_t>(i));
        if (it == m_flash.end())
            break;
        bytes += static_cast<char>(it->second);
    }
    return bytes;
}

bool BootloaderSim::PoweredDown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_poweredDown;
}

// Checks every 5 ms until the loader has taken the power-down command or limitMs has passed.
bool BootloaderSim::WaitPoweredDown(int limitMs) const
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!PoweredDown())
    {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool BootloaderSim::WaitRecords(size_t count, int limitMs) const
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Records().size() < count)
    {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string BootloaderSim::Stray() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stray;
}

BootloaderSim::Clock::duration BootloaderSim::ByteTime(size_t count) const
{
    // Zero or a negative baud turns pacing off; at 9600 baud, 96 bytes take 10*96/9600 = 0.1 s.
    if (m_baud <= 0)
        return Clock::duration::zero();
    // A start bit, eight data bits and a stop bit per byte.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 * count / m_baud));
}

void BootloaderSim::Emit(const std::string& bytes, Clock::time_point at)
{
    // Called with the mutex held. Paced output leaves the line busy until
    // its last byte is through; the reader sees it then, all at once.
    const Clock::time_point start = std::max(at, m_lineOutFree);
    const Clock::time_point due = start + ByteTime(bytes.size());
    // Later output queues behind this one, so two emits at the same moment come out one after the
    // other.
    m_lineOutFree = due;
    m_outbox.push_back({due, bytes});
}

// Each complaint is counted once, even when m_secondComplaintMs queues a second copy that many
// milliseconds later.
void BootloaderSim::Complain(Clock::time_point now)
{
    ++m_complaints;
    Emit(COMPLAINT, now);
    if (m_secondComplaintMs > 0)
        Emit(COMPLAINT, now + std::chrono::milliseconds(m_secondComplaintMs));
}

// m_executed switches all later input to the flash parser even under a quiet boot strap, which
// sends nothing. Otherwise the Executing line goes out after the delay, split into two pieces with
// a gap when one is set.
void BootloaderSim::Execute(Clock::time_point now)
{
    m_executed = true;
    if (m_quietBootstrap)
        return;
    const auto at = now + std::chrono::milliseconds(m_executeDelayMs);
    if (m_splitGapMs > 0)
    {
        Emit("Execu", at);
        Emit("ting...\r\n", at + std::chrono::milliseconds(m_splitGapMs));
    }
    else
    {
        Emit("Executing...\r\n", at);
    }
    // Busy until its line is out: what comes meanwhile waits.
    m_busyUntil = m_lineOutFree;
    // Input that arrived before this moment is counted as early by TakeDueInput.
    m_executingUntil = m_busyUntil;
    if (m_chatterAfterMs > 0)
        Emit(COMPLAINT, m_busyUntil + std::chrono::milliseconds(m_chatterAfterMs));
}

// A record is 'S', one decimal type digit, then hex pairs, and the pair at characters 2 and 3
// gives how many pairs follow. Line ends between records are ignored; any other character outside
// a record is a complaint.
void BootloaderSim::TakeBootstrap(unsigned char c, Clock::time_point now)
{
    if (m_srecord.empty())
    {
        if (c == 'S')
            m_srecord.assign(1, 'S');
        else if (c != '\r' && c != '\n')
            Complain(now);
        return;
    }
    const bool typeOk = m_srecord.size() == 1 && c >= '0' && c <= '9';
    // Right after 'S' only a digit is accepted; after that any non-hex character drops the record.
    if (!typeOk && (m_srecord.size() == 1 || hex_digit(c) < 0))
    {
        m_srecord.clear();
        Complain(now);
        return;
    }
    m_srecord += static_cast<char>(c);
    if (m_srecord.size() < 4)
        return;
    const size_t count = static_cast<size_t>(hex_byte(m_srecord, 2));
    // For example "S113" announces 0x13 = 19 pairs, so the record is complete at 4 + 38 = 42
    // characters.
    if (m_srecord.size() < 4 + 2 * count)
        return;
    unsigned sum = 0;
    for (size_t at = 2; at < m_srecord.size(); at += 2)
        sum += static_cast<unsigned>(hex_byte(m_srecord, at));
    const std::string record = m_srecord;
    m_srecord.clear();
    // The count, address, data and checksum bytes must sum to 0xFF modulo 256, and a count below 3
    // is refused too.
    if ((sum & 0xFF) != 0xFF || count < 3)
    {
        Complain(now);
        return;
    }
    m_bootstrap += record;
    // An S7, S8 or S9 record starts the loaded code.
    if (record[1] == '7' || record[1] == '8' || record[1] == '9')
        Execute(now);
}

// Two bytes starting with 'B' form a command: 0xBE powers down, and any other pair is kept as
// stray. Otherwise 133 bytes make a record: 'W', three block bytes high first, 128 data bytes and
// a last byte that brings the sum of all 133 to zero modulo 256. After power-down every byte is
// stray.
void BootloaderSim::TakeFlash(unsigned char c, Clock::time_point at)
{
    if (m_poweredDown)
    {
        m_stray += static_cast<char>(c);
        return;
    }
    if (m_current.empty() && c == '\n')
        return;   // the line feed that follows the boot strap's reply
    m_current += static_cast<char>(c);
    if (m_current.size() == 2 && static_cast<unsigned char>(m_current[0]) == 'B')
    {
        if (static_cast<unsigned char>(m_current[1]) == 0xBE)
            m_poweredDown = true;
        else
            m_stray += m_current;
        m_current.clear();
        return;
    }
    if (m_current.size() < 133)
        return;

    Record record;
    unsigned sum = 0;
    for (unsigned char b : m_current)
        sum += b;
    record.framingOk = m_current[0] == 'W' && (sum & 0xFF) == 0;
    record.block = (static_cast<uint32_t>(static_cast<unsigned char>(m_current[1])) << 16) |
                   (static_cast<uint32_t>(static_cast<unsigned char>(m_current[2])) << 8) |
                   static_cast<uint32_t>(static_cast<unsigned char>(m_current[3]));
    record.data = m_current.substr(4, 128);
    m_current.clear();
    m_records.push_back(record);
    const int number = static_cast<int>(m_records.size()) - 1;

    // A badly framed record always gets 0x15 and is counted without asking the responder; a good
    // one gets the responder's answer for it and its index, or 0x06 when no responder is set.
    int answer = record.framingOk ? 0x06 : 0x15;
    if (!record.framingOk)
        ++m_bad;
    else if (m_responder)
        answer = m_responder(record, number);
    if (answer == 0x06)
    {
        // Only records answered 0x06 reach flash, at block * 128, and a resent block overwrites
        // its earlier data.
        for (size_t i = 0; i < 128; ++i)
            m_flash[record.block * 128 + static_cast<uint32_t>(i)] = static_cast<unsigned char>(record.data[i]);
    }
    m_records.back().answer = answer;
    const auto late = m_lateMs.find(number);
    // A delay set for this record's index wins over the one for every answer; a Lateness function
    // can only make it longer.
    int lateMs = late != m_lateMs.end() ? late->second : m_everyLateMs;
    if (m_lateness)
        lateMs = std::max(lateMs, m_lateness(record, number));
    // Every record counts toward its block's copies; on the chosen copy of the chosen block, the
    // hang-up is set m_hangUpMs after this record was taken.
    if (++m_copies[record.block] == m_hangUpCopy && record.block == m_hangUpBlock)
        m_hangUpAt = at + std::chrono::milliseconds(m_hangUpMs);
    if (lateMs > 0)
    {
        // A slow flash write: the answer, and everything after it, waits.
        at += std::chrono::milliseconds(lateMs);
        m_busyUntil = std::max(m_busyUntil, at);
    }
    // A negative answer from the responder sends nothing.
    if (answer >= 0)
        Emit(std::string(1, static_cast<char>(answer)), at);
}

void BootloaderSim::Take(unsigned char c, Clock::time_point at)
{
    if (m_executed)
        TakeFlash(c, at);
    else
        TakeBootstrap(c, at);
}

void BootloaderSim::Receive(Clock::time_point now, const char* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.append(bytes, count);
    // Paced input is taken only once its last byte would be through the line.
    const Clock::time_point due = std::max(now, m_lineInFree) + ByteTime(count);
    m_lineInFree = due;
    m_inbox.push_back({now, due, std::string(bytes, count)});
}

// Takes chunks in order while they are due and the loader is free. A byte that makes it busy, such
// as a termination record or a late answer, stops the loop and leaves the rest of its chunk at the
// front for a later call.
void BootloaderSim::TakeDueInput(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_inbox.empty() && m_inbox.front().due <= now && m_busyUntil <= now)
    {
        Chunk& chunk = m_inbox.front();
        size_t used = 0;
        while (used < chunk.bytes.size() && m_busyUntil <= now)
        {
            if (m_executed && chunk.arrived < m_executingUntil)
                ++m_early;
            // Taken when it was through the line (or the boot loader was
            // ready), however late this thread woke: its answer keeps the
            // line's pace.
            Take(static_cast<unsigned char>(chunk.bytes[used++]), std::max(chunk.due, m_busyUntil));
        }
        chunk.bytes.erase(0, used);
        if (chunk.bytes.empty())
            m_inbox.pop_front();
    }
}

void BootloaderSim::WriteDueOutput(Clock::time_point now)
{
    // The outbox is drained under the lock, but the write happens outside it, so setters and
    // getters are not held up while the terminal has no room.
    std::string out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One thing after another, as a serial line sends them.
        while (!m_outbox.empty() && m_outbox.front().due <= now)
        {
            out += m_outbox.front().bytes;
            m_outbox.pop_front();
        }
    }
    size_t done = 0;
    while (done < out.size() && !m_stop)
    {
        ssize_t written = write(m_master, out.data() + done, out.size() - done);
        if (written > 0)
            done += static_cast<size_t>(written);
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else
        {
            // On EAGAIN, EINTR or a zero write, waits up to 10 ms for room; any other error
            // abandons the rest of out.
            pollfd entry{m_master, POLLOUT, 0};
            poll(&entry, 1, 10);
        }
    }
}

bool BootloaderSim::HangUpDue(Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return now >= m_hangUpAt;
}

// Wakes at the earliest of the end, 5 ms from now, the hang-up, the next output and the next input
// that could be taken, which is never before the loader is free; never earlier than now.
BootloaderSim::Clock::time_point BootloaderSim::NextWake(Clock::time_point now, Clock::time_point end) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point wake = std::min({end, now + std::chrono::milliseconds(5), m_hangUpAt});
    if (!m_outbox.empty())
        wake = std::min(wake, m_outbox.front().due);
    if (!m_inbox.empty())
        wake = std::min(wake, std::max(m_inbox.front().due, m_busyUntil));
    return std::max(wake, now);
}

// Each pass checks for the end and the hang-up, takes due input, writes due output, then waits in
// ppoll for input or the next wake.
void BootloaderSim::Run(Clock::time_point end)
{
    char buffer[4096];
    for (;;)
    {
        Clock::time_point now = Clock::now();
        if (m_stop || now >= end)
            break;
        if (HangUpDue(now))
        {
            // The instrument is gone: its line and its port with it.
            PseudoTerminal::Close(m_master, m_path);
            m_hungUp = true;
            break;
        }
        TakeDueInput(now);
        WriteDueOutput(now);

        // A sleeper wakes late by a fraction of a millisecond or more: the
        // last stretch before something is due is waited out awake.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(NextWake(now, end) - now);
        wait = wait > std::chrono::milliseconds(1) ? wait - std::chrono::milliseconds(1)
                                                   : std::chrono::nanoseconds::zero();
        // Splits the wait into whole seconds and nanoseconds for ppoll.
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                         static_cast<long>(wait.count() % 1000000000)};
        pollfd entry{m_master, POLLIN, 0};
        int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0 && (entry.revents & POLLIN))
        {
            ssize_t count = read(m_master, buffer, sizeof buffer);
            if (count > 0)
                Receive(Clock::now(), buffer, static_cast<size_t>(count));
        }
        else if (ready > 0)
        {
            // No client has the port open (between a close and a re-open).
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}
