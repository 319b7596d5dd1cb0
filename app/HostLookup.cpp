/*
 * Resolves a host name to its first IPv4 address on a detached thread, so that the caller waits no
 * longer than its deadline. Find picks the resolver in force at that moment, hands the thread a
 * promise and waits on the matching future until the deadline. A resolver set for tests replaces
 * the system one under a mutex, and an empty one brings the system one back.
 */
#include "HostLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace
{
std::mutex g_resolverMutex;
HostLookup::Resolver g_resolver;

HostLookup::Resolver CurrentResolver()
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    // The resolver is copied under the lock, so a later SetResolverForTesting does not touch a
    // lookup already running.
    return g_resolver ? g_resolver : HostLookup::Resolver(&HostLookup::SystemResolver);
}
}

bool HostLookup::Find(const wxString& host, std::chrono::steady_clock::time_point deadline,
                      in_addr& address)
{
    // An empty host, or a deadline already past, fails at once without starting a thread.
    if (host.empty() || std::chrono::steady_clock::now() >= deadline)
        return false;
    // The promise's state outlives whichever side lets go last, so a caller
    // that gave up leaves the thread nothing dangling to write to.
    std::promise<std::optional<in_addr>> answer;
    std::future<std::optional<in_addr>> found = answer.get_future();
    try
    {
        // The name is copied into the thread because the caller's string may be gone before the
        // thread runs.
        std::thread([answer = std::move(answer), resolver = CurrentResolver(), name = host.ToStdString()]() mutable {
            in_addr result{};
            answer.set_value(resolver(name, result) ? std::optional<in_addr>(result) : std::nullopt);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // std::thread throws system_error when no thread can be started, and the lookup then
        // simply fails.
        return false;
    }
    if (found.wait_until(deadline) != std::future_status::ready)
        return false;
    const std::optional<in_addr> result = found.get();
    if (result)
        address = *result;
    return result.has_value();
}

void HostLookup::SetResolverForTesting(Resolver resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

bool HostLookup::SystemResolver(const std::string& host, in_addr& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    // The hints ask for IPv4 only, so the first entry holds a sockaddr_in; only that first address
    // is taken.
    address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}
