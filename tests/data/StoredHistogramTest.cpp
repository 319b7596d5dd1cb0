// One stored test's bytes: header text, big-endian counts, and the size axis
// its header names.

#include "StoredHistogram.h"

#include <gtest/gtest.h>

#include <string>

TEST(StoredHistogramTest, HeaderEndsAtFirstNulWithinItsBytes)
{
    std::string record(2560, '\0');
    record.replace(0, 12, "Test 1, Jan ");
    record.replace(20, 7, "um=40um"); // after the NUL: not header text
    const StoredHistogram stored(record);
    EXPECT_TRUE(stored.IsComplete());
    EXPECT_EQ(stored.HeaderText(), "Test 1, Jan ");
    EXPECT_EQ(stored.GetAxis().tip, 7);

    // No NUL at all: exactly the 160 header bytes, never a count byte.
    std::string full(2560, 'x');
    full[160] = 'y';
    EXPECT_EQ(StoredHistogram(full).HeaderText(), std::string(160, 'x'));

    // Shorter records give what they hold and are not complete.
    EXPECT_EQ(StoredHistogram(full.data(), 5).HeaderText(), "xxxxx");
    EXPECT_FALSE(StoredHistogram(full.data(), 2559).IsComplete());
    EXPECT_EQ(StoredHistogram(nullptr, 2560).HeaderText(), "");
    EXPECT_FALSE(StoredHistogram(nullptr, 2560).IsComplete());
}

TEST(StoredHistogramTest, CountsAreBigEndianAndBounded)
{
    std::string record(2560, '\0');
    record[160] = '\x01';
    record[161] = '\x02';
    record[160 + 2 * 1199] = '\xFF';
    record[161 + 2 * 1199] = '\xFF';
    const StoredHistogram stored(record);
    EXPECT_EQ(stored.Count(0), 0x0102u);
    EXPECT_EQ(stored.Count(1199), 65535u);
    EXPECT_EQ(stored.Count(-1), 0u);
    EXPECT_EQ(stored.Count(1200), 0u);
    EXPECT_EQ(StoredHistogram(record.data(), 2559).Count(1199), 0u); // past the bytes held
    EXPECT_EQ(StoredHistogram(record.data(), 2559).Count(1198), 0u);
}

TEST(StoredHistogramTest, AxisFromHeader)
{
    // The header is read as the data-file reader reads its header line.
    struct Case
    {
        const char* header;
        int tip, small, minimum, maximum;
    };
    const Case cases[] = {
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=34,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=40um,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=ecc, xm=34,", 6, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, mvi=101,", 1, 1, 2, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, mvi=1010,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=20,", 0, 0, 4, 20},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, mvi=101, xm=12,", 0, 1, 2, 12},
        // A key that occurs twice keeps its later value.
        {"Test 1, Jan 5 10:11:12 2013, um=55um, um=40um,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, um=55um,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=45x, xm=20", 0, 0, 4, 20},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=+30,", 0, 0, 4, 30},
        // Only whole keys: none of these names a tip or an axis maximum.
        {"Test 1, Jan 5 10:11:12 2013, um:55um,", 7, 0, 2, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, um:55um,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, sum=40um, maxm=20,", 7, 0, 2, 34},
        // A text value at the end of the line loses its last real character.
        {"Test 1, Jan 5 10:11:12 2013, um=55um", 7, 0, 2, 34},
        // No key is read where the line breaks the grammar before them.
        {"Test 1", 7, 0, 2, 34},
        {"Test 1, Jan 5 10:11:12 um=40um, xm=20,", 7, 0, 2, 34},
        {"Test x, Jan 5 10:11:12 2013, um=40um, xm=20,", 7, 0, 2, 34},
        {"test 1, Jan 5 10:11:12 2013, um=40um, xm=20,", 7, 0, 2, 34},
        // No rising axis from "xm": the tip's own maximum keeps rows finite.
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=-5,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=4,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=40um, xm=2,", 1, 0, 3, 26},
        {"Test 1, Jan 5 10:11:12 2013, um=ecc, xm=4,", 6, 0, 4, 34},
        // Beyond what the bin conversions hold, and a long run of digits,
        // which saturates rather than overflowing: the tip's own range.
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=1625,", 0, 0, 4, 1625},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=1626,", 0, 0, 4, 34},
        {"Test 1, Jan 5 10:11:12 2013, um=55um, xm=99999999999999999999999,", 0, 0, 4, 34},
    };
    for (const Case& c : cases)
    {
        const StoredHistogram::Axis axis = StoredHistogram::AxisFromHeader(c.header);
        EXPECT_EQ(axis.tip, c.tip) << c.header;
        EXPECT_EQ(axis.small, c.small) << c.header;
        EXPECT_EQ(axis.minimum, c.minimum) << c.header;
        EXPECT_EQ(axis.maximum, c.maximum) << c.header;
    }
}
