// The instrument's directory of stored tests: decoding, the walk over present
// slots, and the slot-to-block-to-page arithmetic.

#include "HistogramDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A directory block: the four big-endian fields, then the presence bytes.
std::string Directory(uint32_t version, uint32_t count, uint16_t blocksPer, uint16_t first,
                      const std::vector<unsigned char>& presence)
{
    // The block starts as SIZE zero bytes, so any presence byte not given reads as absent; the
    // fields sit at offsets 0, 4, 8 and 10, and the presence bytes start at 12.
    std::string bytes(HistogramDirectory::SIZE, '\0');
    // put writes width bytes, most significant first: value 0x0A0B with width 2 becomes 0x0A then
    // 0x0B.
    auto put = [&bytes](std::size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xff);
    };
    put(0, version, 4);
    put(4, count, 4);
    put(8, blocksPer, 2);
    put(10, first, 2);
    for (std::size_t i = 0; i < presence.size(); ++i)
        bytes[12 + i] = static_cast<char>(presence[i]);
    return bytes;
}

// Collects indexes until the first negative one, which is kept, so every expected walk ends in -1.
std::vector<int> Walk()
{
    std::vector<int> slots;
    for (int i = 0; i < 600; ++i) // bounded: a runaway walk fails, not hangs
    {
        const int slot = NextHistogramIndex();
        slots.push_back(slot);
        if (slot < 0)
            break;
    }
    return slots;
}

class HistogramDirectoryTest : public testing::Test
{
protected:
    // The directory is global state shared by the free functions, so each test starts from a reset
    // one.
    void SetUp() override { ResetHistogramDirectory(); }
};
}

TEST_F(HistogramDirectoryTest, DecodesFieldsAndWalksPresentSlots)
{
    // Version 1, three histograms, five blocks each, first block 1, slots 0 and 2 present.
    ASSERT_TRUE(ParseDeviceDirectory(Directory(1, 3, 5, 1, {1, 0, 1})));
    const HistogramDirectory& dir = GetHistogramDirectory();
    EXPECT_EQ(dir.version, 1u);
    EXPECT_EQ(dir.num_histograms, 3u);
    EXPECT_EQ(dir.blocks_per_histogram, 5);
    EXPECT_EQ(dir.histogram_block, 1);
    // 2 is the sum of the presence bytes 1 + 0 + 1.
    EXPECT_EQ(dir.num_files, 2);
    // 2560 is 5 blocks of 512 bytes.
    EXPECT_EQ(HistogramRecordSize(), 2560u);

    EXPECT_EQ(Walk(), (std::vector<int>{0, 2, -1}));
    EXPECT_EQ(NextHistogramIndex(), -1); // stays over
    // first block + index × blocks per histogram: 1 + 2 × 5 = 11.
    EXPECT_EQ(HistogramIndexToBlock(2), 11);
    // 4 × 11 + 0xC00000 / 128 = 44 + 98304 = 98348.
    EXPECT_EQ(BlockToPageAddress(11), 98348u);
    EXPECT_EQ(BlockToPageAddress(0), 0xC00000u / 128);

    // Every field big-endian, every byte of it used.
    ASSERT_TRUE(ParseDeviceDirectory(Directory(0x01020304, 0x00000102, 0x0A0B, 0x0C0D, {})));
    EXPECT_EQ(dir.version, 0x01020304u);
    EXPECT_EQ(dir.num_histograms, 0x102u);
    EXPECT_EQ(dir.blocks_per_histogram, 0x0A0B);
    EXPECT_EQ(dir.histogram_block, 0x0C0D);
}

TEST_F(HistogramDirectoryTest, ResetRestartsTheWalkAndForgetsTheCount)
{
    ASSERT_TRUE(ParseDeviceDirectory(Directory(1, 3, 5, 1, {1, 0, 1})));
    EXPECT_EQ(NextHistogramIndex(), 0);
    ResetHistogramDirectory();
    EXPECT_EQ(GetHistogramDirectory().num_files, 0);
    // After the reset the walk starts again from slot 0 and still gives 0 and 2.
    EXPECT_EQ(Walk(), (std::vector<int>{0, 2, -1}));

    // A new parse also starts with a clean directory.
    ASSERT_TRUE(ParseDeviceDirectory(Directory(1, 3, 5, 1, {0, 1})));
    EXPECT_EQ(GetHistogramDirectory().num_files, 1);
}

