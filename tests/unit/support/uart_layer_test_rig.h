// What the UART layer's tests share: the serial library started as the program starts it,
// and a serial line the test feeds and reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/bios.h"
#include "pc/serial_line.h"
#include "pc/uart.h"
#include "serial/port_record.h"
#include "tests/unit/support/test_machine.h"

namespace testing_support {

// installPortDefaults then installUartLayer, on a UART layer fresh from its start values.
void startSerialLibrary();

// Names a parameterised case after its `name` field.
struct CaseName {
    template<typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// The far end of a UART: bytes the test queues arrive one by one, bytes the UART sends are
// kept in order, and the modem inputs are what the test sets.
class TestSerialLine final : public pc::SerialLine {
public:
    std::optional<std::uint8_t> receiveByte() override;
    bool transmitByte(std::uint8_t byte) override;
    pc::ModemInputs modemInputs() const override { return inputs; }
    void setModemOutputs(bool dtrLevel, bool rtsLevel) override;
    void setLineSettings(pc::LineSettings settings) override { lineSettings = settings; }
    void setBreak(bool on) override;
    bool takeBreak() override;
    bool paced() const override { return pacedLine; }

    void feed(std::initializer_list<std::uint8_t> bytes);
    void feed(const std::vector<std::uint8_t>& bytes);

    std::deque<std::uint8_t> incoming;
    std::vector<std::uint8_t> sent;
    pc::ModemInputs inputs { true, true, false, true };
    bool dtr = false;
    bool rts = false;
    // Each change of DTR or RTS, as (DTR, RTS), in order.
    std::vector<std::pair<bool, bool>> pinChanges;
    bool acceptsBytes = true; // false: the far side takes nothing, as a stalled peer
    bool pacedLine = false; // true: characters move at the programmed rate
    pc::LineSettings lineSettings;
    int breaksSent = 0;
    int breaksToDeliver = 0;

private:
    bool m_breakOn = false;
};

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
