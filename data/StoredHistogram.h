#pragma once

// One stored test as read from the instrument's memory: 160 bytes of header
// text (the data file's "Test ..." line, NUL-terminated when shorter), then
// 1200 counts as unsigned 16-bit big-endian numbers, bin 0 first; the rest of
// the slot is unused. A view over bytes the caller owns; safe on any thread.

#include "quor_defs.h"

#include <cstddef>
#include <string>

class StoredHistogram
{
public:
    static constexpr std::size_t HEADER_SIZE = 160;
    static constexpr std::size_t COUNTS_OFFSET = 160;
    // The fewest bytes a complete record has: one 16-bit count per bin.
    static constexpr std::size_t MIN_SIZE = COUNTS_OFFSET + 2 * NUM_BINS;

    // The size axis the counts were recorded on, as the header names it.
    struct Axis
    {
        int tip = 7;         // tip_types: 0 for 55 µm, 1 for 40 µm, 6 for ecc, else 7
        int small = 0;       // 1 in small-particle mode (mvi=101)
        int minimum = 2;     // µm
        int maximum = 34;    // µm
    };

    StoredHistogram(const void* data, std::size_t size);
    explicit StoredHistogram(const std::string& bytes) : StoredHistogram(bytes.data(), bytes.size()) {}

    // True when the record holds the header and all 1200 counts.
    bool IsComplete() const { return m_size >= MIN_SIZE; }

    // The header text: up to the first NUL, at most 160 bytes.
    std::string HeaderText() const;

    // The count of a bin; 0 for a bin outside 0..1199 or past the bytes held.
    unsigned Count(int bin) const;

    // The axis the header text describes, read as the data-file reader
    // reads the header line (HeaderLine): tip from "um", small-particle mode
    // from "mvi", minimum from the tip and the mode, maximum from "xm" where
    // usable. A header the reader cannot read keys from (no "Test", a broken
    // date or time) names no tip: tip 7's axis.
    Axis GetAxis() const;
    static Axis AxisFromHeader(const std::string& header);

private:
    const unsigned char* m_data;
    std::size_t m_size;
};
