/*
 * Checks the translation between UART registers and termios, and the decoding of marked terminal
 * input, without opening a device. The divisor picks a standard speed and the line control byte
 * picks the framing flags; both are then applied together to a termios structure. The decoder runs
 * in the other direction, turning the marked byte stream back into data and breaks, and it keeps
 * its state from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/line/line_serial_framing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SpeedCase {
    std::uint16_t divisor;
    unsigned baud;
    speed_t speed;
};

// The exact rate is 115200 / divisor. Divisor 1047 gives about 110.03 and so 110. Divisor 5 gives
// 23040, which is 1.2 times 19200 but only 0.6 of 38400, so 19200 wins. FFFFh gives under 2 baud
// and ends at 50, the lowest speed in the table.
const SpeedCase speedCases[] = {
    { 1, 115200, B115200 },
    { 2, 57600, B57600 },
    { 3, 38400, B38400 },
    { 6, 19200, B19200 },
    { 12, 9600, B9600 },
    { 24, 4800, B4800 },
    { 48, 2400, B2400 },
    { 96, 1200, B1200 },
    { 384, 300, B300 },
    { 1047, 110, B110 },
    // Rates between the standard ones go to the nearest in proportion: 28800 lies as many
    // baud from 19200 as from 38400, but nearer 38400 as a ratio.
    { 5, 19200, B19200 },
    { 4, 38400, B38400 },
    { 0xFFFF, 50, B50 },
};

TEST(HostLineSerialFramingTest, TheDivisorGivesTheNearestStandardSpeed)
{
    for (const SpeedCase& testCase : speedCases) {
        auto speed = host::nearestStandardSpeed(testCase.divisor);
        ASSERT_TRUE(speed) << "divisor " << testCase.divisor;
        EXPECT_EQ(speed->baud, testCase.baud) << "divisor " << testCase.divisor;
        EXPECT_EQ(speed->speed, testCase.speed) << "divisor " << testCase.divisor;
    }
    // A zero divisor has no rate, so the result is empty instead of a division by zero.
    EXPECT_FALSE(host::nearestStandardSpeed(0));
}

struct FramingCase {
    std::uint8_t lineControl;
    tcflag_t flags;
};

constexpr tcflag_t framingMask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

// Bits 0 and 1 hold the data bits less five, bit 2 the longer stop, bit 3 enables parity, bit 4
// makes it even and bit 5 makes it stick. So 0x1A is 2 + 8 + 16: seven bits, parity on, even.
const FramingCase framingCases[] = {
    { 0x03, CS8 }, // 8N1
    { 0x83, CS8 }, // DLAB set: framing unchanged
    { 0x1A, CS7 | PARENB }, // 7E1
    { 0x0A, CS7 | PARENB | PARODD }, // 7O1
    { 0x07, CS8 | CSTOPB }, // 8N2
    { 0x00, CS5 }, // 5N1
    { 0x04, CS5 | CSTOPB }, // 5N1.5
    { 0x2B, CS8 | PARENB | CMSPAR | PARODD }, // mark parity
    { 0x3B, CS8 | PARENB | CMSPAR }, // space parity
    { 0x23, CS8 }, // stick without parity enabled: none
    { 0x41, CS6 }, // the break bit is not framing
};

TEST(HostLineSerialFramingTest, TheLineControlRegisterGivesTheFraming)
{
    for (const FramingCase& testCase : framingCases) {
        termios settings {};
        // Starts with every framing flag set, so a row passes only if the old flags are cleared
        // and not merely added to. CLOCAL and CREAD are not framing and must survive.
        settings.c_cflag = CLOCAL | CREAD | CS8 | PARENB | PARODD | CSTOPB | CMSPAR;
        host::applyLineSettings({ 48, testCase.lineControl }, settings);
        EXPECT_EQ(settings.c_cflag & framingMask, testCase.flags) << "LCR " << int(testCase.lineControl);
        EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD)) << "LCR " << int(testCase.lineControl);
        EXPECT_EQ(cfgetospeed(&settings), speed_t(B2400));
        EXPECT_EQ(cfgetispeed(&settings), speed_t(B2400));
    }
}

TEST(HostLineSerialFramingTest, AnUnprogrammedDivisorLeavesTheSpeedAlone)
{
    termios settings {};
    cfsetospeed(&settings, B9600);
    cfsetispeed(&settings, B9600);
    host::applyLineSettings({ 0, 0x03 }, settings);
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B9600));
}

TEST(HostLineSerialFramingTest, MarkedInputGivesDataAndBreaksInAnyPieces)
{
    // A, a doubled FFh, a break, B received with a framing error, C.
    const Bytes raw { 'A', 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 'B', 'C' };
    for (std::size_t pieceBytes = 1; pieceBytes <= raw.size(); ++pieceBytes) {
        // One decoder serves all the pieces of a pass, because a mark can be cut anywhere: in
        // pieces of two, the first ends on an FFh whose meaning depends on the next byte.
        host::MarkedInput input;
        host::ByteQueue data;
        int breaks = 0;
        for (std::size_t start = 0; start < raw.size(); start += pieceBytes) {
            std::size_t count = std::min(pieceBytes, raw.size() - start);
            input.decode(std::span(raw).subspan(start, count), data);
            // Asked after every piece, so a break that was reported but not cleared would be
            // counted again and push the total above one.
            breaks += input.takeBreak() ? 1 : 0;
        }
        EXPECT_EQ(Bytes(data.front().begin(), data.front().end()), (Bytes { 'A', 0xFF, 'B', 'C' }))
            << "in pieces of " << pieceBytes;
        EXPECT_EQ(breaks, 1) << "in pieces of " << pieceBytes;
    }
}

} // namespace
