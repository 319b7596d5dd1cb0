/*
 * Tests DeviceInfo's defaults and copying, and DeviceList's add, clear and automatic choice of a
 * device. The Record helper builds a serial-type record from a status and a presence flag. The
 * auto-selection table lists records and the expected index, with -1 meaning no choice.
 */
#include "DeviceList.h"

#include <gtest/gtest.h>

namespace
{
// Only status and presence vary, because those are all that GetAutoSelection is tested against.
DeviceInfo Record(int status, bool present)
{
    DeviceInfo device(DEVICE_TYPE_SERIAL, status);
    device.m_present = present;
    return device;
}
}

TEST(DeviceInfo, StartsEmptyAndAbsent)
{
    DeviceInfo device(DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED);
    EXPECT_TRUE(device.m_name.empty());
    EXPECT_TRUE(device.m_description.empty());
    EXPECT_TRUE(device.m_derivedId.empty());
    EXPECT_TRUE(device.m_address.empty());
    // These values pin DEVICE_TYPE_BLUETOOTH to 1 and DEVICE_STATUS_CONFIRMED to 5, which the
    // table below uses as raw numbers.
    EXPECT_EQ(device.m_type, 1);
    EXPECT_EQ(device.m_status, 5);
    EXPECT_FALSE(device.m_present);
    EXPECT_TRUE(device.m_properties.empty());
    // A property not learnt yet reads as empty text.
    EXPECT_EQ(device.m_properties["firmware-mode"], "");
}

TEST(DeviceInfo, CopyOwnsItsPropertiesAndBinaryAddress)
{
    DeviceInfo first(DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED);
    // The address holds NUL bytes. The length-taking string constructor keeps all four, so the
    // checks show the address is carried by length and not cut at the first zero.
    first.m_address = std::string("\x00\x01\x00\xff", 4);
    first.m_properties["firmware-mode"] = "no";
    DeviceInfo copy = first;
    copy.m_properties["firmware-mode"] = "yes";
    copy.m_address[1] = 'x';
    EXPECT_EQ(first.m_properties["firmware-mode"], "no");
    EXPECT_EQ(first.m_address, std::string("\x00\x01\x00\xff", 4));
    EXPECT_EQ(copy.m_address.size(), 4u);
}

TEST(DeviceList, AddCopiesAndClearEmpties)
{
    DeviceList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0u);
    DeviceInfo device = Record(DEVICE_STATUS_CONFIRMED, true);
    device.m_name = "/dev/ttyUSB0";
    list.Add(device);
    // Changing the local object after Add shows that the list stored its own copy.
    device.m_name = "changed";
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Item(0).m_name, "/dev/ttyUSB0");
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(DeviceList, AutoSelectionTakesOnlyTheOnePresentConfirmedRecord)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, bool>> records;   // status, present
        int expected;
    };
    // Present records of status 4 or 5 qualify, while status 1 to 3 and absent records never do.
    // Exactly one qualifying record yields its index and more than one yields -1. For example, in
    // "candidate beside confirmed", indexes 0 and 1 are skipped, leaving index 2.
    const Case cases[] = {
        {"empty list", {}, -1},
        {"one confirmed", {{5, true}}, 0},
        {"two confirmed", {{5, true}, {5, true}}, -1},
        {"probable and confirmed", {{4, true}, {5, true}}, -1},
        {"one probable", {{4, true}}, 0},
        {"absent one is passed over", {{5, false}, {5, true}}, 1},
        {"candidate never qualifies", {{1, true}}, -1},
        {"candidate beside confirmed", {{1, true}, {1, true}, {5, true}}, 2},
        {"statuses 2 and 3 do not qualify", {{2, true}, {3, true}}, -1},
    };
    for (const auto& c : cases)
    {
        DeviceList list;
        for (const auto& r : c.records)
            list.Add(Record(r.first, r.second));
        EXPECT_EQ(list.GetAutoSelection(), c.expected) << c.what;
    }
}
