// One Intel 8259A programmable interrupt controller: eight request inputs, the interrupt
// request, in-service and mask registers, priority resolution and the commands that
// program it.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/io_bus.h"
#include "pc/irq_line.h"

namespace pc {

// Wired on the board by the chip's SP/EN pin: high on the master, low on the slave.
enum class PicRole { master, slave };

class Pic8259 final : public IoDevice {
public:
    explicit Pic8259(PicRole role)
        : m_role(role)
    {
    }
    Pic8259(const Pic8259&) = delete;
    Pic8259& operator=(const Pic8259&) = delete;

    // Port bit 0 selects the command port (0) or the data port (1).
    std::uint8_t ioRead(std::uint16_t port) override;
    void ioWrite(std::uint16_t port, std::uint8_t value) override;

    void setInputLevel(int input, bool high);
    // The INT output, which a slave drives into its master's cascade input.
    void connectOutput(IrqLine& line) { m_output = &line; }
    // INT: a request that is unmasked and not blocked by one in service. Most looks find
    // no unmasked request at all, or nothing in service to block one, and then no priority
    // need be resolved.
    bool interruptRequested() const
    {
        return unmaskedRequests() != 0 && (m_inService == 0 || highestRequest().has_value());
    }
    // INT as the chip drives it: the same, kept up to date at every change of the chip's
    // state, and so free to look at in every interrupt window.
    bool outputHigh() const { return m_outputLevel; }

    // The interrupt acknowledge: the level it answers for, now in service.
    int acknowledge();
    std::uint8_t vectorFor(int level) const { return static_cast<std::uint8_t>(m_vectorBase + level); }
    // Whether a slave answers the acknowledge of this master input (ICW3).
    bool hasSlaveOn(int level) const;
    // Whether this slave answers the acknowledge of that master input (its identity).
    bool answersCascade(int level) const;

private:
    enum class Expecting { operation, icw2, icw3, icw4 };

    void writeCommand(std::uint8_t value);
    void writeData(std::uint8_t value);
    void initialise(std::uint8_t icw1);
    Expecting afterCascadeWord() const { return m_needsIcw4 ? Expecting::icw4 : Expecting::operation; }
    void operationCommand2(std::uint8_t value);
    void operationCommand3(std::uint8_t value);
    void endInterrupt(int level);
    std::uint8_t poll();

    std::uint8_t requests() const { return m_levelTriggered ? m_levels : m_edges; }
    std::uint8_t unmaskedRequests() const { return requests() & static_cast<std::uint8_t>(~m_mask); }
    // The level of the given rank in the current priority order, rank 0 the highest.
    int levelAtRank(int rank) const;
    // A set of levels (bit n for level n) turned so that bit r stands for the level of
    // rank r: the lowest bit set is then the one of highest priority.
    std::uint8_t byPriority(std::uint8_t levels) const;
    std::optional<int> highestRequest() const;
    std::optional<int> highestInService() const;
    void updateOutput();

    PicRole m_role;
    Expecting m_expecting = Expecting::operation;
    bool m_single = false;
    bool m_needsIcw4 = false;
    bool m_levelTriggered = false;
    bool m_autoEoi = false;
    bool m_rotateInAutoEoi = false;
    bool m_specialFullyNested = false;
    bool m_specialMask = false;
    bool m_readIsr = false;
    bool m_pollNext = false;
    std::uint8_t m_vectorBase = 0;
    std::uint8_t m_cascade = 0; // ICW3: slave inputs of a master, identity of a slave
    std::uint8_t m_mask = 0;
    std::uint8_t m_inService = 0;
    std::uint8_t m_levels = 0;
    std::uint8_t m_edges = 0;
    int m_lowestPriority = 7; // fixed priority after reset: IR0 highest, IR7 lowest
    IrqLine* m_output = nullptr;
    bool m_outputLevel = false;
};

} // namespace pc
