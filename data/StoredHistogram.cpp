#include "StoredHistogram.h"

#include "quor_defs.h"

#include <climits>
#include <cstring>

namespace
{
// The digits right after `key`'s first occurrence, as a number; 0 when no
// digit follows. -1 when the key does not occur. Saturates at INT_MAX.
long long number_after(const std::string& text, const char* key)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    long long value = 0;
    for (std::size_t i = at + std::strlen(key); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return value;
}
}

StoredHistogram::StoredHistogram(const void* data, std::size_t size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(data ? size : 0)
{
}

std::string StoredHistogram::HeaderText() const
{
    const std::size_t limit = m_size < HEADER_SIZE ? m_size : HEADER_SIZE;
    const void* nul = limit ? std::memchr(m_data, 0, limit) : nullptr;
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - m_data) : limit;
    return std::string(reinterpret_cast<const char*>(m_data), length);
}

unsigned StoredHistogram::Count(int bin) const
{
    if (bin < 0 || bin >= NUM_BINS)
        return 0;
    const std::size_t at = COUNTS_OFFSET + 2 * std::size_t(bin);
    if (at + 2 > m_size)
        return 0;
    return (unsigned(m_data[at]) << 8) | m_data[at + 1];
}

StoredHistogram::Axis StoredHistogram::GetAxis() const
{
    return AxisFromHeader(HeaderText());
}

StoredHistogram::Axis StoredHistogram::AxisFromHeader(const std::string& header)
{
    Axis axis;
    axis.tip = TIP_NONE;
    if (header.find("um=55um") != std::string::npos)
        axis.tip = TIP_55UM;
    if (header.find("um:55um") != std::string::npos)
        axis.tip = TIP_55UM;
    if (header.find("um=40um") != std::string::npos)
        axis.tip = TIP_40UM;

    axis.small = number_after(header, "mvi=") == 101 ? 1 : 0;
    axis.minimum = GetScaleMinFor(axis.tip, axis.small);

    // An axis that does not rise (xm=0, or below the tip's minimum) would
    // give negative volumes, one beyond the bin conversions overflows: the
    // counts are kept readable on the tip's own range. The header still says
    // what it said.
    axis.maximum = UsableAxisMaximum(number_after(header, "xm="), axis.tip, axis.small);
    return axis;
}
