#include "HostLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
// Shared by the caller and the lookup thread; whichever lets go last
// frees it, so a caller that gave up leaves nothing dangling.
struct Answer
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    in_addr address{};
};

std::mutex g_resolverMutex;
HostLookup::Resolver g_resolver;

HostLookup::Resolver CurrentResolver()
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    return g_resolver ? g_resolver : HostLookup::Resolver(&HostLookup::SystemResolver);
}
}

bool HostLookup::Find(const wxString& host, std::chrono::steady_clock::time_point deadline,
                      in_addr& address)
{
    if (host.empty() || std::chrono::steady_clock::now() >= deadline)
        return false;
    auto answer = std::make_shared<Answer>();
    try
    {
        std::thread([answer, resolver = CurrentResolver(), name = host.ToStdString()] {
            in_addr found{};
            const bool ok = resolver(name, found);
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->finished = true;
            answer->found = ok;
            answer->address = found;
            answer->done.notify_all();
        }).detach();
    }
    catch (const std::system_error&)
    {
        return false;
    }
    std::unique_lock<std::mutex> lock(answer->mutex);
    if (!answer->done.wait_until(lock, deadline, [&] { return answer->finished; }))
        return false;
    if (answer->found)
        address = answer->address;
    return answer->found;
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
    address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}
