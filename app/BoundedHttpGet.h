#pragma once

#include <wx/sckaddr.h>
#include <wx/socket.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One plain HTTP/1.0 GET that no server can stretch: connecting, sending the
// request, the status line, the headers and the body all count against one
// time-out for the whole exchange, and the bytes kept are capped (the status
// line and headers together, and the body). It blocks the calling thread,
// without dispatching events, until the exchange ends.
class BoundedHttpGet
{
public:
    // Far above the status line and headers of any real answer.
    static constexpr std::size_t MaxHeadBytes = 16 * 1024;

    // maxBodyBytes: the body is read up to this many bytes, the rest ignored.
    BoundedHttpGet(std::chrono::milliseconds timeout, std::size_t maxBodyBytes);

    // A request header, sent in the order added, before Host and User-Agent.
    void AddHeader(const wxString& name, const wxString& value);

    // Asks server for path. True when a reply with a status of 1xx, 2xx or
    // 3xx came within the time-out, its head within MaxHeadBytes, and its
    // body ended: the server closed, Content-Length bytes came, or the cap
    // was reached. A redirect is not followed: its body is the body.
    bool Get(const wxIPV4address& server, const wxString& path);

    const std::vector<char>& GetBody() const { return m_body; }

private:
    enum class ReadResult { Data, End, Failed };

    std::string Request(const wxIPV4address& server, const wxString& path) const;
    bool Connect(const wxIPV4address& server);
    bool SendAll(const std::string& bytes);
    ReadResult ReadSome(char* buffer, std::size_t size, std::size_t& got);
    bool ReadHead(std::string& head, std::string& rest);
    static bool ParseHead(const std::string& head, long long& contentLength);
    bool ReadBody(std::string rest, long long contentLength);
    bool WaitUntilReady(bool forReading);
    long RemainingMs() const;

    std::chrono::milliseconds m_timeout;
    std::size_t m_maxBodyBytes;
    std::vector<std::pair<wxString, wxString>> m_headers;
    std::chrono::steady_clock::time_point m_deadline;
    wxSocketClient m_socket;
    std::vector<char> m_body;
};
