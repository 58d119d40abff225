// References: Intel 8259A Programmable Interrupt Controller datasheet (initialization and
// operation command words, edge and level triggered modes, fully nested, special fully
// nested and special mask modes, rotation, the poll command, cascading). Compared with QEMU
// hw/intc/i8259.c, which keeps an edge-triggered request after its input has fallen again.
#include "pc/pic_chip.h"

#include <bit>

#include "pc/pic_registers.h"

namespace pc {

namespace {
constexpr int lowestPriorityAfterReset = 7;
constexpr int spuriousLevel = 7;

std::uint8_t bitOf(int level)
{
    return static_cast<std::uint8_t>(1u << level);
}
} // namespace

std::uint8_t Pic8259::ioRead(std::uint16_t port)
{
    if (port & picDataPortBit)
        return m_mask;
    if (m_pollNext)
        return poll();
    return m_readIsr ? m_inService : requests();
}

void Pic8259::ioWrite(std::uint16_t port, std::uint8_t value)
{
    if (port & picDataPortBit)
        writeData(value);
    else
        writeCommand(value);
    updateOutput();
}

void Pic8259::setInputLevel(int input, bool high)
{
    std::uint8_t bit = bitOf(input);
    bool wasHigh = (m_levels & bit) != 0;
    if (high) {
        m_levels |= bit;
        if (!wasHigh)
            m_edges |= bit;
    } else {
        // A request must stay high until it is acknowledged: one that falls before leaves
        // the request register, in both trigger modes.
        m_levels &= static_cast<std::uint8_t>(~bit);
        m_edges &= static_cast<std::uint8_t>(~bit);
    }
    updateOutput();
}

int Pic8259::acknowledge()
{
    std::optional<int> level = highestRequest();
    // A request that went away before the acknowledge leaves the chip answering for IR7
    // without setting its in-service bit: the spurious interrupt.
    if (!level)
        return spuriousLevel;
    std::uint8_t bit = bitOf(*level);
    // A level that stays high is not requested again without a new rising edge.
    m_edges &= static_cast<std::uint8_t>(~bit);
    if (!m_autoEoi)
        m_inService |= bit;
    else if (m_rotateInAutoEoi)
        m_lowestPriority = *level;
    updateOutput();
    return *level;
}

bool Pic8259::hasSlaveOn(int level) const
{
    return m_role == PicRole::master && !m_single && (m_cascade & bitOf(level));
}

bool Pic8259::answersCascade(int level) const
{
    return m_role == PicRole::slave && !m_single && (m_cascade & icw3SlaveIdBits) == level;
}

void Pic8259::writeCommand(std::uint8_t value)
{
    if (value & icw1Marker)
        initialise(value);
    else if (value & ocw3Marker)
        operationCommand3(value);
    else
        operationCommand2(value);
}

void Pic8259::writeData(std::uint8_t value)
{
    switch (m_expecting) {
    case Expecting::operation:
        m_mask = value; // OCW1
        return;
    case Expecting::icw2:
        m_vectorBase = value & icw2VectorBits;
        m_expecting = m_single ? afterCascadeWord() : Expecting::icw3;
        return;
    case Expecting::icw3:
        m_cascade = value;
        m_expecting = afterCascadeWord();
        return;
    case Expecting::icw4:
        // Bit 0 chooses 8086 mode over 8080 mode, in which the chip would put a CALL
        // instruction on the bus; this processor takes vectors only, so both act as 8086
        // mode. Bits 2 and 3 (buffered mode) concern only the bus drivers.
        m_autoEoi = (value & icw4AutoEoi) != 0;
        m_specialFullyNested = (value & icw4SpecialFullyNested) != 0;
        m_expecting = Expecting::operation;
        return;
    }
}

// ICW1 resets, by the datasheet, the edge sense (a request needs a new rising edge), the
// mask, the priority (IR7 lowest), special mask mode, the register read (IRR), and without
// ICW4 the functions of ICW4. The datasheet is silent on the in-service register; a
// controller programmed afresh has nothing in service, so it is cleared as well.
void Pic8259::initialise(std::uint8_t icw1)
{
    m_levelTriggered = (icw1 & icw1LevelTriggered) != 0;
    m_single = (icw1 & icw1Single) != 0;
    m_needsIcw4 = (icw1 & icw1NeedsIcw4) != 0;
    m_edges = 0;
    m_mask = 0;
    m_inService = 0;
    m_lowestPriority = lowestPriorityAfterReset;
    m_specialMask = false;
    m_readIsr = false;
    m_pollNext = false;
    m_rotateInAutoEoi = false;
    if (!m_needsIcw4) {
        m_autoEoi = false;
        m_specialFullyNested = false;
    }
    m_expecting = Expecting::icw2;
}

void Pic8259::operationCommand2(std::uint8_t value)
{
    int level = value & ocw2LevelBits;
    std::optional<int> highest = highestInService();
    switch (value & ocw2CommandBits) {
    case ocw2NonSpecificEoi:
        if (highest)
            endInterrupt(*highest);
        return;
    case ocw2SpecificEoi:
        endInterrupt(level);
        return;
    case ocw2RotateOnNonSpecificEoi:
        if (highest) {
            endInterrupt(*highest);
            m_lowestPriority = *highest;
        }
        return;
    case ocw2RotateOnSpecificEoi:
        endInterrupt(level);
        m_lowestPriority = level;
        return;
    case ocw2SetPriority:
        m_lowestPriority = level;
        return;
    case ocw2RotateInAutoEoiSet:
        m_rotateInAutoEoi = true;
        return;
    case ocw2RotateInAutoEoiClear:
        m_rotateInAutoEoi = false;
        return;
    case ocw2NoOperation:
        return;
    }
}

void Pic8259::operationCommand3(std::uint8_t value)
{
    if (value & ocw3Poll)
        m_pollNext = true;
    if (value & ocw3ReadRegister)
        m_readIsr = (value & ocw3ReadIsr) != 0;
    if (value & ocw3EnableSpecialMask)
        m_specialMask = (value & ocw3SpecialMask) != 0;
}

void Pic8259::endInterrupt(int level)
{
    m_inService &= static_cast<std::uint8_t>(~bitOf(level));
}

// The read after a poll command acts as the interrupt acknowledge and gives the level.
std::uint8_t Pic8259::poll()
{
    m_pollNext = false;
    if (!interruptRequested())
        return 0;
    return static_cast<std::uint8_t>(pollRequestBit | acknowledge());
}

// Fully nested: the first level, in priority order, that is in service blocks itself and
// every level after it. In special mask mode a masked level in service blocks nothing; in
// special fully nested mode a master's slave input in service still lets its slave's new
// requests through.
std::optional<int> Pic8259::highestRequest() const
{
    std::uint8_t pending = byPriority(unmaskedRequests());
    std::uint8_t blocking = byPriority(m_specialMask ? m_inService & static_cast<std::uint8_t>(~m_mask) : m_inService);
    std::uint8_t deciding = pending | blocking;
    if (deciding == 0)
        return std::nullopt;
    int rank = std::countr_zero(deciding);
    int level = levelAtRank(rank);
    std::uint8_t rankBit = bitOf(rank);
    if (blocking & rankBit) {
        bool slaveMayNest = m_specialFullyNested && hasSlaveOn(level);
        return slaveMayNest && (pending & rankBit) ? std::optional<int>(level) : std::nullopt;
    }
    return level;
}

int Pic8259::levelAtRank(int rank) const
{
    return (m_lowestPriority + 1 + rank) % picInputCount;
}

std::uint8_t Pic8259::byPriority(std::uint8_t levels) const
{
    return std::rotr(levels, levelAtRank(0));
}

std::optional<int> Pic8259::highestInService() const
{
    std::uint8_t inService = byPriority(m_inService);
    if (inService == 0)
        return std::nullopt;
    return levelAtRank(std::countr_zero(inService));
}

// Runs at every change of an input and every access, so it is inline.
inline void Pic8259::updateOutput()
{
    bool level = interruptRequested();
    if (level == m_outputLevel)
        return;
    m_outputLevel = level;
    if (m_output)
        m_output->setLevel(level);
}

} // namespace pc
