// The UART's speed and framing as termios settings for a real serial device, and the
// marked input through which the kernel reports a received break.
//
// Speed: the UART's clock gives 115200 baud at divisor 1, so the rate is 115200 divided
// by the divisor latch, and the device runs at the standard speed nearest to it.
// Framing: the line control register's word length, stop bits and parity, including
// the stick parity that termios calls CMSPAR.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <termios.h>

#include "host/line/line_queue.h"
#include "pc/serial_line.h"

namespace host {

inline constexpr unsigned uartBaudAtDivisorOne = 115200;

struct StandardSpeed {
    unsigned baud;
    speed_t speed;
};

// Nothing for divisor 0: the program has not set a rate yet.
std::optional<StandardSpeed> nearestStandardSpeed(std::uint16_t divisor);
// Sets speed and framing in `settings`; leaves the speed alone while the divisor is 0.
void applyLineSettings(pc::LineSettings line, termios& settings);

// Input read with PARMRK set: FFh FFh is one FFh, FFh 00h 00h a break, and FFh 00h x
// the byte x received with a parity or framing error, which the line passes on as it
// came. A mark may be split across reads.
class MarkedInput {
public:
    // Appends the data bytes of `raw` to `data`.
    void decode(std::span<const std::uint8_t> raw, ByteQueue& data);
    // True once for each break received.
    bool takeBreak();

private:
    enum class State { data, afterMark, afterMarkAndNul };

    State m_state = State::data;
    bool m_breakReceived = false;
};

} // namespace host
