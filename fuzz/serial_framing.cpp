// What a real serial device delivers: the bytes the kernel read with PARMRK marks (FFh FFh
// for a received FFh, FFh 00h 00h for a break, FFh 00h x for a byte with a parity or
// framing error), cut into reads anywhere, and the divisor and line control register
// that the program sets, turned into termios settings.
//
// What must hold: the data and the break do not depend on where the reads were cut; a
// mark never makes data of its own, and input without an FFh passes as it came; the speed
// is the standard one nearest to the divisor's rate, the framing the register's.
//
// Input: the divisor (two bytes), the line control register, a byte that chooses where
// the reads are cut, then the device's bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "host/line/line_serial_framing.h"
#include "pc/uart_registers.h"

namespace {

constexpr std::uint8_t markByte = 0xFF;
constexpr unsigned slowestStandardBaud = 50;
constexpr tcflag_t characterSizes[] { CS5, CS6, CS7, CS8 };

struct Decoded {
    std::vector<std::uint8_t> data;
    bool breakReceived = false;
};

Decoded decodeInReads(std::span<const std::uint8_t> raw, std::size_t readBytes)
{
    host::MarkedInput input;
    host::ByteQueue data;
    Decoded decoded;
    for (std::size_t at = 0; at < raw.size(); at += readBytes) {
        input.decode(raw.subspan(at, std::min(readBytes, raw.size() - at)), data);
        decoded.breakReceived = input.takeBreak() || decoded.breakReceived;
    }
    std::span<const std::uint8_t> bytes = data.front();
    decoded.data.assign(bytes.begin(), bytes.end());
    return decoded;
}

void requireSettings(std::uint16_t divisor, std::uint8_t lineControl)
{
    termios settings {};
    host::applyLineSettings({ divisor, lineControl }, settings);
    fuzzing::require((settings.c_cflag & CSIZE) == characterSizes[lineControl & pc::lcrWordLengthBits],
        "the word length is the register's");
    fuzzing::require(((settings.c_cflag & PARENB) != 0) == ((lineControl & pc::lcrParityEnable) != 0),
        "parity is on when the register enables it");
    auto speed = host::nearestStandardSpeed(divisor);
    fuzzing::require(speed.has_value() == (divisor != 0), "a rate for every divisor but 0");
    if (!speed)
        return;
    fuzzing::require(cfgetospeed(&settings) == speed->speed, "the device runs at the speed chosen");
    double baud = static_cast<double>(host::uartBaudAtDivisorOne) / divisor;
    // Neighbouring standard speeds lie at most a factor of 2 apart, so from 50 baud up
    // the nearest is within a factor of the square root of 2; below, it is 50.
    if (baud >= slowestStandardBaud)
        fuzzing::require(
            std::fabs(std::log(speed->baud / baud)) <= std::log(std::sqrt(2.0)) + 1e-9, "the nearest standard speed");
    else
        fuzzing::require(speed->baud == slowestStandardBaud, "the slowest speed below it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    std::uint16_t divisor = input.word();
    std::uint8_t lineControl = input.byte();
    std::size_t readBytes = input.byte() % 16 + 1;
    std::span<const std::uint8_t> raw = input.rest();

    requireSettings(divisor, lineControl);

    Decoded whole = decodeInReads(raw, raw.size() + 1);
    Decoded cut = decodeInReads(raw, readBytes);
    fuzzing::require(whole.data == cut.data, "the data does not depend on where the reads were cut");
    fuzzing::require(whole.breakReceived == cut.breakReceived, "a break does not depend on where the reads were cut");
    fuzzing::require(whole.data.size() <= raw.size(), "a mark never makes data of its own");
    if (std::find(raw.begin(), raw.end(), markByte) == raw.end())
        fuzzing::require(std::equal(whole.data.begin(), whole.data.end(), raw.begin(), raw.end()),
            "input without a mark passes as it came");
    return 0;
}
