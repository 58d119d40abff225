// A UART's registers by their short datasheet names, COM1's ports of them, and the rate and
// framing that the UART tests program, for tests that drive a card register by register.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/uart_registers.h"

namespace testing_support::uart_names {

inline constexpr std::uint16_t com1 = 0x3F8;
inline constexpr pc::UartRegister rbr = pc::UartRegister::data;
inline constexpr pc::UartRegister thr = pc::UartRegister::data;
inline constexpr pc::UartRegister dll = pc::UartRegister::divisorLow;
inline constexpr pc::UartRegister ier = pc::UartRegister::interruptEnable;
inline constexpr pc::UartRegister dlm = pc::UartRegister::divisorHigh;
inline constexpr pc::UartRegister iir = pc::UartRegister::interruptId;
inline constexpr pc::UartRegister fcr = pc::UartRegister::fifoControl;
inline constexpr pc::UartRegister lcr = pc::UartRegister::lineControl;
inline constexpr pc::UartRegister mcr = pc::UartRegister::modemControl;
inline constexpr pc::UartRegister lsr = pc::UartRegister::lineStatus;
inline constexpr pc::UartRegister msr = pc::UartRegister::modemStatus;
inline constexpr pc::UartRegister scr = pc::UartRegister::scratch;

constexpr std::uint16_t com1Port(pc::UartRegister reg)
{
    return static_cast<std::uint16_t>(com1 + static_cast<int>(reg));
}

inline constexpr std::uint8_t eightNoneOne = 0x03;
inline constexpr std::uint16_t divisor9600 = 12;
// 10 bits at 9600 baud.
inline constexpr pc::Nanoseconds characterTime9600 { 1041666 };

} // namespace testing_support::uart_names
