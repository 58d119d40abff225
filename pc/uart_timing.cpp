#include "pc/uart_timing.h"

#include "pc/uart_registers.h"

namespace pc {

namespace {
// The baud rate generator divides the crystal by the divisor, and the UART takes 16 of its
// clocks per bit.
constexpr std::int64_t crystalHz = 1843200;
constexpr std::int64_t clocksPerBit = 16;
constexpr std::int64_t nanosecondsPerSecond = 1000000000;
// A divisor of 0 loads the 16-bit counter with 0, which then counts the full 65536 steps.
constexpr std::int64_t divisorOfZero = 65536;
constexpr std::int64_t minimumDataBits = 5;
constexpr std::int64_t fiveDataBits = 5;

// Counted in half bits, for the 1.5 stop bits of 5-bit characters.
std::int64_t halfBitsPerCharacter(std::uint8_t lineControl)
{
    std::int64_t dataBits = minimumDataBits + (lineControl & lcrWordLengthBits);
    std::int64_t bits = 1 + dataBits + ((lineControl & lcrParityEnable) ? 1 : 0);
    std::int64_t stopHalfBits = 2;
    if (lineControl & lcrTwoStopBits)
        stopHalfBits = dataBits == fiveDataBits ? 3 : 4;
    return 2 * bits + stopHalfBits;
}
} // namespace

Nanoseconds uartCharacterTime(std::uint16_t divisor, std::uint8_t lineControl)
{
    std::int64_t effectiveDivisor = divisor == 0 ? divisorOfZero : divisor;
    std::int64_t halfBits = halfBitsPerCharacter(lineControl);
    return Nanoseconds(halfBits * effectiveDivisor * clocksPerBit * nanosecondsPerSecond / (2 * crystalHz));
}

} // namespace pc
