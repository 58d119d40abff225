/*
 * Joins a test machine, a UART card and the serial library, so that tests can use a port through
 * the dispatch table while playing the far side of the line. Nothing moves by itself: receive and
 * drainOutput run interrupt windows until a queue is empty, and takeReceived then collects what
 * reached the port. open must come before the calls that use port.
 */
#include "tests/unit/support/uart_layer_test_rig.h"

#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_layer.h"

namespace testing_support {

namespace {
// Upper bound for the waiting loops; on reaching it they return quietly, so a test has to check
// the result itself.
constexpr int windowsForAnything = 100000;
constexpr std::uint8_t lineControlRegister = 3;
constexpr std::uint8_t divisorLatchAccess = 0x80;

} // namespace

void startSerialLibrary()
{
    serial::resetUartLayer();
    serial::installPortDefaults();
    serial::installUartLayer();
}

UartCard::UartCard(TestMachine& test, pc::UartModel model, std::uint16_t base, int irq)
    : uart(model, base, test.machine.irqLine(irq), line)
{
    test.machine.plugSerialCard(uart);
}

// The library is started in the body because constructing test resets the serial state, which
// would undo an earlier start.
UartRig::UartRig(UartRigOptions options)
    : test(machineOfModel(options.machineModel))
    , card(test, options.model, options.base, options.irq)
    , line(card.line)
{
    startSerialLibrary();
}

void UartRig::open(std::int8_t portIndex, std::uint16_t inSize, std::uint16_t outSize)
{
    serial::portTable().openPort(port, portIndex, inSize, outSize);
}

void UartRig::close()
{
    serial::portTable().closePort(port);
}

void UartRig::keepLinesRaised()
{
    serial::clearPortOptions(port, serial::optRestoreOnClose | serial::optDropLinesOnClose);
    serial::setDtr(port, true);
    serial::setRts(port, true);
}

void UartRig::runWindows(int count)
{
    for (int window = 0; window < count; ++window)
        test.machine.interruptWindow();
}

void UartRig::receive(const std::vector<std::uint8_t>& bytes)
{
    line.feed(bytes);
    for (int window = 0; window < windowsForAnything && !line.incoming.empty(); ++window)
        runWindows();
    // The last byte taken from the line still has to reach the interrupt routine.
    runWindows(2);
}

void UartRig::drainOutput()
{
    for (int window = 0; window < windowsForAnything && port->outCount != 0; ++window)
        runWindows();
    runWindows(2);
}

// Runs no windows, so it gives only what earlier ones, such as those of receive, have brought in.
std::vector<std::uint8_t> UartRig::takeReceived()
{
    std::vector<std::uint8_t> bytes;
    while (serial::portTable().charReady(port)) {
        std::uint8_t ch = 0;
        serial::portTable().getChar(port, ch);
        bytes.push_back(ch);
    }
    return bytes;
}

std::uint8_t UartRig::uartRegister(std::uint8_t offset)
{
    return ioRead(static_cast<std::uint16_t>(card.uart.base() + offset));
}

void UartRig::writeUartRegister(std::uint8_t offset, std::uint8_t value)
{
    ioWrite(static_cast<std::uint16_t>(card.uart.base() + offset), value);
}

// With the latch bit set, offsets 0 and 1 show the divisor's low and high bytes instead of the
// data and interrupt enable registers: 0x01 and 0x80 as high and low give 384. The old line
// control value must go back, or later accesses to those offsets would still hit the divisor.
std::uint16_t UartRig::divisorLatch()
{
    std::uint8_t lineControl = uartRegister(lineControlRegister);
    writeUartRegister(lineControlRegister, static_cast<std::uint8_t>(lineControl | divisorLatchAccess));
    auto divisor = static_cast<std::uint16_t>(uartRegister(1) << 8 | uartRegister(0));
    writeUartRegister(lineControlRegister, lineControl);
    return divisor;
}

} // namespace testing_support
