// Setting up and reporting flow control: hardware (CTS/DSR gate sending, DTR/RTS throttle
// the remote sender) and software (XON/XOFF).
#pragma once

#include <cstdint>

#include "serial/port_record.h"

namespace serial {

// setHardwareFlow options.
inline constexpr std::uint16_t hwFlowDtrThrottles = 0x01;
inline constexpr std::uint16_t hwFlowRtsThrottles = 0x02;
inline constexpr std::uint16_t hwFlowDsrGates = 0x04;
inline constexpr std::uint16_t hwFlowCtsGates = 0x08;
inline constexpr std::uint16_t hwFlowDtrReadyLow = 0x10;
inline constexpr std::uint16_t hwFlowRtsReadyLow = 0x20;
inline constexpr std::uint16_t hwFlowDsrReadyLow = 0x40;
inline constexpr std::uint16_t hwFlowCtsReadyLow = 0x80;

// setSoftwareFlow options (PortRecord::swFlowOptions).
inline constexpr std::uint8_t swFlowSendXoff = 0x01;
inline constexpr std::uint8_t swFlowObeyXoff = 0x02;

// Why sending is held (PortRecord::txBlocked).
inline constexpr std::uint8_t txNotBlocked = 0;
inline constexpr std::uint8_t txBlockedByLines = 1;
inline constexpr std::uint8_t txBlockedByXoff = 2;

// Results of hardwareFlowState and softwareFlowState.
enum FlowState : std::uint8_t {
    flowOff = 0,
    flowNothingHeld = 1,
    flowSendingHeld = 2,
    flowReceivingThrottled = 3,
    flowBothHeld = 4,
};

void setHardwareFlow(
    PortRecord* port, bool enable, std::uint16_t offThreshold, std::uint16_t onThreshold, std::uint16_t options);
std::uint8_t hardwareFlowState(PortRecord* port);
void setSoftwareFlow(
    PortRecord* port, bool enable, std::uint16_t xoffThreshold, std::uint16_t xonThreshold, std::uint8_t options);
std::uint8_t softwareFlowState(PortRecord* port);
// With resume, ends a hold by a received XOFF; equal characters keep the stored pair.
void setFlowChars(PortRecord* port, std::uint8_t xonChar, std::uint8_t xoffChar, bool resume);

} // namespace serial
