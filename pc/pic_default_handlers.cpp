// References: IBM PC AT technical reference, BIOS listing (the dummy interrupt handler and
// the IRQ 9 handler that passes the bus's IRQ 2 on to int 0Ah).
#include "pc/pic_default_handlers.h"

#include "pc/machine.h"
#include "pc/pic_pair.h"
#include "pc/pic_registers.h"

namespace pc {

namespace {
constexpr std::uint8_t irq2Vector = masterVectorBase + 2;
constexpr std::uint8_t irq9Vector = slaveVectorBase + 1;

// The handlers run on the machine that delivers the interrupt, as every handler in the
// vector table does.
void endMasterInterrupt()
{
    currentMachine().out(masterPicCommandPort, ocw2NonSpecificEoi);
}

void endSlaveInterrupt()
{
    Machine& machine = currentMachine();
    machine.out(slavePicCommandPort, ocw2NonSpecificEoi);
    machine.out(masterPicCommandPort, ocw2NonSpecificEoi);
}

// Software written for a card on IRQ 2 hooks int 0Ah, where the slave never sends it: end
// the slave's interrupt and run int 0Ah, whose handler ends the master's.
void redirectIrq9()
{
    Machine& machine = currentMachine();
    machine.out(slavePicCommandPort, ocw2NonSpecificEoi);
    if (InterruptHandler handler = machine.cpu().vector(irq2Vector))
        handler();
}
} // namespace

void installDefaultIrqHandlers(Cpu& cpu)
{
    for (int irq = 0; irq < picInputCount; ++irq) {
        cpu.setVector(static_cast<std::uint8_t>(masterVectorBase + irq), endMasterInterrupt);
        cpu.setVector(static_cast<std::uint8_t>(slaveVectorBase + irq), endSlaveInterrupt);
    }
    cpu.setVector(irq9Vector, redirectIrq9);
}

} // namespace pc
