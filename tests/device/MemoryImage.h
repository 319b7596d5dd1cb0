#pragma once

// The simulated instrument's memory as its console shows it: a directory of
// stored tests at 0xC00000 and the tests it names, all numbers big-endian.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Stored tests in the simulated instrument's memory, laid out as its
// directory says: slot i starts at block firstBlock + i * blocksPerTest.
struct MemoryImage
{
    static constexpr uint32_t BASE = 0xC00000;

    static void Put32(std::string& s, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }
    static void Put16(std::string& s, size_t at, unsigned v)
    {
        s[at] = static_cast<char>(v >> 8);
        s[at + 1] = static_cast<char>(v);
    }

    static std::string Directory(uint32_t slots, unsigned blocksPerTest, unsigned firstBlock,
                                 const std::vector<int>& present)
    {
        std::string d(512, '\0');
        Put32(d, 0, 1);
        Put32(d, 4, slots);
        Put16(d, 8, blocksPerTest);
        Put16(d, 10, firstBlock);
        for (int slot : present)
            d[12 + slot] = 1;
        return d;
    }

    static std::string Record(const std::string& header, unsigned countBase, unsigned blocksPerTest = 5)
    {
        std::string r(blocksPerTest * 512, '\0');
        std::copy(header.begin(), header.end(), r.begin());
        for (unsigned bin = 0; bin < 1200; ++bin)
            Put16(r, 160 + 2 * bin, (countBase + bin * 7) % 1000);
        return r;
    }

    static uint32_t Address(unsigned block) { return BASE + 512 * block; }
};
