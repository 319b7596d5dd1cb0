#pragma once

#include <wx/string.h>

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>

// Finds a host's IPv4 address without letting the system's resolver hold
// the caller past a deadline. The resolver runs in a thread of its own; when
// the deadline passes first, the caller goes on and the thread is left to
// end whenever the resolver returns, its answer then thrown away.
class HostLookup
{
public:
    // Blocks until the address is known, the lookup failed or the deadline
    // passed; true with address set when it is known.
    static bool Find(const wxString& host, std::chrono::steady_clock::time_point deadline,
                     in_addr& address);

    // What the lookup thread runs: the system's getaddrinfo unless a test
    // puts a slower resolver of its own in its place; an empty function puts
    // the system's back.
    using Resolver = std::function<bool(const std::string& host, in_addr& address)>;
    static void SetResolverForTesting(Resolver resolver);

    static bool SystemResolver(const std::string& host, in_addr& address);
};
