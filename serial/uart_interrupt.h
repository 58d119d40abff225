// The UART interrupt routine: received characters into the receive ring buffer, queued
// characters out of the send ring buffer, line and modem status, flow control.
#pragma once

#include <cstdint>

#include "serial/port_record.h"

namespace serial {

// Hardware interrupt entry points; entry k serves the port in registry entry k.
void interruptEntry1();
void interruptEntry2();
void interruptEntry3();
void interruptEntry4();

// Serves every pending cause of the port's UART, then ends the interrupt at the 8259s.
// Runs with interrupts disabled.
void uartInterrupt(PortRecord* port);

// Serves the UART's modem status as its interrupt would, with interrupts disabled: for a
// port whose interrupt does not come (an IRQ setting that is not the card's), so that a
// hang-up is still seen.
void pollModemStatus(PortRecord* port);

// Sends the next queued character unless a transmission is already running under
// interrupts. Callers disable interrupts around it.
void startTransmit(PortRecord* port);
// Sends the character at outTail unless flow control holds sending.
void transmitNext(PortRecord* port);
// Waits for the transmit holding register and writes one byte to it.
void sendByteNow(PortRecord* port, std::uint8_t byte);

} // namespace serial