TEST_F(HistogramDirectoryTest, CountOfStoredTestsSumsPresenceBytes)
{
    std::vector<unsigned char> presence(500, 0);
    presence[0] = 2;   // counts twice
    presence[1] = 255; // unsigned, not -1
    presence[499] = 1;
    ASSERT_TRUE(ParseDeviceDirectory(Directory(0, 500, 5, 1, presence)));
    // 258 = 2 + 255 + 1.
    EXPECT_EQ(GetHistogramDirectory().num_files, 258);
    // Any nonzero presence byte marks its slot as present, whatever its value.
    EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 499, -1}));
}

TEST_F(HistogramDirectoryTest, WalkStaysWithinTheCountAndTheFiveHundredSlots)
{
    struct Case
    {
        uint32_t count;
        std::vector<int> walk;
    };
    std::vector<unsigned char> presence(500, 0);
    presence[0] = presence[2] = presence[499] = 1;
    // A slot is walked only if it is present, below the count and below 500.
    const Case cases[] = {
        {0, {-1}},                  // nothing to walk, though slots say present
        {1, {0, -1}},
        {2, {0, -1}},               // slot 2 lies beyond the count
        {3, {0, 2, -1}},
        {500, {0, 2, 499, -1}},
        {1000, {0, 2, 499, -1}},    // more than exist: up to slot 499
        {0x80000000u, {0, 2, 499, -1}},
        {0xFFFFFFFFu, {0, 2, 499, -1}},
    };
    for (const Case& c : cases)
    {
        ResetHistogramDirectory();
        ASSERT_TRUE(ParseDeviceDirectory(Directory(0, c.count, 5, 1, presence)));
        EXPECT_EQ(Walk(), c.walk) << "num histograms " << c.count;
    }
}

TEST_F(HistogramDirectoryTest, ShortDirectoryIsRefusedAndWalksNothing)
{
    ASSERT_TRUE(ParseDeviceDirectory(Directory(1, 3, 5, 1, {1, 1, 1})));
    std::string cut = Directory(1, 3, 5, 1, {1, 1, 1});
    cut.resize(511);
    // Reset after a good parse, so what follows shows that refused parses set nothing.
    ResetHistogramDirectory();
    EXPECT_FALSE(ParseDeviceDirectory(cut));
    EXPECT_FALSE(ParseDeviceDirectory(nullptr, 512));
    EXPECT_EQ(GetHistogramDirectory().num_files, 0);
    EXPECT_EQ(GetHistogramDirectory().num_histograms, 0u);
    EXPECT_EQ(HistogramRecordSize(), 0u);
    EXPECT_EQ(NextHistogramIndex(), -1);
}

TEST_F(HistogramDirectoryTest, BlockArithmeticAtTheExtremes)
{
    // Both 16-bit fields at their largest, 0xFFFF.
    ASSERT_TRUE(ParseDeviceDirectory(Directory(0, 500, 0xFFFF, 0xFFFF, {})));
    EXPECT_EQ(HistogramIndexToBlock(0), 0xFFFF);
    EXPECT_EQ(HistogramIndexToBlock(499), 0xFFFF + 499 * 0xFFFF);
    // Indexes outside 0..499 give -1.
    EXPECT_EQ(HistogramIndexToBlock(-1), -1);
    EXPECT_EQ(HistogramIndexToBlock(500), -1);
    EXPECT_EQ(HistogramRecordSize(), 0xFFFFu * 512u);

    // The highest block a directory can name still gets its own page: no
    // wrap of 512 * block in 32 bits.
    const uint32_t block = static_cast<uint32_t>(HistogramIndexToBlock(499));
    // The highest block is 0xFFFF × 500 = 32767500; 512 times that is past 2^32, but 4 × block +
    // 98304 fits.
    EXPECT_EQ(BlockToPageAddress(block), 4 * block + 0xC00000u / 128);
    // 4 × 8388607 + 98304, where 98304 is 0x18000, the same value as 0xC00000 / 128.
    EXPECT_EQ(BlockToPageAddress(8388607), 4u * 8388607u + 0x18000u);
}
