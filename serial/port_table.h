// The device-independent face of the serial library: the table of port operations that a
// device layer fills, the registry of open ports, the status word and the status codes.
#pragma once

#include <array>
#include <cstdint>

#include "serial/port_record.h"

namespace serial {

namespace portStatusCode {
inline constexpr std::uint16_t success = 0;
inline constexpr std::uint16_t allocationFailed = 8;
inline constexpr std::uint16_t noFreePort = 2900;
inline constexpr std::uint16_t receiverOverrun = 2901;
inline constexpr std::uint16_t parityError = 2902;
inline constexpr std::uint16_t framingError = 2903;
inline constexpr std::uint16_t bufferOverflow = 2921;
inline constexpr std::uint16_t noCharacter = 2922;
inline constexpr std::uint16_t waitTimedOut = 2923;
inline constexpr std::uint16_t waitAborted = 2926;
inline constexpr std::uint16_t badBufferSize = 8901;
inline constexpr std::uint16_t noDeviceLayer = 8905;
inline constexpr std::uint16_t noUart = 8906;
inline constexpr std::uint16_t badFlowThreshold = 18901;
inline constexpr std::uint16_t badBaudRate = 18903;
inline constexpr std::uint16_t flowWithoutOption = 18904;
// Conditions on an open port are reported as their base code plus this.
inline constexpr std::uint16_t reportedOffset = 10000;
} // namespace portStatusCode

struct PortDispatchTable {
    void (*openPortWithLine)(PortRecord*& port, std::int8_t portIndex, std::int32_t baud, std::uint8_t parity,
        std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t inSize, std::uint16_t outSize,
        std::uint16_t options);
    void (*openPort)(PortRecord*& port, std::int8_t portIndex, std::uint16_t inSize, std::uint16_t outSize);
    void (*closePort)(PortRecord*& port);
    void (*setLine)(
        PortRecord* port, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
    void (*getLine)(PortRecord* port, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& dataBits,
        std::uint8_t& stopBits, bool fromHardware);
    void (*setModemControl)(PortRecord* port, bool dtr, bool rts);
    void (*getModemControl)(PortRecord* port, bool& dtr, bool& rts);
    void (*getChar)(PortRecord* port, std::uint8_t& ch);
    void (*peekChar)(PortRecord* port, std::uint8_t& ch, std::uint16_t position);
    void (*putChar)(PortRecord* port, std::uint8_t ch);
    void (*startTransmit)(PortRecord* port);
    bool (*charReady)(PortRecord* port);
    bool (*transmitReady)(PortRecord* port);
    void (*sendBreak)(PortRecord* port);
    void (*activatePort)(PortRecord* port, bool installVector);
    void (*deactivatePort)(PortRecord* port, bool restoreVector);
    void (*savePortState)(PortRecord* port, UartSavedState& state);
    void (*restorePortState)(PortRecord* port, UartSavedState state);
    void (*reportPortError)(PortRecord* port, std::uint16_t code);
    std::uint8_t (*readLineStatus)(PortRecord* port);
    std::uint8_t (*getModemStatus)(PortRecord* port);
    void (*setHardwareFlow)(
        PortRecord* port, bool enable, std::uint16_t offThreshold, std::uint16_t onThreshold, std::uint16_t options);
    std::uint8_t (*hardwareFlowState)(PortRecord* port);
    void (*setSoftwareFlow)(
        PortRecord* port, bool enable, std::uint16_t xoffThreshold, std::uint16_t xonThreshold, std::uint8_t options);
    std::uint8_t (*softwareFlowState)(PortRecord* port);
    void (*setFlowChars)(PortRecord* port, std::uint8_t xonChar, std::uint8_t xoffChar, bool resume);
    void (*bufferCounts)(
        PortRecord* port, std::uint16_t& inFree, std::uint16_t& outFree, std::uint16_t& inUsed, std::uint16_t& outUsed);
    void (*flushBuffers)(PortRecord* port, bool flushInput, bool flushOutput);
    void (*setPortDefaults)(std::int8_t portIndex, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
};

inline constexpr int registrySize = 36;

struct SerialLibrary {
    PortDispatchTable table {};
    std::uint16_t portStatus = 0;
    std::array<PortRecord*, registrySize + 1> portRegistry {}; // entries 1 to 36; 0 unused
    void (*previousExitProc)() = nullptr;
};

SerialLibrary& serialLibrary();
// Only tests start the library afresh in the same process.
void resetSerialLibrary();

inline PortDispatchTable& portTable()
{
    return serialLibrary().table;
}
inline std::uint16_t& portStatus()
{
    return serialLibrary().portStatus;
}

// Fills every entry but reportPortError with its not-open default, empties the registry
// and puts closeAllPorts on the exit chain.
void installPortDefaults();
void closeAllPorts();

void reportPortError(PortRecord* port, std::uint16_t code);
void noErrorProc(void* data, std::uint16_t& code);
bool noAbort();

// Heap and range helpers shared by the device layers.
bool tryAlloc(void*& pointer, std::uint16_t sizeBytes);
void freeAndNil(void*& pointer, std::uint16_t sizeBytes);
bool inRange(std::uint16_t value, std::uint16_t lo, std::uint16_t hi);

} // namespace serial
