// The registers of the 8250-family UARTs, with every bit the UART layer uses.
#pragma once

#include <cstdint>

namespace serial::uart {

// Register offsets from the UART's base address.
enum Register : std::uint8_t {
    regData = 0, // receive buffer on read, transmit holding on write
    regDivisorLow = 0, // while LCR bit 7 is set
    regInterruptEnable = 1,
    regDivisorHigh = 1, // while LCR bit 7 is set
    regInterruptId = 2, // on read
    regFifoControl = 2, // on write
    regLineControl = 3,
    regModemControl = 4,
    regLineStatus = 5,
    regModemStatus = 6,
    regScratch = 7,
};

// Interrupt enable register.
inline constexpr std::uint8_t ierReceivedData = 0x01;
inline constexpr std::uint8_t ierTransmitEmpty = 0x02;
inline constexpr std::uint8_t ierLineStatus = 0x04;
inline constexpr std::uint8_t ierModemStatus = 0x08;
inline constexpr std::uint8_t ierOff = 0x00;
// Received data, line status and modem status; transmit-empty only while sending.
inline constexpr std::uint8_t ierActive = ierReceivedData | ierLineStatus | ierModemStatus;
inline constexpr std::uint8_t ierActiveSending = ierActive | ierTransmitEmpty;
// Bits that every 8250-family UART reads as zero.
inline constexpr std::uint8_t ierAlwaysZero = 0xF0;

// Interrupt identification register.
inline constexpr std::uint8_t iirNoInterrupt = 0x01;
inline constexpr std::uint8_t iirCauseMask = 0x06;
inline constexpr std::uint8_t iirModemStatus = 0x00;
inline constexpr std::uint8_t iirTransmitEmpty = 0x02;
inline constexpr std::uint8_t iirReceivedData = 0x04; // also the FIFO's character time-out
inline constexpr std::uint8_t iirLineStatus = 0x06;
inline constexpr std::uint8_t iirAlwaysZero = 0x30;
inline constexpr std::uint8_t iirFifoMask = 0xC0;
inline constexpr std::uint8_t iirNoFifo = 0x00;
inline constexpr std::uint8_t iirFifo16550 = 0x80; // FIFO on, but the 16550's is not usable
inline constexpr std::uint8_t iirFifo16550A = 0xC0;

// FIFO control register: enable bit and receive trigger level.
inline constexpr std::uint8_t fcrOff = 0x00;
inline constexpr std::uint8_t fcrEnable = 0x01;
inline constexpr std::uint8_t fcrTrigger1 = 0x00;
inline constexpr std::uint8_t fcrTrigger4 = 0x40;
inline constexpr std::uint8_t fcrTrigger8 = 0x80;
inline constexpr std::uint8_t fcrTrigger14 = 0xC0;

// Line control register.
inline constexpr std::uint8_t lcrWordLengthBits = 0x03;
inline constexpr std::uint8_t lcrTwoStopBits = 0x04;
inline constexpr std::uint8_t lcrParityEnable = 0x08;
inline constexpr std::uint8_t lcrParityMask = 0x38;
inline constexpr std::uint8_t lcrParityOdd = 0x08;
inline constexpr std::uint8_t lcrParityEven = 0x18;
inline constexpr std::uint8_t lcrParityMark = 0x28;
inline constexpr std::uint8_t lcrParitySpace = 0x38;
inline constexpr std::uint8_t lcrBreak = 0x40;
inline constexpr std::uint8_t lcrDivisorLatch = 0x80;

// Modem control register.
inline constexpr std::uint8_t mcrDtr = 0x01;
inline constexpr std::uint8_t mcrRts = 0x02;
inline constexpr std::uint8_t mcrOut2 = 0x08; // connects the UART's interrupt line on a PC
inline constexpr std::uint8_t mcrLoopback = 0x10;
inline constexpr std::uint8_t mcrAlwaysZero = 0xE0;

// Line status register.
inline constexpr std::uint8_t lsrDataReady = 0x01;
inline constexpr std::uint8_t lsrOverrun = 0x02;
inline constexpr std::uint8_t lsrParityError = 0x04;
inline constexpr std::uint8_t lsrFramingError = 0x08;
inline constexpr std::uint8_t lsrBreak = 0x10;
inline constexpr std::uint8_t lsrTransmitHoldingEmpty = 0x20;
inline constexpr std::uint8_t lsrTransmitterEmpty = 0x40;
inline constexpr std::uint8_t lsrLineErrors = lsrOverrun | lsrParityError | lsrFramingError;

// Modem status register.
inline constexpr std::uint8_t msrDeltaCts = 0x01;
inline constexpr std::uint8_t msrDeltaDsr = 0x02;
inline constexpr std::uint8_t msrTrailingEdgeRi = 0x04;
inline constexpr std::uint8_t msrDeltaDcd = 0x08;
inline constexpr std::uint8_t msrCts = 0x10;
inline constexpr std::uint8_t msrDsr = 0x20;
inline constexpr std::uint8_t msrRi = 0x40;
inline constexpr std::uint8_t msrDcd = 0x80;
// Change bits the port keeps until a reader clears them.
inline constexpr std::uint8_t msrStickyChanges = msrDeltaCts | msrDeltaDsr | msrDeltaDcd;

// The value the scratch-register test writes and expects back.
inline constexpr std::uint8_t scratchTestValue = 0xF0;

// Divisor latch clock: the divisor for a rate is this divided by the rate.
inline constexpr std::int32_t divisorClockBaud = 115200;

} // namespace serial::uart
