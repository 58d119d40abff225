#include "pc/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pc {

namespace {
Machine* g_currentMachine = nullptr;

constexpr std::uint8_t videoInterrupt = 0x10;
constexpr std::uint8_t systemInterrupt = 0x15;
constexpr std::uint8_t keyboardInterrupt = 0x16;
constexpr std::uint8_t keyboardRead = 0x00;
constexpr std::uint8_t extendedKeyboardRead = 0x10;
}  // namespace

Machine& currentMachine()
{
    if (!g_currentMachine) {
        std::fputs("talverin: no machine is installed\n", stderr);
        std::abort();
    }
    return *g_currentMachine;
}

void setCurrentMachine(Machine* machine)
{
    g_currentMachine = machine;
}

Machine::Machine(const Clock& clock, MachineConfig config)
    : m_clock(clock)
    , m_haltMode(config.dos.haltMode)
    , m_bios(m_memory, clock, config.bios)
    , m_dos(*this, std::move(config.dos))
    , m_retracePort(m_bios.adapter() == VideoAdapter::mda ? CgaStatusPort::monoPort : CgaStatusPort::colourPort)
{
    m_bios.powerOn();
    m_retracePort.attachTo(m_io);
}

void Machine::interruptWindow()
{
    if (m_inWindow)
        return;
    // A host piece may end the program from inside its pump; the window must not stay shut.
    struct WindowGuard {
        bool& inWindow;
        ~WindowGuard() { inWindow = false; }
    } guard{m_inWindow};
    m_inWindow = true;
    for (Attachment* attachment : m_attachments)
        attachment->pump();
    Nanoseconds now = m_clock.monotonic();
    for (Steppable* device : m_devices)
        device->step(now);
    while (m_interruptController && m_cpu.interruptsEnabled()) {
        std::optional<std::uint8_t> vector = m_interruptController->acknowledge();
        if (!vector)
            break;
        // The handler runs with the flag off and IRET puts it back.
        m_cpu.setInterruptsEnabled(false);
        if (InterruptHandler handler = m_cpu.vector(*vector))
            handler();
        m_cpu.setInterruptsEnabled(true);
    }
}

std::uint8_t Machine::in(std::uint16_t port)
{
    std::uint8_t value = m_io.read(port);
    interruptWindow();
    return value;
}

void Machine::out(std::uint16_t port, std::uint8_t value)
{
    m_io.write(port, value);
    interruptWindow();
}

void Machine::enableInterrupts()
{
    m_cpu.setInterruptsEnabled(true);
    interruptWindow();
}

void Machine::softwareInterrupt(std::uint8_t number, Registers& regs)
{
    interruptWindow();
    switch (number) {
    case videoInterrupt:
        m_bios.videoService(regs);
        break;
    case systemInterrupt:
        m_bios.systemService(regs);
        break;
    case keyboardInterrupt:
        if (regs.ah() == keyboardRead || regs.ah() == extendedKeyboardRead)
            waitForKey();
        m_bios.keyboardService(regs);
        break;
    default:
        break;
    }
}

void Machine::waitForKey()
{
    while (!m_bios.keyWaiting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        interruptWindow();
    }
}

std::uint32_t Machine::readTickCount()
{
    m_bios.refreshTickCount();
    interruptWindow();
    return m_memory.read32(bda::segment, bda::tickCount);
}

void Machine::logFatalLine(std::string_view line)
{
    for (Attachment* attachment : m_attachments)
        attachment->logFatalLine(line);
}

void Machine::end(int exitCode)
{
    for (Attachment* attachment : m_attachments)
        attachment->atExit();
    if (m_haltMode == HaltMode::throwProgramEnded)
        throw ProgramEnded{exitCode};
    std::fflush(nullptr);
    std::exit(exitCode);
}

}  // namespace pc
