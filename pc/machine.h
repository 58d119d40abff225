// The emulated PC: memory, processor, I/O bus, BIOS and DOS, and the host pieces attached
// to it. Hardware interrupts are delivered at interrupt windows: every I/O port access,
// every change of the interrupt flag to enabled, every BIOS or DOS call and every read of
// the tick count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pc/attachment.h"
#include "pc/bios.h"
#include "pc/cga_status_port.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/idle_wait.h"
#include "pc/interrupt_controller.h"
#include "pc/io_bus.h"
#include "pc/irq_line.h"
#include "pc/memory.h"
#include "pc/pic_pair.h"
#include "pc/steppable.h"
#include "pc/uart.h"

namespace pc {

// How many windows of port accesses and interrupt-flag changes may pass between two pumps
// of the host pieces and steps of the devices. Such a window comes at every port access,
// and reading the host's clock for a step costs more than all the rest of one; a UART served
// byte by byte takes some ten accesses a character. This many pass in a few microseconds,
// well under a character time at any rate. The windows of BIOS calls and tick reads, where
// a program waits or looks at the time, always pump and step, and so does the idle wait.
// A test's manual clock costs nothing to read and moves only when the test moves it, so a
// machine on one pumps and steps at every window, as its test expects.
inline constexpr unsigned accessWindowsPerService = 64;

// How many windows of port accesses and interrupt-flag changes a hardware interrupt request
// waits before the processor takes it; the program runs on meanwhile, as on the real
// machine. There a UART raises THRE no sooner than 16 clocks of its 16-times baud clock
// after a byte written to an idle transmitter (16 to 34 by the datasheet), and the 8259's
// and the processor's acknowledge take their cycles too. The wait is counted one window to
// such a clock: at divisor 1 the clock runs at 1.8432 MHz, 0.54 us, about one I/O cycle on
// the AT's bus. It is counted in windows rather than in time so that a line without a baud
// clock of its own behaves alike on every host and in every test, and it is what lets an
// interrupt routine find several characters queued where a program queues them one by one.
// A window of a BIOS or DOS call, a tick read or the idle wait stands for far more
// instructions than that, and takes a waiting request at once.
inline constexpr unsigned interruptLatencyWindows = 16;

// After a sleep, how many timed device events that fell due meanwhile are taken one by
// one at their own moments; beyond that (a machine stopped for a long while) the devices
// go straight to the present.
inline constexpr int catchUpEventsAtMost = 256;

// What the program's Ctrl-Break handler (the one DOS calls through int 23h) answers: end
// the program now, as a handler that returns with the carry flag set asks DOS to, or not
// yet, since it is in the middle of something that must be finished first.
enum class BreakAnswer { endProgram, notYet };
using BreakHandler = BreakAnswer (*)();

struct MachineConfig {
    BiosConfig bios;
    DosConfig dos;
};

// What a serial card is plugged in with besides its UART.
struct SerialCardWiring {
    // The host piece behind the card's line, which the machine pumps; none for a line that
    // needs no pumping.
    Attachment* lineHost = nullptr;
    // What answers at the card's eight ports: the UART itself, unless a piece stands in
    // front of it until it hands the ports over to the UART.
    IoDevice* portHolder = nullptr;
};

class Machine {
public:
    Machine(const Clock& clock, MachineConfig config);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return m_memory; }
    Cpu& cpu() { return m_cpu; }
    IoBus& io() { return m_io; }
    Bios& bios() { return m_bios; }
    Dos& dos() { return m_dos; }
    const Clock& clock() const { return m_clock; }

    void attach(Attachment& attachment) { m_attachments.push_back(&attachment); }
    void addDevice(Steppable& device) { m_devices.push_back(&device); }
    // Plugs a serial card in, as a board goes into a slot: its ports onto the bus, its UART
    // among the devices the machine steps, the host piece behind its line among the pieces
    // it pumps. The UART was made with one of this machine's IRQ lines.
    void plugSerialCard(Uart& uart, SerialCardWiring wiring = {});
    void setInterruptController(InterruptController* controller) { m_interruptController = controller; }
    // How the machine sleeps while the program waits: in poll(), or not at all on a
    // manual clock, unless a test gives it a sleeper of its own.
    void setIdleSleeper(IdleSleeper& sleeper) { m_idle.setSleeper(sleeper); }
    // The lines into the machine's own interrupt controllers, IRQ 0 to 15, which it
    // acknowledges unless a test has set another controller.
    IrqLine& irqLine(int irq) { return m_pics.irqLine(irq); }

    // Pumps the host pieces, steps the devices and delivers the pending hardware
    // interrupts, however briefly they have waited.
    void interruptWindow()
    {
        pumpAndStep();
        deliverInterrupts(Delivery::atOnce);
        if (m_breakPending) [[unlikely]]
            offerBreak();
    }
    // The same window without the offer of a break request, for a host piece that holds
    // the program up inside a device access: the program's break handler must not run in
    // the middle of what the program was doing there, so such a piece stops holding it up
    // while `breakPending()` and lets the program meet the request at its next call.
    void windowWithoutBreak()
    {
        pumpAndStep();
        deliverInterrupts(Delivery::atOnce);
    }
    bool breakPending() const { return m_breakPending; }

