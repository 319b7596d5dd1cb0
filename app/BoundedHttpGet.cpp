#include "BoundedHttpGet.h"

#include <wx/version.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace
{
constexpr std::size_t ChunkBytes = 4096;

std::string Trim(const std::string& s)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// A Content-Length value; -1 when it is not a plain decimal number.
long long ParseLength(const std::string& text)
{
    if (text.empty() || text.size() > 18)
        return -1;
    long long value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HTTP/x.y NNN reason": the status code, or 0 when the line is no status line.
int ParseStatus(const std::string& line)
{
    if (line.compare(0, 5, "HTTP/") != 0)
        return 0;
    std::size_t pos = line.find(' ');
    if (pos == std::string::npos)
        return 0;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    int status = 0;
    for (int i = 0; i < 3; ++i, ++pos)
    {
        if (pos >= line.size() || line[pos] < '0' || line[pos] > '9')
            return 0;
        status = status * 10 + (line[pos] - '0');
    }
    return pos == line.size() || line[pos] == ' ' ? status : 0;
}
}

BoundedHttpGet::BoundedHttpGet(std::size_t maxBodyBytes) : m_maxBodyBytes(maxBodyBytes)
{
}

void BoundedHttpGet::AddHeader(const wxString& name, const wxString& value)
{
    m_headers.emplace_back(name, value);
}

bool BoundedHttpGet::Get(const in_addr& address, unsigned short port, const wxString& host,
                         const wxString& path, Clock::time_point deadline)
{
    m_body.clear();
    m_deadline = deadline;

    std::string head;
    std::string rest;
    long long contentLength = -1;
    const bool ok = Connect(address, port) && SendAll(Request(host, port, path)) &&
                    ReadHead(head, rest) && ParseHead(head, contentLength) &&
                    ReadBody(std::move(rest), contentLength);
    CloseSocket();
    if (!ok)
        m_body.clear();
    return ok;
}

std::string BoundedHttpGet::Request(const wxString& host, unsigned short port,
                                    const wxString& path) const
{
    wxString hostField = host;
    if (port != 80)
        hostField << ":" << port;

    wxString request = "GET " + path + " HTTP/1.0\r\n";
    for (const auto& header : m_headers)
        request << header.first << ": " << header.second << "\r\n";
    request << "Host: " << hostField << "\r\n";
    request << "User-Agent: " << wxVERSION_STRING << "\r\n\r\n";
    return request.ToStdString();
}

bool BoundedHttpGet::Connect(const in_addr& address, unsigned short port)
{
    // A socket that never blocks: all the waiting is done in poll(), held to
    // the deadline, and a read or write comes only once the socket is ready.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr = address;
    server.sin_port = htons(port);
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    if (!WaitUntilReady(POLLOUT))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool BoundedHttpGet::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        if (!WaitUntilReady(POLLOUT))
            return false;
        const ssize_t n = send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    return true;
}

BoundedHttpGet::ReadResult BoundedHttpGet::ReadSome(char* buffer, std::size_t size,
                                                    std::size_t& got)
{
    got = 0;
    for (;;)
    {
        if (!WaitUntilReady(POLLIN))
            return ReadResult::Failed;
        const ssize_t n = recv(m_socket, buffer, size, 0);
        if (n > 0)
        {
            got = static_cast<std::size_t>(n);
            return ReadResult::Data;
        }
        // The server closed in order; a reset or any other error breaks the
        // reply off, and what came of it is no answer.
        if (n == 0)
            return ReadResult::End;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return ReadResult::Failed;
    }
}

bool BoundedHttpGet::ReadHead(std::string& head, std::string& rest)
{
    char buffer[ChunkBytes];
    for (;;)
    {
        // Never read past the cap: a head that does not end within it is no
        // answer we take.
        const std::size_t room = MaxHeadBytes - head.size();
        if (room == 0)
            return false;
        std::size_t got = 0;
        if (ReadSome(buffer, std::min(room, sizeof buffer), got) != ReadResult::Data)
            return false;
        // The blank line that ends the head may straddle two reads.
        const std::size_t searchFrom = head.size() < 3 ? 0 : head.size() - 3;
        head.append(buffer, got);
        const std::size_t blank = head.find("\r\n\r\n", searchFrom);
        if (blank != std::string::npos)
        {
            rest = head.substr(blank + 4);
            head.resize(blank + 4);
            return true;
        }
    }
}

bool BoundedHttpGet::ParseHead(const std::string& head, long long& contentLength)
{
    // The head ends with CR LF CR LF, so every line here ends with LF.
    std::size_t end = head.find('\n');
    const int status = ParseStatus(Trim(head.substr(0, end)));
    for (std::size_t start = end + 1; start < head.size(); start = end + 1)
    {
        end = head.find('\n', start);
        const std::string line = Trim(head.substr(start, end - start));
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const wxString name = wxString::FromAscii(Trim(line.substr(0, colon)).c_str());
        if (!name.IsSameAs("Content-Length", false))
            continue;
        // A length that is no number, or two that disagree, leave no way to
        // tell a whole body from a cut one.
        const long long length = ParseLength(Trim(line.substr(colon + 1)));
        if (length < 0 || (contentLength >= 0 && length != contentLength))
            return false;
        contentLength = length;
    }
    return status >= 100 && status < 400;
}

bool BoundedHttpGet::ReadBody(std::string rest, long long contentLength)
{
    std::size_t limit = m_maxBodyBytes;
    if (contentLength >= 0 && static_cast<unsigned long long>(contentLength) < limit)
        limit = static_cast<std::size_t>(contentLength);

    m_body.assign(rest.begin(), rest.begin() + std::min(rest.size(), limit));
    char buffer[ChunkBytes];
    while (m_body.size() < limit)
    {
        std::size_t got = 0;
        const std::size_t want = std::min(limit - m_body.size(), sizeof buffer);
        const ReadResult result = ReadSome(buffer, want, got);
        // Without a length, the server's close is the body's end; with one,
        // a close before it is a cut.
        if (result == ReadResult::End)
            return contentLength < 0;
        if (result == ReadResult::Failed)
            return false;
        m_body.insert(m_body.end(), buffer, buffer + got);
    }
    return true;
}

bool BoundedHttpGet::WaitUntilReady(short events)
{
    for (;;)
    {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(m_deadline - Clock::now()).count();
        if (ms <= 0)
            return false;
        pollfd p{m_socket, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(ms, 60000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void BoundedHttpGet::CloseSocket()
{
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
}
