// What one character costs on its way through the serial library to a UART on an unpaced
// line: the library's putChar with its transmit interrupt, beside a single port access and
// the number of port accesses and interrupts a character takes. The machine runs on this computer's
// clock, as the door does, so the host pieces are pumped and the devices stepped as often
// as in a session. The far side takes every character and keeps none.
//
// Usage: build/serial_character_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "host/system_clock.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/pic_registers.h"
#include "pc/uart.h"
#include "serial/port_table.h"
#include "serial/uart_layer.h"

namespace {

constexpr std::uint16_t com1Base = 0x3F8;
constexpr int com1Irq = 4;
constexpr std::uint16_t lineStatusPort = com1Base + static_cast<std::uint16_t>(pc::UartRegister::lineStatus);
constexpr std::uint16_t bufferBytes = 4096;
constexpr std::int8_t com1Index = 0;

// A caller who takes everything at once and always has carrier.
class SwallowingLine final : public pc::SerialLine {
public:
    std::optional<std::uint8_t> receiveByte() override { return std::nullopt; }
    bool transmitByte(std::uint8_t) override
    {
        ++taken;
        return true;
    }
    pc::ModemInputs modemInputs() const override { return { true, true, false, true }; }
    void setModemOutputs(bool, bool) override { }
    std::uint64_t taken = 0;
};

// The emulated PC with COM1 on a 16550A, the serial library started and the port open, as
// the door has it during a session.
class SerialMachine {
public:
    SerialMachine()
        : m_machine(m_clock, {})
        , m_uart(pc::UartModel::uart16550A, com1Base, m_machine.irqLine(com1Irq), m_line)
    {
        pc::setCurrentMachine(&m_machine);
        m_machine.plugSerialCard(m_uart);
        serial::resetSerialLibrary();
        serial::resetUartLayer();
        serial::installPortDefaults();
        serial::installUartLayer();
        serial::portTable().openPort(m_port, com1Index, bufferBytes, bufferBytes);
        if (!m_port)
            throw std::runtime_error("COM1 did not open");
    }
    ~SerialMachine()
    {
        serial::portTable().closePort(m_port);
        pc::setCurrentMachine(nullptr);
    }
    SerialMachine(const SerialMachine&) = delete;
    SerialMachine& operator=(const SerialMachine&) = delete;

    serial::PortRecord* port() { return m_port; }
    pc::Machine& machine() { return m_machine; }
    std::uint64_t charactersOnTheLine() const { return m_line.taken; }

private:
    host::SystemClock m_clock;
    pc::Machine m_machine;
    SwallowingLine m_line;
    pc::Uart m_uart;
    serial::PortRecord* m_port = nullptr;
};

void putCharacter(benchmark::State& state)
{
    SerialMachine serialPc;
    serial::PortRecord* port = serialPc.port();
    for (auto _ : state)
        serial::portTable().putChar(port, 'x');
    // The last characters wait in the send buffer for their interrupt, which a BIOS call's
    // window delivers.
    serialPc.machine().interruptWindow();
    if (serialPc.charactersOnTheLine() != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("characters were lost on the way to the line");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()));

    // The port accesses and interrupts of one character, counted on a separate run so that
    // the count costs the measured loop nothing. The interrupt routine ends each interrupt
    // with one end of interrupt to the master 8259.
    constexpr int countedCharacters = 1000;
    std::uint64_t accesses = 0;
    std::uint64_t interrupts = 0;
    serialPc.machine().io().setTrace([&](std::uint16_t address, std::uint8_t value, pc::IoDirection direction) {
        ++accesses;
        if (address == pc::masterPicCommandPort && value == pc::ocw2NonSpecificEoi
            && direction == pc::IoDirection::write)
            ++interrupts;
    });
    for (int character = 0; character < countedCharacters; ++character)
        serial::portTable().putChar(port, 'x');
    serialPc.machine().interruptWindow();
    serialPc.machine().io().setTrace(nullptr);
    state.counters["port_accesses_per_char"] = static_cast<double>(accesses) / countedCharacters;
    state.counters["interrupts_per_char"] = static_cast<double>(interrupts) / countedCharacters;
}
BENCHMARK(putCharacter);

// One read of the line status register: the bus, the UART model and the interrupt window.
void readLineStatus(benchmark::State& state)
{
    SerialMachine serialPc;
    for (auto _ : state)
        benchmark::DoNotOptimize(pc::inPort(lineStatusPort));
}
BENCHMARK(readLineStatus);

} // namespace

BENCHMARK_MAIN();
