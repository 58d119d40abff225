#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "pc/machine.h"
#include "pc/uart.h"
#include "tests/unit/support/test_serial_line.h"

namespace {

// Requests queued by the test, handed out one per acknowledge.
class QueuedRequests final : public pc::InterruptController {
public:
    std::optional<std::uint8_t> acknowledge() override
    {
        if (pending.empty())
            return std::nullopt;
        std::uint8_t vector = pending.front();
        pending.pop_front();
        return vector;
    }
    bool requesting() const override { return !pending.empty(); }
    std::deque<std::uint8_t> pending;
};

int g_handlerRuns = 0;
bool g_flagSeenInHandler = true;
pc::Machine* g_machine = nullptr;

void recordingHandler()
{
    ++g_handlerRuns;
    g_flagSeenInHandler = g_machine->cpu().interruptsEnabled();
    // A port access inside the handler is no window for a nested interrupt.
    g_machine->in(0x80);
}

struct MachineFixture : ::testing::Test {
    MachineFixture()
        : machine(clock, {})
    {
        g_machine = &machine;
        g_handlerRuns = 0;
        machine.setInterruptController(&requests);
        machine.cpu().setVector(0x0C, recordingHandler);
    }
    pc::ManualClock clock;
    pc::Machine machine;
    QueuedRequests requests;
};

TEST_F(MachineFixture, InterruptsWaitWhileTheFlagIsOffAndArriveWhenItComesOn)
{
    machine.disableInterrupts();
    requests.pending = { 0x0C, 0x0C };
    for (unsigned access = 0; access < pc::interruptLatencyWindows; ++access)
        machine.out(0x80, 0);
    EXPECT_EQ(g_handlerRuns, 0);
    machine.enableInterrupts();
    EXPECT_EQ(g_handlerRuns, 2);
    EXPECT_FALSE(g_flagSeenInHandler);
    EXPECT_TRUE(machine.cpu().interruptsEnabled());
}

TEST_F(MachineFixture, UnclaimedPortsReadAllOnes)
{
    EXPECT_EQ(machine.in(0x3F8), 0xFF);
}

TEST_F(MachineFixture, TickReadsFollowTheClock)
{
    clock.setTicks(5000);
    EXPECT_EQ(machine.readTickCount(), 5000u);
    clock.advanceTicks(19);
    EXPECT_EQ(machine.readTickCount(), 5019u);
}

// A clock that moves by itself, as the host's does, at the moments the test sets; it counts
// how often the machine reads it.
class CountingClock final : public pc::Clock {
public:
    pc::Nanoseconds monotonic() const override
    {
        ++reads;
        return now;
    }
    pc::Nanoseconds sinceLocalMidnight() const override { return now; }
    pc::Nanoseconds now { std::chrono::hours(1) };
    mutable int reads = 0;
};

class CountingDevice final : public pc::Steppable {
public:
    void step(pc::Nanoseconds) override { ++steps; }
    int steps = 0;
};

class CountingPiece final : public pc::Attachment {
public:
    void pump() override { ++pumps; }
    int pumps = 0;
};

// A port whose write raises an interrupt request at once, as a UART's THR write raises THRE.
class RequestingPort final : public pc::IoDevice {
public:
    explicit RequestingPort(QueuedRequests& requests)
        : m_requests(requests)
    {
    }
    std::uint8_t ioRead(std::uint16_t) override { return 0; }
    void ioWrite(std::uint16_t, std::uint8_t) override { m_requests.pending.push_back(0x0C); }

private:
    QueuedRequests& m_requests;
};

struct HostClockMachine : ::testing::Test {
    HostClockMachine()
        : machine(clock, {})
    {
        g_machine = &machine;
        g_handlerRuns = 0;
        machine.setInterruptController(&requests);
        machine.cpu().setVector(0x0C, recordingHandler);
        machine.addDevice(device);
        machine.attach(piece);
        clock.reads = 0;
    }
    CountingClock clock;
    pc::Machine machine;
    QueuedRequests requests;
    CountingDevice device;
    CountingPiece piece;
};

TEST_F(HostClockMachine, PortAccessesPumpStepAndReadTheClockOnlyEveryFewDozenWindows)
{
    constexpr int services = 10;
    for (unsigned access = 0; access < services * pc::accessWindowsPerService; ++access)
        machine.in(0x80);
    EXPECT_EQ(device.steps, services);
    EXPECT_EQ(piece.pumps, services);
    EXPECT_EQ(clock.reads, services);
}

// The processor runs on for a few windows before it takes a request that a port access
// raised, flag off or on; a BIOS call stands for more than that and takes it at once.
TEST_F(HostClockMachine, ARequestThatAPortAccessRaisesIsTakenAfterTheLatencyWindows)
{
    RequestingPort port(requests);
    machine.io().claim(0x300, 1, port);
    struct Case {
        const char* name;
        std::function<void()> window;
        unsigned windowsUntilTaken;
    };
    pc::Registers regs;
    regs.setAh(0x03); // read the cursor position
    const Case cases[] {
        { "port accesses", [&] { machine.in(0x80); }, pc::interruptLatencyWindows },
        { "the flag off and on", [&] { machine.disableInterrupts(), machine.enableInterrupts(); },
            pc::interruptLatencyWindows },
        { "a BIOS call", [&] { machine.softwareInterrupt(0x10, regs); }, 2 },
    };
    for (const Case& c : cases) {
        g_handlerRuns = 0;
        machine.enableInterrupts();
        machine.out(0x300, 0);
        unsigned windows = 1;
        while (g_handlerRuns == 0 && windows < 2 * pc::interruptLatencyWindows) {
            c.window();
            ++windows;
        }
        EXPECT_EQ(windows, c.windowsUntilTaken) << c.name;
        EXPECT_EQ(g_handlerRuns, 1) << c.name;
    }
}

TEST_F(HostClockMachine, BiosCallsAndTickReadsPumpAndStepAtOnce)
{
    machine.in(0x80);
    EXPECT_EQ(device.steps, 0);
    machine.readTickCount();
    EXPECT_EQ(device.steps, 1);
    pc::Registers regs;
    regs.setAh(0x03); // read the cursor position
    machine.softwareInterrupt(0x10, regs);
    EXPECT_EQ(device.steps, 2);
    EXPECT_EQ(piece.pumps, 2);
}

TEST_F(HostClockMachine, EveryDosFileCallPumpsStepsAndDeliversAtOnce)
{
    pc::Dos& dos = machine.dos();
    std::uint16_t handle = 0, transferred = 0;
    std::uint8_t attributes = 0;
    std::uint32_t position = 0;
    char buffer[1] = {};
    const std::function<void()> calls[] {
        [&] { dos.getAttributes("C:\\X", attributes); },
        [&] { dos.open("C:\\X", 0, handle); },
        [&] { dos.create("C:\\X", handle); },
        [&] { dos.read(99, buffer, 1, transferred); },
        [&] { dos.write(99, buffer, 1, transferred); },
        [&] { dos.seek(99, 0, pc::SeekOrigin::start, position); },
        [&] { dos.truncate(99); },
        [&] { dos.close(99); },
        [&] { dos.createReplacement("C:\\X", handle); },
        [&] { dos.commitReplacement(99); },
        [&] { dos.remove("C:\\X"); },
    };
    machine.enableInterrupts();
    int call = 0;
    for (const auto& dosCall : calls) {
        ++call;
        requests.pending = { 0x0C };
        int stepsBefore = device.steps;
        dosCall();
        EXPECT_EQ(g_handlerRuns, call) << "call " << call;
        EXPECT_EQ(device.steps, stepsBefore + 1) << "call " << call;
    }
}

TEST_F(MachineFixture, OnATestsManualClockEveryWindowSteps)
{
    CountingDevice device;
    machine.addDevice(device);
    machine.in(0x80);
    machine.out(0x80, 0);
    machine.enableInterrupts();
    EXPECT_EQ(device.steps, 3);
}

// A device whose far side brings work without time of its own holds it while an interrupt
// routine runs, so it must hear when the processor enters one and when it returns, also
// when the routine ends the program.
class RoutineWatchingDevice final : public pc::Steppable {
public:
    void step(pc::Nanoseconds) override { }
    void setInterruptRoutineRunning(bool running) override { routineRunning = running; }
    bool routineRunning = false;
};

RoutineWatchingDevice* g_watchingDevice = nullptr;
bool g_deviceSawTheRoutine = false;

void watchedHandler()
{
    g_deviceSawTheRoutine = g_watchingDevice->routineRunning;
}

void endingHandler()
{
    throw pc::ProgramEnded { 3 };
}

TEST_F(MachineFixture, DevicesHearWhenAnInterruptRoutineRunsAndWhenItReturns)
{
    RoutineWatchingDevice device;
    g_watchingDevice = &device;
    machine.addDevice(device);
    machine.cpu().setVector(0x0C, watchedHandler);
    requests.pending = { 0x0C };
    machine.interruptWindow();
    EXPECT_TRUE(g_deviceSawTheRoutine);
    EXPECT_FALSE(device.routineRunning);

    machine.cpu().setVector(0x0C, endingHandler);
    requests.pending = { 0x0C };
    EXPECT_THROW(machine.interruptWindow(), pc::ProgramEnded);
    EXPECT_FALSE(device.routineRunning);
}

TEST_F(MachineFixture, RetraceStatusBitsToggle)
{
    bool sawRetrace = false, sawDisplay = false, sawVertical = false;
    for (int i = 0; i < 200; ++i) {
        std::uint8_t status = machine.in(0x3DA);
        sawRetrace |= (status & 1) != 0;
        sawDisplay |= (status & 1) == 0;
        sawVertical |= (status & 8) != 0;
    }
    EXPECT_TRUE(sawRetrace && sawDisplay && sawVertical);
}

// A serial card plugged into the machine: a 16450 on COM2's ports and IRQ 3.
struct PluggedCard : ::testing::Test {
    static constexpr std::uint16_t base = 0x2F8;
    static constexpr std::uint16_t scratchPort = base + static_cast<std::uint16_t>(pc::UartRegister::scratch);
    static constexpr std::uint16_t lineStatusPort = base + static_cast<std::uint16_t>(pc::UartRegister::lineStatus);
    static constexpr std::uint16_t pastTheCard = base + pc::uartPortCount;

