#pragma once

// A tiny HTTP server for the tests: one thread with a listening socket on
// 127.0.0.1 (a free port), answering every request with one fixed reply.
// The reply can be scripted in pieces, some repeated or paused after, to
// play a slow or endless server; such a reply is streamed, never built whole.
// It stops when destroyed, and by itself after a while if a test forgets it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer
{
public:
    // A piece of the reply: its bytes sent `times` times over, each time
    // followed by the pause; with `reset`, the server then breaks the
    // connection off with a reset instead of going on.
    struct Piece
    {
        std::string bytes;
        std::size_t times = 1;
        std::chrono::milliseconds pause{0};
        bool reset = false;
    };

    // How one reply went: the bytes sent, and whether the client hung up
    // before the server was done with it.
    struct Outcome
    {
        std::size_t sent = 0;
        bool clientHungUp = false;
    };

    // A whole reply with this status and body, sent at once.
    LocalHttpServer(int status, const std::string& body)
        : LocalHttpServer({Piece{WholeReply(status, body)}})
    {
    }

    explicit LocalHttpServer(std::vector<Piece> reply) : m_reply(std::move(reply))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 8);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~LocalHttpServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    unsigned short Port() const { return m_port; }

    // The raw requests received so far (request line and headers).
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // Waits up to `wait` for `count` replies to end and returns how they went.
    std::vector<Outcome> Outcomes(std::size_t count, std::chrono::milliseconds wait) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait_for(lock, wait, [&] { return m_outcomes.size() >= count; });
        return m_outcomes;
    }

    // A port on 127.0.0.1 where nothing listens: bound, then released.
    static unsigned short ClosedPort()
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        close(s);
        return ntohs(addr.sin_port);
    }

private:
    using Clock = std::chrono::steady_clock;

    static const char* Reason(int status)
    {
        switch (status)
        {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    static std::string WholeReply(int status, const std::string& body)
    {
        return "HTTP/1.0 " + std::to_string(status) + " " + Reason(status) +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    bool GoOn() const { return !m_stop && Clock::now() < m_giveUp; }

    void Run()
    {
        while (GoOn())
        {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int client = accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            // A small send buffer keeps what the server counts as sent close
            // to what the client has taken.
            int sendBuffer = 64 * 1024;
            setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
            Serve(client);
            close(client);
        }
    }

    void Serve(int client)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        Outcome outcome;
        for (const Piece& piece : m_reply)
        {
            for (std::size_t i = 0; i < piece.times && !outcome.clientHungUp && GoOn(); ++i)
            {
                outcome.clientHungUp = !Send(client, piece.bytes, outcome.sent) ||
                                       !Pause(client, piece.pause);
            }
            if (piece.reset)
            {
                // Closed with a zero linger, the socket sends a reset.
                linger abort{1, 0};
                setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcomes.push_back(outcome);
        }
        m_ended.notify_all();
    }

    // False when the client has gone away.
    bool Send(int client, const std::string& bytes, std::size_t& sent)
    {
        std::size_t done = 0;
        while (done < bytes.size() && GoOn())
        {
            pollfd p{client, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Waits, watching for the client to hang up; false when it has.
    bool Pause(int client, std::chrono::milliseconds pause)
    {
        const auto end = Clock::now() + pause;
        while (Clock::now() < end && GoOn())
        {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char byte;
            const ssize_t n = recv(client, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
        }
        return true;
    }

    std::vector<Piece> m_reply;
    const Clock::time_point m_giveUp = Clock::now() + std::chrono::seconds(60);
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<Outcome> m_outcomes;
    mutable std::condition_variable m_ended;
    std::thread m_thread;
};
