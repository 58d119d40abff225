// References: Intel 8259A datasheet (cascade mode, the interrupt acknowledge sequence); IBM
// PC AT technical reference (the controllers' ports, vector bases 08h and 70h, the slave on
// IRQ 2 and the bus's IRQ 2 moved to IRQ 9).
#include "pc/pic_pair.h"

#include "pc/pic_registers.h"

namespace pc {

namespace {
constexpr int slaveFirstIrq = 8;
constexpr int busIrq2 = 2;
constexpr int redirectedIrq2 = 9;
constexpr std::uint8_t slaveCascadeBit = 1u << picCascadeInput;
// The BIOS leaves the timer, the keyboard and the cascade open on the master, and on the
// slave IRQ 9, where the bus's IRQ 2 arrives and from where the BIOS hands it on to int 0Ah;
// every other line waits for the program that owns it to unmask it.
constexpr std::uint8_t biosMasterMask = 0xF8;
constexpr std::uint8_t biosSlaveMask = 0xFD;
// When no slave answers the cascade, nothing drives the data bus during the acknowledge.
constexpr std::uint8_t floatingBusVector = 0xFF;
} // namespace

PicPair::PicPair()
{
    m_inputs.reserve(irqCount);
    for (int input = 0; input < irqCount; ++input) {
        Pic8259& chip = input < slaveFirstIrq ? m_master : m_slave;
        m_inputs.emplace_back(chip, input % picInputCount);
    }
    m_slave.connectOutput(m_inputs[picCascadeInput]);
    programAsBios();
}

void PicPair::attachTo(IoBus& bus)
{
    bus.claim(masterPicCommandPort, picPortCount, m_master);
    bus.claim(slavePicCommandPort, picPortCount, m_slave);
}

IrqLine& PicPair::irqLine(int irq)
{
    return m_inputs.at(irq == busIrq2 ? redirectedIrq2 : irq);
}

std::optional<std::uint8_t> PicPair::acknowledge()
{
    if (!m_master.outputHigh())
        return std::nullopt;
    int level = m_master.acknowledge();
    if (!m_master.hasSlaveOn(level))
        return m_master.vectorFor(level);
    // The master puts the input's number on the cascade lines and the slave with that
    // identity answers with its vector.
    if (!m_slave.answersCascade(level))
        return floatingBusVector;
    return m_slave.vectorFor(m_slave.acknowledge());
}

// The initialisation a PC BIOS runs at power-on: edge triggered, cascaded, 8086 mode,
// normal end of interrupt.
void PicPair::programAsBios()
{
    m_master.ioWrite(masterPicCommandPort, icw1Marker | icw1NeedsIcw4);
    m_master.ioWrite(masterPicDataPort, masterVectorBase);
    m_master.ioWrite(masterPicDataPort, slaveCascadeBit);
    m_master.ioWrite(masterPicDataPort, icw4Mode8086);
    m_master.ioWrite(masterPicDataPort, biosMasterMask);
    m_slave.ioWrite(slavePicCommandPort, icw1Marker | icw1NeedsIcw4);
    m_slave.ioWrite(slavePicDataPort, slaveVectorBase);
    m_slave.ioWrite(slavePicDataPort, picCascadeInput);
    m_slave.ioWrite(slavePicDataPort, icw4Mode8086);
    m_slave.ioWrite(slavePicDataPort, biosSlaveMask);
}

} // namespace pc