    PluggedCard()
        : machine(clock, {})
        , uart(pc::UartModel::uart16450, base, machine.irqLine(3), line)
    {
    }
    pc::ManualClock clock;
    pc::Machine machine;
    testing_support::TestSerialLine line;
    pc::Uart uart;
};

TEST_F(PluggedCard, AnswersAtItsEightPortsIsSteppedAndItsLinesHostPieceIsPumped)
{
    CountingPiece lineHost;
    machine.plugSerialCard(uart, { .lineHost = &lineHost });
    machine.out(scratchPort, 0x5A);
    EXPECT_EQ(machine.in(scratchPort), 0x5A);
    EXPECT_EQ(machine.in(pastTheCard), 0xFF);
    line.feed({ 'x' });
    machine.interruptWindow();
    EXPECT_GT(lineHost.pumps, 0);
    EXPECT_EQ(machine.in(lineStatusPort)&pc::lsrDataReady, pc::lsrDataReady);
}

// A piece that stands in front of the UART answers at its ports until it hands them over.
TEST_F(PluggedCard, APortHolderAnswersInTheUartsPlaceWhileTheUartIsStillStepped)
{
    class Holder final : public pc::IoDevice {
    public:
        std::uint8_t ioRead(std::uint16_t) override { return 0x42; }
        void ioWrite(std::uint16_t, std::uint8_t) override { }
    } holder;
    machine.plugSerialCard(uart, { .portHolder = &holder });
    EXPECT_EQ(machine.in(lineStatusPort), 0x42);
    line.feed({ 'x' });
    machine.interruptWindow();
    EXPECT_TRUE(line.incoming.empty()) << "the UART took the byte from its line";
    uart.attachTo(machine.io());
    EXPECT_EQ(machine.in(lineStatusPort)&pc::lsrDataReady, pc::lsrDataReady);
}

} // namespace
