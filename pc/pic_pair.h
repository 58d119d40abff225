// The AT's two 8259A interrupt controllers: the master at 20h/21h, the slave at A0h/A1h
// with its INT output on the master's input 2, and the sixteen IRQ lines into them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/interrupt_controller.h"
#include "pc/io_bus.h"
#include "pc/irq_line.h"
#include "pc/pic_chip.h"

namespace pc {

inline constexpr int irqCount = 16;
inline constexpr std::uint8_t masterVectorBase = 0x08;
inline constexpr std::uint8_t slaveVectorBase = 0x70;

class PicPair final : public InterruptController {
public:
    // Programmed as the BIOS leaves them (see the constructor).
    PicPair();
    PicPair(const PicPair&) = delete;
    PicPair& operator=(const PicPair&) = delete;

    void attachTo(IoBus& bus);

    // IRQ 0-7 go to the master, 8-15 to the slave, irq 0 to 15. The master's input 2
    // carries the slave, so the bus's IRQ 2 is wired to the slave's input 1, as on every
    // AT: IRQ 2 and IRQ 9 are the same line.
    IrqLine& irqLine(int irq);

    // Both chips take part when the request is the slave's: the master's input 2 and the
    // slave's input go in service together.
    std::optional<std::uint8_t> acknowledge() override;
    bool requesting() const override { return m_master.outputHigh(); }

private:
    class Input final : public IrqLine {
    public:
        Input(Pic8259& chip, int input)
            : m_chip(chip)
            , m_input(input)
        {
        }
        void setLevel(bool high) override { m_chip.setInputLevel(m_input, high); }

    private:
        Pic8259& m_chip;
        int m_input;
    };

    void programAsBios();

    Pic8259 m_master { PicRole::master };
    Pic8259 m_slave { PicRole::slave };
    // Indexed by controller input: 0-7 the master's (2 driven by the slave), 8-15 the
    // slave's. Filled once in the constructor and never resized, so references stay valid.
    std::vector<Input> m_inputs;
};

} // namespace pc
