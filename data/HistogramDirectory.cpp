/*
 * Parses the instrument's directory block into one file-scope HistogramDirectory, walks its
 * present slots with a file-scope cursor, and turns slots into memory blocks and page numbers.
 * ParseDeviceDirectory should run before the walk or the block lookup. ResetHistogramDirectory
 * rewinds the cursor so the next walk starts at slot 0.
 */
#include "HistogramDirectory.h"

#include <cstring>

namespace
{
HistogramDirectory directory;
// -1 means the walk has not begun; NextHistogramIndex increments before testing, so its first
// answer is slot 0 or later.
int current_index = -1;

uint32_t read_be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t read_be16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
}

void ResetHistogramDirectory()
{
    current_index = -1;
    directory.num_files = 0;
}

bool ParseDeviceDirectory(const void* bytes, std::size_t size)
{
    // Cleared first, so null or short input leaves num_histograms 0 and the walk ends at once.
    directory = HistogramDirectory();
    if (bytes == nullptr || size < HistogramDirectory::SIZE)
        return false;

    const auto* p = static_cast<const unsigned char*>(bytes);
    directory.version = read_be32(p);
    directory.num_histograms = read_be32(p + 4);
    directory.blocks_per_histogram = read_be16(p + 8);
    directory.histogram_block = read_be16(p + 10);
    std::memcpy(directory.presence, p + 12, HistogramDirectory::MAX_SLOTS);
    for (uint8_t present : directory.presence)
        directory.num_files += present;
    return true;
}

int NextHistogramIndex()
{
    // Wide signed comparison: a count of 0 ends the walk at once, and a count
    // beyond 500 (even one that would be negative as a 32-bit int) is walked
    // up to the last slot that exists.
    const int64_t last = static_cast<int64_t>(directory.num_histograms) - 1;
    for (;;)
    {
        if (current_index >= last || current_index >= HistogramDirectory::MAX_SLOTS - 1)
            return -1;
        ++current_index;
        if (directory.presence[current_index] != 0)
            return current_index;
    }
}

int HistogramIndexToBlock(int index)
{
    if (index < 0 || index >= HistogramDirectory::MAX_SLOTS)
        return -1;
    // Example: histogram_block 4, blocks_per_histogram 3, index 2 gives block 10.
    return directory.histogram_block + index * directory.blocks_per_histogram;
}

uint32_t BlockToPageAddress(uint32_t block)
{
    // Example: block 10 gives (5120 + 12582912) / 128 = 98344.
    return static_cast<uint32_t>((512ull * block + 0xC00000ull) / 128ull);
}

const HistogramDirectory& GetHistogramDirectory()
{
    return directory;
}

std::size_t HistogramRecordSize()
{
    return std::size_t(directory.blocks_per_histogram) * HistogramDirectory::BLOCK_SIZE;
}
