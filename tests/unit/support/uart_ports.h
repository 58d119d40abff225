// For tests that drive a UART register by register: the registers by their short datasheet
// names, COM1's ports of them, the rates and framing the tests program, a driver's set-up of
// a card, and an IRQ line that goes nowhere for a card on no machine.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/io_bus.h"
#include "pc/irq_line.h"
#include "pc/uart_registers.h"

namespace testing_support::uart_ports {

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
inline constexpr std::uint16_t divisor2400 = 48;
inline constexpr std::uint16_t divisor9600 = 12;
// 10 bits at 9600 baud.
inline constexpr pc::Nanoseconds characterTime9600 { 1041666 };

inline constexpr std::uint8_t fifosOnAndCleared = pc::fcrEnable | pc::fcrClearReceive | pc::fcrClearTransmit;

// What a driver writes to start COM1: the divisor through the latch, the framing, then FIFO
// control.
inline void programCom1(pc::IoDevice& uart, std::uint16_t divisor, std::uint8_t lineControl, std::uint8_t fifoControl)
{
    uart.ioWrite(com1Port(lcr), pc::lcrDivisorLatch | lineControl);
    uart.ioWrite(com1Port(dll), static_cast<std::uint8_t>(divisor));
    uart.ioWrite(com1Port(dlm), static_cast<std::uint8_t>(divisor >> 8));
    uart.ioWrite(com1Port(lcr), lineControl);
    uart.ioWrite(com1Port(fcr), fifoControl);
}

class UnconnectedIrq final : public pc::IrqLine {
public:
    void setLevel(bool) override { }
};

} // namespace testing_support::uart_ports
