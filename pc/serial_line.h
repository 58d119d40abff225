// The far side of a UART: the caller's line as a host back end presents it (a socket, a
// pty, a real serial device, a loopback plug, or a test's own line).
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

// The modem status inputs a UART sees (MSR bits 4-7).
struct ModemInputs {
    bool cts = false;
    bool dsr = false;
    bool ri = false;
    bool dcd = false;
};

// Speed and framing as the program set them: the divisor latch and the line control
// register. Only a line that drives real hardware or paces output needs them.
struct LineSettings {
    std::uint16_t divisor = 0;
    std::uint8_t lineControl = 0;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // The next byte the far side sent, when one has arrived.
    virtual std::optional<std::uint8_t> receiveByte() = 0;
    // Offers one byte for the far side; false while the line cannot take it (the peer
    // is slow), and the UART holds the byte in its shift register until it can.
    virtual bool transmitByte(std::uint8_t byte) = 0;

    virtual ModemInputs modemInputs() const = 0;
    virtual void setModemOutputs(bool dtr, bool rts) = 0;
    virtual void setLineSettings(LineSettings) { }
    virtual void setBreak(bool) { }
    // True once for each break the far side sent, on a line that knows of whole breaks only
    // (a telnet BREAK, a real port's receiver that has timed it already).
    virtual bool takeBreak() { return false; }
    // Whether the far side holds the line at space at this moment, on a line that passes
    // the level through as it is (a loopback plug): the UART's receiver times it, and only
    // a space that lasts a whole character time is a break.
    virtual bool heldAtSpace() const { return false; }
    // Whether characters move at the programmed rate, as on a real line, or as fast as
    // the host can carry them; a line may stop pacing when nobody is left to receive.
    virtual bool paced() const { return false; }
};

} // namespace pc
