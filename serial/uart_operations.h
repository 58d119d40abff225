// The UART layer's operations on an open port: line settings, modem control lines,
// characters in and out of the ring buffers, status, buffer counts and flushing.
#pragma once

#include <cstdint>

#include "serial/port_record.h"

namespace serial {

inline constexpr std::int32_t lowestBaud = 110;
inline constexpr std::int32_t highestBaud = 115200;

void setLine(PortRecord* port, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
void getLine(PortRecord* port, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& dataBits, std::uint8_t& stopBits,
    bool fromHardware);
void setModemControl(PortRecord* port, bool dtr, bool rts);
void getModemControl(PortRecord* port, bool& dtr, bool& rts);

void getChar(PortRecord* port, std::uint8_t& ch);
// Position 1 is the character getChar would return next.
void peekChar(PortRecord* port, std::uint8_t& ch, std::uint16_t position);
void putChar(PortRecord* port, std::uint8_t ch);
bool charReady(PortRecord* port);
bool transmitReady(PortRecord* port);
void sendBreak(PortRecord* port);

std::uint8_t readLineStatus(PortRecord* port);
std::uint8_t getModemStatus(PortRecord* port);
void bufferCounts(
    PortRecord* port, std::uint16_t& inFree, std::uint16_t& outFree, std::uint16_t& inUsed, std::uint16_t& outUsed);
void flushBuffers(PortRecord* port, bool flushInput, bool flushOutput);

} // namespace serial
