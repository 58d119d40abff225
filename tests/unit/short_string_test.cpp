#include <gtest/gtest.h>

#include <vector>

#include "base/le_fields.h"
#include "base/short_string.h"

namespace {

using base::ShortString;

TEST(ShortStringTest, JoiningCutsAtTheCapacity)
{
    ShortString text = ShortString::repeated('a', 254);
    text += "\r\n";
    EXPECT_EQ(text.length(), 255u);
    EXPECT_EQ(text.at(255), '\r');
    text += 'x';
    EXPECT_EQ(text.length(), 255u);
    EXPECT_EQ(ShortString(std::string(300, 'b')).length(), 255u);
}

TEST(ShortStringTest, CopyAndFindCountFromOne)
{
    ShortString text("@CLS:A5@");
    EXPECT_EQ(text.find(":A"), 5u);
    EXPECT_EQ(text.find('@'), 1u);
    EXPECT_EQ(text.find("zz"), 0u);
    EXPECT_EQ(text.copy(1, 4), "@CLS");
    EXPECT_EQ(text.copy(7, 10), "5@");
    EXPECT_EQ(text.copy(9, 1), "");
    EXPECT_EQ(text.truncated(3), "@CL");
}

TEST(LittleEndianFieldsTest, CountedStringsStayInsideTheirFieldAndTheRecord)
{
    std::vector<std::uint8_t> record(10, 'x');
    record[0] = 200; // a length byte larger than the field
    EXPECT_EQ(base::readCounted(record, 0, 4), "xxxx");
    EXPECT_EQ(base::readCounted(record, 0).length(), 9u); // never past the record's end
    base::writeCounted(record, 5, "abcdef", 3);
    EXPECT_EQ(record[5], 3);
    EXPECT_EQ(base::readCounted(record, 5, 3), "abc");
}

TEST(LittleEndianFieldsTest, NumbersRoundTripInLittleEndianOrder)
{
    std::vector<std::uint8_t> record(16, 0);
    base::writeI32(record, 0, -2);
    EXPECT_EQ(record[0], 0xFE);
    EXPECT_EQ(record[3], 0xFF);
    EXPECT_EQ(base::readI32(record, 0), -2);
    base::writeF64(record, 8, 1234.5);
    EXPECT_EQ(base::readF64(record, 8), 1234.5);
}

} // namespace
