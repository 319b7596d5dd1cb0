#pragma once

#include <wx/string.h>

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One plain HTTP/1.0 GET that no server can stretch: connecting, sending the
// request, the status line, the headers and the body all count against one
// deadline for the whole exchange, and the bytes kept are capped (the status
// line and headers together, and the body). It blocks the calling thread,
// without dispatching events, until the exchange ends. The waits use poll(),
// so a descriptor of any number will do.
class BoundedHttpGet
{
public:
    using Clock = std::chrono::steady_clock;

    // Far above the status line and headers of any real answer.
    static constexpr std::size_t MaxHeadBytes = 16 * 1024;

    // maxBodyBytes: the body is read up to this many bytes, the rest ignored.
    explicit BoundedHttpGet(std::size_t maxBodyBytes);

    // A request header, sent in the order added, before Host and User-Agent.
    void AddHeader(const wxString& name, const wxString& value);

    // Asks the server at address:port, named host, for path. True when a
    // reply with a status of 1xx, 2xx or 3xx came before the deadline, its
    // head within MaxHeadBytes, and its whole body came: up to the server's
    // close when no length was given, else its Content-Length bytes or the
    // cap, whichever is less. A body cut short, a broken line or lengths
    // that disagree make it fail. A redirect is not followed: its body is
    // the body.
    bool Get(const in_addr& address, unsigned short port, const wxString& host,
             const wxString& path, Clock::time_point deadline);

    const std::vector<char>& GetBody() const { return m_body; }

private:
    enum class ReadResult { Data, End, Failed };

    std::string Request(const wxString& host, unsigned short port, const wxString& path) const;
    bool Connect(const in_addr& address, unsigned short port);
    bool SendAll(const std::string& bytes);
    ReadResult ReadSome(char* buffer, std::size_t size, std::size_t& got);
    bool ReadHead(std::string& head, std::string& rest);
    static bool ParseHead(const std::string& head, long long& contentLength);
    bool ReadBody(std::string rest, long long contentLength);
    bool WaitUntilReady(short events);
    void CloseSocket();

    std::size_t m_maxBodyBytes;
    std::vector<std::pair<wxString, wxString>> m_headers;
    Clock::time_point m_deadline;
    int m_socket = -1;
    std::vector<char> m_body;
};
