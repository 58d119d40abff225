// One serial card as its TALVERIN_COMn variable describes it: which COM port it is, the
// UART model and where it sits, and the line behind it.
#pragma once

#include <cstdint>

#include "host/line/line_back_end.h"
#include "pc/uart.h"

namespace host {

inline constexpr int firstComNumber = 1;
inline constexpr int lastComNumber = 8;

struct ComAddress {
    std::uint16_t base = 0;
    std::uint8_t irq = 0;
};

struct ComSettings : LineSettings {
    int comNumber = firstComNumber;
    pc::UartModel uart = pc::UartModel::uart16550A;
    ComAddress address;
};

} // namespace host
