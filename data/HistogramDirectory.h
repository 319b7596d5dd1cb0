#pragma once

// The instrument's directory of stored tests (the first 512 bytes of its
// memory block 0), the walk over the slots that hold a test, and the address
// arithmetic from a slot to the console's memory pages.
//
// The directory and the walk position are one process-wide state, used by
// the device worker thread during an upload, one call at a time, unlocked:
// only one upload runs at a time and the GUI thread does not touch it.

#include <cstddef>
#include <cstdint>
#include <string>

struct HistogramDirectory
{
    static constexpr std::size_t SIZE = 512;      // bytes of the directory block
    static constexpr int MAX_SLOTS = 500;         // presence bytes 12..511
    static constexpr std::size_t BLOCK_SIZE = 512;

    // As stored, all big-endian.
    uint32_t version = 0;                // kept, not interpreted
    uint32_t num_histograms = 0;         // slots 0..num_histograms-1 are walked
    uint16_t blocks_per_histogram = 0;   // blocks one stored test occupies
    uint16_t histogram_block = 0;        // first block of slot 0
    uint8_t presence[MAX_SLOTS] = {};    // non-zero: the slot holds a test

    // Derived: the sum of the presence bytes (the number of stored tests
    // when every present slot says 1). The upload's progress counts these.
    int num_files = 0;
};

// Forgets the walk (current slot -1) and the count of stored tests; done on
// every connection. The directory fields stay until the next parse.
void ResetHistogramDirectory();

// Clears the directory and fills it from the directory block. False, with
// the directory left empty (so the walk ends at once), when fewer than 512
// bytes are given.
bool ParseDeviceDirectory(const void* bytes, std::size_t size);
inline bool ParseDeviceDirectory(const std::string& bytes)
{
    return ParseDeviceDirectory(bytes.data(), bytes.size());
}

// The next slot after the current one that holds a test, or -1 when the walk
// is over. Never goes past num_histograms - 1 nor past slot 499.
int NextHistogramIndex();

// First memory block of a slot: histogram_block + index * blocks_per_histogram.
// -1 for an index outside 0..499.
int HistogramIndexToBlock(int index);

// The console's 128-byte page number of a 512-byte memory block:
// (512 * block + 0xC00000) / 128. Exact for every block a directory can name
// (no 32-bit wrap of the intermediate product).
uint32_t BlockToPageAddress(uint32_t block);

// The directory as last parsed, with its count of stored tests.
const HistogramDirectory& GetHistogramDirectory();

// Bytes of one stored test as the directory lays it out
// (blocks_per_histogram * 512).
std::size_t HistogramRecordSize();
