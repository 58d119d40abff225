// The registers of the 8250 family of UARTs and their bits, by offset from the card's base
// address, as the National Semiconductor PC16550D datasheet names them.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint16_t uartPortCount = 8;

enum class UartRegister : std::uint8_t {
    data = 0, // RBR on read, THR on write
    divisorLow = 0, // DLL while LCR's DLAB is set
    interruptEnable = 1, // IER
    divisorHigh = 1, // DLM while DLAB is set
    interruptId = 2, // IIR on read
    fifoControl = 2, // FCR on write
    lineControl = 3, // LCR
    modemControl = 4, // MCR
    lineStatus = 5, // LSR
    modemStatus = 6, // MSR
    scratch = 7, // SCR
};

// IER
inline constexpr std::uint8_t ierReceivedData = 0x01;
inline constexpr std::uint8_t ierTransmitEmpty = 0x02;
inline constexpr std::uint8_t ierLineStatus = 0x04;
inline constexpr std::uint8_t ierModemStatus = 0x08;
inline constexpr std::uint8_t ierWritableBits = 0x0F;

// IIR: bit 0 clear while an interrupt is pending, bits 3-1 its cause, bits 7-6 the FIFO state.
inline constexpr std::uint8_t iirNoInterrupt = 0x01;
inline constexpr std::uint8_t iirModemStatus = 0x00;
inline constexpr std::uint8_t iirTransmitEmpty = 0x02;
inline constexpr std::uint8_t iirReceivedData = 0x04;
inline constexpr std::uint8_t iirLineStatus = 0x06;
inline constexpr std::uint8_t iirCharacterTimeout = 0x0C;
inline constexpr std::uint8_t iirFifo16550 = 0x80; // FIFO on: all that the 16550 shows
inline constexpr std::uint8_t iirFifo16550A = 0xC0; // FIFOs on and working

// FCR
inline constexpr std::uint8_t fcrEnable = 0x01;
inline constexpr std::uint8_t fcrClearReceive = 0x02;
inline constexpr std::uint8_t fcrClearTransmit = 0x04;
inline constexpr std::uint8_t fcrTriggerShift = 6;
inline constexpr std::uint8_t fcrTrigger1 = 0x00;
inline constexpr std::uint8_t fcrTrigger4 = 0x40;
inline constexpr std::uint8_t fcrTrigger8 = 0x80;
inline constexpr std::uint8_t fcrTrigger14 = 0xC0;

// LCR
inline constexpr std::uint8_t lcrWordLengthBits = 0x03; // 5 + this many data bits
inline constexpr std::uint8_t lcrTwoStopBits = 0x04; // 2 stop bits, 1.5 with 5 data bits
inline constexpr std::uint8_t lcrParityEnable = 0x08;
inline constexpr std::uint8_t lcrFramingBits = 0x3F; // word length, stop bits and parity
inline constexpr std::uint8_t lcrBreak = 0x40;
inline constexpr std::uint8_t lcrDivisorLatch = 0x80; // DLAB

// MCR
inline constexpr std::uint8_t mcrDtr = 0x01;
inline constexpr std::uint8_t mcrRts = 0x02;
inline constexpr std::uint8_t mcrOut1 = 0x04;
inline constexpr std::uint8_t mcrOut2 = 0x08;
inline constexpr std::uint8_t mcrLoopback = 0x10;
inline constexpr std::uint8_t mcrWritableBits = 0x1F;

// LSR
inline constexpr std::uint8_t lsrDataReady = 0x01;
inline constexpr std::uint8_t lsrOverrun = 0x02;
inline constexpr std::uint8_t lsrParityError = 0x04;
inline constexpr std::uint8_t lsrFramingError = 0x08;
inline constexpr std::uint8_t lsrBreak = 0x10;
inline constexpr std::uint8_t lsrErrorBits = lsrOverrun | lsrParityError | lsrFramingError | lsrBreak;
inline constexpr std::uint8_t lsrTransmitHoldingEmpty = 0x20; // THRE
inline constexpr std::uint8_t lsrTransmitterEmpty = 0x40; // TEMT
inline constexpr std::uint8_t lsrFifoError = 0x80;

// MSR
inline constexpr std::uint8_t msrDeltaCts = 0x01;
inline constexpr std::uint8_t msrDeltaDsr = 0x02;
inline constexpr std::uint8_t msrTrailingEdgeRi = 0x04; // TERI
inline constexpr std::uint8_t msrDeltaDcd = 0x08;
inline constexpr std::uint8_t msrDeltaBits = 0x0F;
inline constexpr std::uint8_t msrCts = 0x10;
inline constexpr std::uint8_t msrDsr = 0x20;
inline constexpr std::uint8_t msrRi = 0x40;
inline constexpr std::uint8_t msrDcd = 0x80;

} // namespace pc
