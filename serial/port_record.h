// The serial library's record of one open port, and the UART state saved when it opened.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace serial {

// Option bits of PortRecord::options.
inline constexpr std::uint16_t optRestoreOnClose = 0x10;
inline constexpr std::uint16_t optDropLinesOnClose = 0x20;
inline constexpr std::uint16_t optRaiseLinesOnOpen = 0x40;
inline constexpr std::uint16_t optSlavePic = 0x1000;
inline constexpr std::uint16_t defaultPortOptions = 0x0077;

struct UartSavedState {
    std::uint8_t ier = 0;
    std::uint8_t mcr = 0;
    std::uint8_t lcr = 0;
    std::uint8_t divisorLow = 0;
    std::uint8_t divisorHigh = 0;
    std::uint8_t fifoStatus = 0; // IIR, taken only on a 16550A
    pc::InterruptHandler previousVector = nullptr;
};

struct PortRecord;
using CloseProc = void (*)(PortRecord*& port);
using ErrorProc = void (*)(void* data, std::uint16_t& code);
using AbortFunc = bool (*)();
using ModemStatusPoll = void (*)(PortRecord* port);

struct PortRecord {
    std::uint16_t base = 0;
    std::uint16_t options = defaultPortOptions;
    std::uint16_t inSize = 0;
    std::uint16_t inCount = 0;
    std::uint16_t outSize = 0;
    std::uint16_t outCount = 0;
    std::uint16_t overflowCount = 0;
    std::uint16_t xoffThreshold = 0;
    std::uint16_t xonThreshold = 0;
    std::uint16_t hwOffThreshold = 0;
    std::uint16_t hwOnThreshold = 0;
    std::int32_t baud = 0;
    std::uint8_t* inBuf = nullptr;
    std::uint8_t* inHead = nullptr;
    std::uint8_t* inTail = nullptr;
    std::uint8_t* inEnd = nullptr;
    std::uint8_t* outBuf = nullptr;
    std::uint8_t* outHead = nullptr;
    std::uint8_t* outTail = nullptr;
    std::uint8_t* outEnd = nullptr;
    std::int8_t portIndex = 0;
    std::uint8_t vector = 0;
    std::uint8_t irq = 0;
    std::uint8_t ierValue = 0;
    std::uint8_t registryIndex = 0;
    std::uint8_t entryNumber = 0;
    std::uint8_t msr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t lsr = 0;
    std::uint8_t lcr = 0;
    std::uint8_t swFlowOptions = 0;
    bool xoffReceived = false;
    bool xoffSent = false;
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
    bool txIdle = true;
    bool txBuffered = true;
    bool txIntOn = false;
    bool is8250B = false;
    std::uint8_t parity = 0;
    std::uint8_t dataBits = 8;
    std::uint8_t stopBits = 1;
    std::uint8_t txBlocked = 0;
    std::uint8_t hwTxLevels = 0;
    std::uint8_t hwTxMask = 0;
    std::uint8_t hwRxReadyLevels = 0;
    std::uint8_t hwRxLines = 0;
    bool rxThrottled = false;
    bool plainStatusCodes = false;
    CloseProc closeProc = nullptr;
    ErrorProc errorProc = nullptr;
    void* errorData = nullptr;
    AbortFunc abortFunc = nullptr;
    UartSavedState savedState;
    // Counted by the interrupt routine at each run, so that a watch can tell a port whose
    // interrupt does not come (carrierDetectNow); the count the watch saw last; and the
    // device layer's way to read the modem status without its interrupt, none where the
    // device has no such thing.
    std::uint16_t interruptsServed = 0;
    std::uint16_t interruptsSeenByWatch = 0;
    ModemStatusPoll pollModemStatus = nullptr;
};

} // namespace serial
