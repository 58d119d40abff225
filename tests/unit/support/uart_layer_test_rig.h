// What the UART layer's tests share: the serial library started as the program starts it,
// and a UART card whose line the test feeds and reads.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/uart.h"
#include "serial/port_record.h"
#include "tests/unit/support/case_names.h"
#include "tests/unit/support/test_machine.h"
#include "tests/unit/support/test_serial_line.h"

namespace testing_support {

// installPortDefaults then installUartLayer, on a UART layer fresh from its start values.
void startSerialLibrary();

// A UART card on a test machine's I/O bus, its interrupt output on one of the machine's
// IRQ lines, its line side a TestSerialLine.
class UartCard {
public:
    UartCard(TestMachine& test, pc::UartModel model, std::uint16_t base, int irq);
    TestSerialLine line;
    pc::Uart uart;
};

struct UartRigOptions {
    pc::UartModel model = pc::UartModel::uart16550A;
    std::uint16_t base = 0x3F8;
    int irq = 4;
    pc::MachineModel machineModel = pc::MachineModel::at;
};

// A test machine with the serial library started and one UART card, COM1's unless told;
// the port is opened and used through the dispatch table, as the door kit does.
class UartRig {
public:
    explicit UartRig(UartRigOptions options = {});

    void open(std::int8_t portIndex = 0, std::uint16_t inSize = 1000, std::uint16_t outSize = 1000);
    void close();
    // The door kit's set-up after opening: keep DTR and RTS raised when the port closes.
    void keepLinesRaised();

    // Interrupt windows: each steps the UART and delivers what it raises.
    void runWindows(int count = 1);
    // Lets the far side's bytes arrive, and the interrupt routine take them.
    void receive(const std::vector<std::uint8_t>& bytes);
    // Runs windows until the UART has sent everything queued; a bound keeps a fault from
    // hanging the test.
    void drainOutput();
    // getChar until nothing is waiting.
    std::vector<std::uint8_t> takeReceived();

    // Straight to the bus, without an interrupt window.
    std::uint8_t ioRead(std::uint16_t address) { return test.machine.io().read(address); }
    void ioWrite(std::uint16_t address, std::uint8_t value) { test.machine.io().write(address, value); }
    std::uint8_t uartRegister(std::uint8_t offset);
    void writeUartRegister(std::uint8_t offset, std::uint8_t value);
    std::uint16_t divisorLatch();

    TestMachine test;
    UartCard card;
    TestSerialLine& line;
    serial::PortRecord* port = nullptr;
};

} // namespace testing_support
