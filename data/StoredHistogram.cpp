/*
 * Reads a stored histogram through a pointer into a byte buffer: header text ending at the first
 * NUL, then two-byte bin counts, each read checked against the size, with the axis parsed from the
 * header.
 */
#include "StoredHistogram.h"

#include "HeaderLine.h"

#include <cstring>

// A null pointer counts as size zero, so every later read finds nothing.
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
    // Each bin takes two bytes, high byte first: bytes 0x01 and 0x2C give 300.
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
    // The reader's own reading of the header line, so the rows are written
    // on the axis the file is opened on.
    const HeaderLine reading(header);
    Axis axis;
    axis.tip = reading.TipType();
    axis.small = reading.SmallParticleMode();
    axis.minimum = reading.AxisMinimum();
    axis.maximum = reading.AxisMaximum();
    return axis;
}
