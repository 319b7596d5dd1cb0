#include "BootloaderSim.h"

#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

BootloaderSim::BootloaderSim() = default;

BootloaderSim::~BootloaderSim()
{
    Stop();
}

bool BootloaderSim::Start(size_t bootstrapBytes, int lifetimeMs)
{
    m_bootstrapBytes = bootstrapBytes;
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

void BootloaderSim::SetResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

std::string BootloaderSim::Bootstrap() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bootstrap;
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

std::string BootloaderSim::Stray() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stray;
}

void BootloaderSim::Take(unsigned char c, std::string& reply)
{
    // Called with the mutex held.
    if (m_poweredDown)
    {
        m_stray += static_cast<char>(c);
        return;
    }
    if (m_bootstrap.size() < m_bootstrapBytes)
    {
        m_bootstrap += static_cast<char>(c);
        if (m_bootstrap.size() == m_bootstrapBytes && !m_quietBootstrap)
            reply += "Executing...\r\n";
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

    int answer = record.framingOk ? 0x06 : 0x15;
    if (!record.framingOk)
        ++m_bad;
    else if (m_responder)
        answer = m_responder(record, number);
    if (answer == 0x06)
    {
        for (size_t i = 0; i < 128; ++i)
            m_flash[record.block * 128 + static_cast<uint32_t>(i)] = static_cast<unsigned char>(record.data[i]);
    }
    if (answer >= 0)
        reply += static_cast<char>(answer);
}

void BootloaderSim::Run(Clock::time_point end)
{
    unsigned char buffer[4096];
    while (!m_stop && Clock::now() < end)
    {
        pollfd entry{m_master, POLLIN, 0};
        int ready = poll(&entry, 1, 5);
        if (ready > 0 && (entry.revents & POLLIN))
        {
            ssize_t count = read(m_master, buffer, sizeof buffer);
            std::string reply;
            if (count > 0)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (ssize_t i = 0; i < count; ++i)
                    Take(buffer[i], reply);
            }
            size_t done = 0;
            while (done < reply.size() && !m_stop)
            {
                ssize_t written = write(m_master, reply.data() + done, reply.size() - done);
                if (written > 0)
                    done += static_cast<size_t>(written);
                else if (written < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                else
                {
                    pollfd out{m_master, POLLOUT, 0};
                    poll(&out, 1, 10);
                }
            }
        }
        else if (ready > 0)
        {
            // No client has the port open (between a close and a re-open).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}
