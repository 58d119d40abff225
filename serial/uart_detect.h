// Finding a UART at an address and telling the 8250-family members apart, its FIFOs, and
// saving and restoring the registers a port open changes.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/port_record.h"

namespace serial {

enum UartType : std::uint8_t {
    uartNone = 0,
    uart8250B = 1, // no scratch register
    uart16450 = 2, // 8250A or 16450: scratch register, no FIFO
    uart16550 = 3, // FIFO that cannot be used
    uart16550A = 4,
};

enum class PresenceCheck : std::uint8_t { skip, check };

std::string_view uartTypeName(UartType type);

// The bits every UART reads as zero are zero in IER, IIR and MCR.
bool uartLooksPresent(std::uint16_t base);
// IER takes a 0 and reads it back; its value is put back afterwards.
bool ierWritable(std::uint16_t base);
// Leaves FIFOs that were off off, and FIFOs that were on on with the 14-byte trigger.
UartType detectUart(std::uint16_t base, PresenceCheck presence);

enum class FifoMode : std::uint8_t { off, on };
void setFifo(std::uint16_t base, FifoMode mode, std::uint8_t triggerBytes);

void saveUartRegisters(std::uint16_t base, UartSavedState& state);
// Puts the registers, the FIFO state and the interrupt vector back as saved.
void restoreUartRegisters(std::uint16_t base, const UartSavedState& state);

} // namespace serial
