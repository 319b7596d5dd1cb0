/*
 * Shared base of the transports: it reaches the link's owner through m_comm for progress and
 * cancel, falls back to the standard clock when there is no link, and splits received text so that
 * surplus bytes wait in m_pending for the next read.
 */
#include "DeviceCommImpl.h"

#include "DebugLog.h"
#include "DeviceClock.h"
#include "DeviceComm.h"
#include "DeviceCommOwner.h"

#include <cstring>

DeviceCommImpl::DeviceCommImpl(DeviceComm* comm) : m_comm(comm), m_device(nullptr)
{
    log_it("DeviceCommImpl ctor for %p", static_cast<void*>(this));
}

DeviceCommImpl::~DeviceCommImpl()
{
    log_it("DeviceCommImpl dtor for %p", static_cast<void*>(this));
}

DeviceCommOwner* DeviceCommImpl::GetProtocol() const
{
    return m_comm ? m_comm->GetOwner() : nullptr;
}

void DeviceCommImpl::ReportProgress(const wxString& text, int value, int range)
{
    if (DeviceCommOwner* owner = GetProtocol())
        owner->ReportProgress(text, value, range);
}

bool DeviceCommImpl::IsAborted() const
{
    DeviceCommOwner* owner = GetProtocol();
    return owner && owner->IsAborted();
}

DeviceClock& DeviceCommImpl::GetClock() const
{
    // Without a link the standard clock is used, so pauses and time-outs still work.
    return m_comm ? m_comm->GetClock() : DeviceClock::Standard();
}

bool DeviceCommImpl::Pause(int ms)
{
    return GetClock().Pause(ms, [this] { return IsAborted(); });
}

// Surplus goes in front of the older pending bytes because it arrived first: with wanted 3, out
// "ABCDE" and pending "X", out becomes "ABC" and pending "DEX". With wanted > 0 the result is
// false even when it cut.
bool DeviceCommImpl::CutReply(std::string& out, int wanted, const char* terminator)
{
    if (wanted > 0)
    {
        size_t count = static_cast<size_t>(wanted);
        if (out.size() > count)
        {
            m_pending = out.substr(count) + m_pending;
            out.resize(count);
        }
        return false;
    }
    if (!terminator || !*terminator)
        return false;
    size_t at = out.find(terminator);
    if (at == std::string::npos)
        return false;
    m_pending = out.substr(at + std::strlen(terminator)) + m_pending;
    out.resize(at);
    return true;
}
