// The `loop` line: a loopback plug in the port, as a technician uses to test one. What
// the UART sends comes back to it; DTR is wired to DSR and DCD, RTS to CTS, and the space a
// break holds on the output holds the input too, for as long as it lasts.
#pragma once

#include "host/line/line_host.h"
#include "host/line/line_queue.h"

namespace host {

// How many sent bytes the plug holds before the transmitter must wait for the receiver
// to take some: bounded, since the plug has no wire to lose them on.
inline constexpr std::size_t loopbackLimitBytes = 4096;

class LoopbackPlug final : public HostLine {
public:
    explicit LoopbackPlug(LineOptions options)
        : m_options(options)
    {
    }

    ModemOutputs modemOutputs() const override { return m_outputs; }

    std::optional<std::uint8_t> receiveByte() override { return m_looped.pop(); }
    bool transmitByte(std::uint8_t byte) override;
    pc::ModemInputs modemInputs() const override;
    void setModemOutputs(bool dtr, bool rts) override { m_outputs = { dtr, rts }; }
    void setBreak(bool on) override { m_breakOn = on; }
    bool heldAtSpace() const override { return m_breakOn; }
    bool paced() const override { return m_options.pace; }

private:
    LineOptions m_options;
    ByteQueue m_looped;
    // The UART's pins as the BBS left the port: DTR and RTS up.
    ModemOutputs m_outputs { .dtr = true, .rts = true };
    bool m_breakOn = false;
};

} // namespace host