    // Port accesses and the interrupt flag come in tight loops, and so their windows are
    // defined here, where every caller can have them inline.
    std::uint8_t in(std::uint16_t port)
    {
        std::uint8_t value = m_io.read(port);
        accessWindow();
        return value;
    }
    void out(std::uint16_t port, std::uint8_t value)
    {
        m_io.write(port, value);
        m_idle.noteDeviceActivity();
        accessWindow();
    }
    void disableInterrupts() { m_cpu.setInterruptsEnabled(false); }
    void enableInterrupts()
    {
        m_cpu.setInterruptsEnabled(true);
        accessWindow();
    }
    void softwareInterrupt(std::uint8_t number, Registers& regs);
    // Reads the BIOS tick count as one consistent value, up to date with the clock.
    std::uint32_t readTickCount();
    // The program's timers need no look at the tick count for the next `ticks` ticks.
    void noteQuietForTicks(std::uint32_t ticks) { m_idle.noteQuietForTicks(ticks, m_lastTicksRead); }

    // A request from outside to end the program, as the sysop's Ctrl-Break is on a PC;
    // `exitCode` is the code the program ends with. It is offered to the program's break
    // handler at the next window of a BIOS or DOS call or a tick read outside interrupt
    // handlers, with interrupts on; without a handler the program ends there as halt ends
    // it. A request while one is already pending or being served is the same request
    // again: the program's answer to the first is its orderly end, which hands back what
    // it must, and nothing may cut that short. The first request's exit code stands.
    void requestBreak(int exitCode);
    void setBreakHandler(BreakHandler handler) { m_breakHandler = handler; }
    BreakHandler breakHandler() const { return m_breakHandler; }

    // Tells every host piece of a fatal line written to the local console.
    void logFatalLine(std::string_view line);
    void logDoorLine(std::string_view line);
    // Hands every host piece a notice for the sysop (an empty one ends it); true when one
    // of them showed it on standard error's terminal.
    bool showNotice(std::string_view line);
    // The end of the program after the exit chain has run: the replacements that DOS
    // made and nobody committed are taken away, the host pieces finish, then the process
    // exits, or ProgramEnded is thrown when the machine is a test's.
    [[noreturn]] void end(int exitCode);
    // The exit code the program ends with, for the host pieces' atExit.
    int endingExitCode() const { return m_endingExitCode; }

private:
    enum class Delivery { atOnce, afterLatency };

    // The window of a port access or of the flag turning on. A device's IRQ line follows
    // its registers at once, and the request it raises is taken at the window at which it
    // has waited interruptLatencyWindows windows, counted whether the flag is on or off: a
    // request that waited out its latency with the flag off is taken as the flag comes on.
    void accessWindow()
    {
        if (++m_accessWindowsSinceService >= m_accessWindowsPerService)
            pumpAndStep();
        if (!requestWaiting()) {
            m_requestWaitedWindows = 0;
            return;
        }
        if (m_requestWaitedWindows < interruptLatencyWindows)
            ++m_requestWaitedWindows;
        if (m_requestWaitedWindows >= interruptLatencyWindows && m_cpu.interruptsEnabled())
            deliverInterrupts(Delivery::afterLatency);
    }
    // The machine's own controllers are asked without a virtual call: this comes at every
    // window.
    bool requestWaiting() const
    {
        if (m_interruptController == &m_pics)
            return m_pics.requesting();
        return m_interruptController && m_interruptController->requesting();
    }
    void pumpAndStep();
    void stepDevices(Nanoseconds now);
    void catchUpDevices(Nanoseconds now);
    Nanoseconds catchUpMomentForHandler();
    std::optional<Nanoseconds> earliestDeviceDeadline() const;
    void deliverInterrupts(Delivery delivery);
    void tellDevicesOfInterruptRoutine(bool running);
    void offerBreak();
    void serveKeyboard(Registers& regs);
    void waitForKey();
    // A poll of the program that found nothing new; sleeps once the program is waiting,
    // and tells whether it slept.
    bool emptyPoll();
    void sleepIdle();

    const Clock& m_clock;
    HaltMode m_haltMode;
    Memory m_memory;
    Cpu m_cpu;
    IoBus m_io;
    Bios m_bios;
    Dos m_dos;
    CgaStatusPort m_retracePort;
    PicPair m_pics;
    InterruptController* m_interruptController = &m_pics;
    std::vector<Attachment*> m_attachments;
    std::vector<Steppable*> m_devices;
    // Windows in a row at which the controllers have had a request for the processor.
    unsigned m_requestWaitedWindows = 0;
    bool m_pumping = false;
    bool m_inHandler = false;
    // While the machine catches up after a sleep: the moment of the event being taken.
    std::optional<Nanoseconds> m_catchingUpTo;
    Nanoseconds m_catchUpLimit { 0 };
    unsigned m_accessWindowsPerService;
    unsigned m_accessWindowsSinceService = 0;
    IdleWait m_idle { m_clock, m_bios.timer() };
    std::uint32_t m_lastTicksRead = 0;
    BreakHandler m_breakHandler = nullptr;
    bool m_breakPending = false;
    bool m_breakBeingServed = false;
    int m_breakExitCode = 0;
    int m_endingExitCode = 0;
};

// The machine the program runs on. The program's code reaches its PC through the
// functions of pc/pc.h, which act on this machine; a test installs its own. Every port
// access asks for it, so the look is inline.
namespace detail {
extern Machine* installedMachine;
[[noreturn]] void reportNoMachineInstalled();
} // namespace detail

inline Machine& currentMachine()
{
    if (!detail::installedMachine) [[unlikely]]
        detail::reportNoMachineInstalled();
    return *detail::installedMachine;
}
void setCurrentMachine(Machine* machine);

} // namespace pc
