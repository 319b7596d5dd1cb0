#include "BoundedHttpGet.h"

#include <wx/version.h>

#include <algorithm>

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

BoundedHttpGet::BoundedHttpGet(std::chrono::milliseconds timeout, std::size_t maxBodyBytes)
    : m_timeout(timeout), m_maxBodyBytes(maxBodyBytes)
{
}

void BoundedHttpGet::AddHeader(const wxString& name, const wxString& value)
{
    m_headers.emplace_back(name, value);
}

bool BoundedHttpGet::Get(const wxIPV4address& server, const wxString& path)
{
    m_body.clear();
    m_deadline = std::chrono::steady_clock::now() + m_timeout;

    std::string head;
    std::string rest;
    long long contentLength = -1;
    const bool ok = Connect(server) && SendAll(Request(server, path)) && ReadHead(head, rest) &&
                    ParseHead(head, contentLength) && ReadBody(std::move(rest), contentLength);
    m_socket.Close();
    if (!ok)
        m_body.clear();
    return ok;
}

std::string BoundedHttpGet::Request(const wxIPV4address& server, const wxString& path) const
{
    wxString host = server.OrigHostname();
    if (server.Service() != 80)
        host << ":" << server.Service();

    wxString request = "GET " + path + " HTTP/1.0\r\n";
    for (const auto& header : m_headers)
        request << header.first << ": " << header.second << "\r\n";
    request << "Host: " << host << "\r\n";
    request << "User-Agent: " << wxVERSION_STRING << "\r\n\r\n";
    return request.ToStdString();
}

bool BoundedHttpGet::Connect(const wxIPV4address& server)
{
    // Started in the default mode, the connection is made without waiting
    // (a socket made in blocking mode would wait for it as long as the
    // system does). Then blocking mode: the socket waits with select()
    // instead of running the event loop. All the waiting is done here and
    // before each read or write, held to the deadline; a read or write comes
    // only once the socket is ready, so it does not wait itself.
    m_socket.SetFlags(wxSOCKET_NONE);
    const bool connected = m_socket.Connect(server, false);
    m_socket.SetFlags(wxSOCKET_BLOCK);
    if (connected)
        return true;
    if (m_socket.LastError() != wxSOCKET_WOULDBLOCK)
        return false;
    const long ms = RemainingMs();
    return ms > 0 && m_socket.WaitOnConnect(0, ms) && m_socket.IsConnected();
}

bool BoundedHttpGet::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        if (!WaitUntilReady(false))
            return false;
        m_socket.Write(bytes.data() + sent, static_cast<wxUint32>(bytes.size() - sent));
        sent += m_socket.LastWriteCount();
        if (m_socket.Error())
            return false;
    }
    return true;
}

BoundedHttpGet::ReadResult BoundedHttpGet::ReadSome(char* buffer, std::size_t size,
                                                    std::size_t& got)
{
    got = 0;
    if (!WaitUntilReady(true))
        return ReadResult::Failed;
    m_socket.Read(buffer, static_cast<wxUint32>(size));
    got = m_socket.LastReadCount();
    // Nothing although the socket was readable: the server closed or the
    // line broke.
    return got > 0 ? ReadResult::Data : ReadResult::End;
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
        if (colon != std::string::npos &&
            wxString::FromAscii(Trim(line.substr(0, colon)).c_str()).IsSameAs("Content-Length", false))
            contentLength = ParseLength(Trim(line.substr(colon + 1)));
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
        if (result == ReadResult::End)
            break;
        if (result == ReadResult::Failed)
            return false;
        m_body.insert(m_body.end(), buffer, buffer + got);
    }
    return true;
}

bool BoundedHttpGet::WaitUntilReady(bool forReading)
{
    const long ms = RemainingMs();
    if (ms <= 0)
        return false;
    return forReading ? m_socket.WaitForRead(0, ms) : m_socket.WaitForWrite(0, ms);
}

long BoundedHttpGet::RemainingMs() const
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(m_deadline - steady_clock::now()).count());
}
