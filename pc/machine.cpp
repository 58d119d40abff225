#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/pic_default_handlers.h"

namespace pc {

namespace {

// A flag that is up for as long as a scope runs, however the scope is left (a host piece
// or a handler may end the program from inside it).
struct RaisedWhileInScope {
    explicit RaisedWhileInScope(bool& flag)
        : raised(flag)
    {
        raised = true;
    }
    ~RaisedWhileInScope() { raised = false; }
    RaisedWhileInScope(const RaisedWhileInScope&) = delete;
    RaisedWhileInScope& operator=(const RaisedWhileInScope&) = delete;

    bool& raised;
};
constexpr std::uint8_t videoInterrupt = 0x10;
constexpr std::uint8_t systemInterrupt = 0x15;
constexpr std::uint8_t keyboardInterrupt = 0x16;
constexpr std::uint8_t keyboardRead = 0x00;
constexpr std::uint8_t keyboardCheck = 0x01;
constexpr std::uint8_t extendedKeyboardRead = 0x10;
constexpr std::uint8_t extendedKeyboardCheck = 0x11;
} // namespace

Machine* detail::installedMachine = nullptr;

void detail::reportNoMachineInstalled()
{
    std::fputs("talverin: no machine is installed\n", stderr);
    std::abort();
}

void setCurrentMachine(Machine* machine)
{
    detail::installedMachine = machine;
}

Machine::Machine(const Clock& clock, MachineConfig config)
    : m_clock(clock)
    , m_haltMode(config.dos.haltMode)
    , m_bios(m_memory, clock, config.bios)
    , m_dos(*this, std::move(config.dos))
    , m_retracePort(m_bios.adapter() == VideoAdapter::mda ? CgaStatusPort::monoPort : CgaStatusPort::colourPort)
    , m_accessWindowsPerService(clockMovesByItself(clock) ? accessWindowsPerService : 1)
{
    m_bios.powerOn();
    m_retracePort.attachTo(m_io);
    m_pics.attachTo(m_io);
    installDefaultIrqHandlers(m_cpu);
}

void Machine::plugSerialCard(Uart& uart, SerialCardWiring wiring)
{
    IoDevice& portHolder = wiring.portHolder ? *wiring.portHolder : uart;
    m_io.claim(uart.base(), uartPortCount, portHolder);
    addDevice(uart);
    if (wiring.lineHost)
        attach(*wiring.lineHost);
}

// Inside an interrupt handler the host pieces and devices still move on: a handler that
// waits for the transmitter to empty must see it drain. Only a pump inside a pump is
// refused.
void Machine::pumpAndStep()
{
    if (m_pumping)
        return;
    // A host piece may end the program from inside its pump; pumping must not stay shut.
    RaisedWhileInScope pumping { m_pumping };
    m_accessWindowsSinceService = 0;
    for (Attachment* attachment : m_attachments)
        attachment->pump();
    stepDevices(m_catchingUpTo ? catchUpMomentForHandler() : m_clock.monotonic());
}

// An interrupt routine that waits on a device during a catch-up (sendByteNow waiting for
// the transmitter) must see time move on, or it would wait for ever: it moves to the
// devices' next event while that lies before the present, and to the present after that.
Nanoseconds Machine::catchUpMomentForHandler()
{
    std::optional<Nanoseconds> due = earliestDeviceDeadline();
    Nanoseconds moment = due && *due <= m_catchUpLimit ? std::max(*m_catchingUpTo, *due) : m_clock.monotonic();
    m_catchingUpTo = moment;
    return moment;
}

void Machine::stepDevices(Nanoseconds now)
{
    for (Steppable* device : m_devices)
        device->step(now);
}

// The devices' timed events that fell due while the machine slept are taken at their own
// moments, each followed by the interrupts it raised, as on a machine that never sleeps:
// the program was waiting all along and would have served them at once. So a paced line
// keeps its exact rate however late poll() wakes. The windows of the interrupt routines
// step the devices to the event's moment too, not to the present.
void Machine::catchUpDevices(Nanoseconds now)
{
    struct CatchUpGuard {
        std::optional<Nanoseconds>& moment;
        ~CatchUpGuard() { moment.reset(); }
    } guard { m_catchingUpTo };
    m_catchUpLimit = now;
    for (int event = 0; event < catchUpEventsAtMost; ++event) {
        std::optional<Nanoseconds> due = earliestDeviceDeadline();
        if (!due || *due >= now)
            return;
        m_catchingUpTo = due;
        stepDevices(*due);
        deliverInterrupts(Delivery::atOnce);
    }
}

void Machine::tellDevicesOfInterruptRoutine(bool running)
{
    for (Steppable* device : m_devices)
        device->setInterruptRoutineRunning(running);
}

std::optional<Nanoseconds> Machine::earliestDeviceDeadline() const
{
    std::optional<Nanoseconds> earliest;
    for (const Steppable* device : m_devices) {
        std::optional<Nanoseconds> deadline = device->nextDeadline();
        if (deadline && (!earliest || *deadline < *earliest))
            earliest = deadline;
    }
    return earliest;
}

// A handler runs with the flag off, so nothing is delivered inside it unless it turns
// interrupts on itself, as on the real processor. A request that is still or again there
// when a handler returns has waited through the handler's windows; after an access window
// it is taken once they come to its latency.
void Machine::deliverInterrupts(Delivery delivery)
{
    while (m_interruptController && m_cpu.interruptsEnabled()) {
        if (delivery == Delivery::afterLatency && m_requestWaitedWindows < interruptLatencyWindows)
            break;
        std::optional<std::uint8_t> vector = m_interruptController->acknowledge();
        if (!vector)
            break;
        // An interrupt is progress: a program that waits for a transmitter to drain
        // while its interrupt routine feeds it is not idle.
        m_idle.noteDeviceActivity();
        // The handler runs with the flag off and IRET puts it back.
        m_cpu.setInterruptsEnabled(false);
        if (InterruptHandler handler = m_cpu.vector(*vector)) {
            // A handler may end the program from inside; the devices still hear that it
            // returned.
            struct HandlerGuard {
                Machine& machine;
                bool outer;
                ~HandlerGuard()
                {
                    machine.m_inHandler = outer;
                    if (!outer)
                        machine.tellDevicesOfInterruptRoutine(false);
                }
            } guard { *this, m_inHandler };
            if (!m_inHandler)
                tellDevicesOfInterruptRoutine(true);
            m_inHandler = true;
            handler();
        }
        m_cpu.setInterruptsEnabled(true);
    }
}

void Machine::softwareInterrupt(std::uint8_t number, Registers& regs)
{
    interruptWindow();
    switch (number) {
    case videoInterrupt:
        m_idle.noteProgress();
        m_bios.videoService(regs);
        break;
    case systemInterrupt:
        m_idle.noteProgress();
        m_bios.systemService(regs);
        break;
    case keyboardInterrupt:
        serveKeyboard(regs);
        break;
    default:
        break;
    }
}

void Machine::serveKeyboard(Registers& regs)
{
    bool read = regs.ah() == keyboardRead || regs.ah() == extendedKeyboardRead;
    bool check = regs.ah() == keyboardCheck || regs.ah() == extendedKeyboardCheck;
    if (read)
        waitForKey();
    else if (check && !m_bios.keyWaiting())
        emptyPoll();
    if ((read || check) && m_bios.keyWaiting())
        m_idle.noteProgress();
    m_bios.keyboardService(regs);
}

// The program cannot go on without a key, so the machine sleeps from the first look.
void Machine::waitForKey()
{
    while (!m_bios.keyWaiting())
        sleepIdle();
}

bool Machine::emptyPoll()
{
    // A handler's polls are not the program waiting.
    if (m_inHandler || m_pumping)
        return false;
    m_idle.noteEmptyPoll();
    if (!m_idle.programWaiting())
        return false;
    sleepIdle();
    return true;
}

// The poll's own window has just pumped and stepped, so the deadlines the sleep keeps are
// the devices' present ones.
void Machine::sleepIdle()
{
    m_idle.sleep(m_attachments, m_devices);
    catchUpDevices(m_clock.monotonic());
    interruptWindow();
}

std::uint32_t Machine::readTickCount()
{
    m_bios.refreshTickCount();
    interruptWindow();
    std::uint32_t ticks = m_memory.read32(bda::segment, bda::tickCount);
    if (ticks == m_lastTicksRead && emptyPoll()) {
        m_bios.refreshTickCount();
        ticks = m_memory.read32(bda::segment, bda::tickCount);
    }
    if (ticks != m_lastTicksRead)
        m_idle.noteProgress();
    m_lastTicksRead = ticks;
    return ticks;
}

void Machine::requestBreak(int exitCode)
{
    if (m_breakPending || m_breakBeingServed)
        return;
    m_breakPending = true;
    m_breakExitCode = exitCode;
}

// Not inside an interrupt handler or a pump, and not once the program is on its way out
// (the exit chain running after a halt or a run-time error): those end soon by themselves.
void Machine::offerBreak()
{
    if (m_inHandler || m_pumping || !m_cpu.interruptsEnabled() || m_breakBeingServed || m_dos.halting())
        return;
    // The break is news to a program that was waiting: its handler's first tick read
    // must not sleep to the next tick as the wait before it would have.
    m_idle.noteProgress();
    RaisedWhileInScope serving { m_breakBeingServed };
    BreakAnswer answer = m_breakHandler ? m_breakHandler() : BreakAnswer::endProgram;
    if (answer == BreakAnswer::notYet)
        return;
    m_breakPending = false;
    m_dos.haltOnBreak(m_breakExitCode);
}

void Machine::logFatalLine(std::string_view line)
{
    for (Attachment* attachment : m_attachments)
        attachment->logFatalLine(line);
}

void Machine::logDoorLine(std::string_view line)
{
    for (Attachment* attachment : m_attachments)
        attachment->logDoorLine(line);
}

bool Machine::showNotice(std::string_view line)
{
    bool shown = false;
    for (Attachment* attachment : m_attachments)
        shown = attachment->showNotice(line) || shown;
    return shown;
}

void Machine::end(int exitCode)
{
    // The process ends without unwinding, so the Dos would not live to take them away.
    m_dos.discardReplacements();
    m_endingExitCode = exitCode;
    for (Attachment* attachment : m_attachments)
        attachment->atExit();
    if (m_haltMode == HaltMode::throwProgramEnded)
        throw ProgramEnded { exitCode };
    std::fflush(nullptr);
    std::exit(exitCode);
}

} // namespace pc
