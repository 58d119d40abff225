/*
 * Builds a machine from a test's options, makes it current and resets the program's global state,
 * so that one test's session, ports and screen settings do not reach the next. Tests run code
 * through run() and read the text page back from the machine's memory.
 */
#include "tests/unit/support/test_machine.h"

#include "console/text_console.h"
#include "console/video_writer.h"
#include "doorkit/ansi_interpreter.h"
#include "doorkit/door_session.h"
#include "serial/port_table.h"
#include "serial/uart_layer.h"

namespace testing_support {

namespace {
pc::MachineConfig configFor(const TestMachineOptions& options)
{
    pc::MachineConfig config;
    config.bios = options.bios;
    config.dos.arguments = options.arguments;
    config.dos.environment = options.environment;
    config.dos.drives = options.drives;
    config.dos.heapBytes = options.heapBytes;
    config.dos.startDate = options.startDate;
    config.dos.haltMode = pc::HaltMode::throwProgramEnded;
    return config;
}
} // namespace

TestMachine::TestMachine(TestMachineOptions options)
    : clock(options.startTicks)
    , machine(clock, configFor(options))
{
    // Comes before the console's start below, which is handed no machine and works on the current
    // one.
    pc::setCurrentMachine(&machine);
    doorkit::resetDoorSession();
    doorkit::resetAnsiInterpreter();
    serial::resetSerialLibrary();
    serial::resetUartLayer();
    console::resetVideoWriter();
    console::resetTextConsole();
    // What the program's start does before anything else runs.
    console::initTextConsole();
    console::videoInit();
}

TestMachine::~TestMachine()
{
    doorkit::resetDoorSession();
    // Members are destroyed after this body, so the pointer is cleared while the machine still
    // exists.
    pc::setCurrentMachine(nullptr);
}

std::optional<int> TestMachine::run(const std::function<void()>& body)
{
    try {
        // Only a program's end is caught; any other exception goes on to the test.
        body();
    } catch (const pc::ProgramEnded& ended) {
        return ended.exitCode;
    }
    return std::nullopt;
}

std::string TestMachine::screenRow(int row) const
{
    std::string text;
    for (int column = 1; column <= 80; ++column)
        text += static_cast<char>(charAt(column, row));
    return text;
}

std::uint8_t TestMachine::charAt(int column, int row) const
{
    // Two bytes a cell, the character first: column 80 of row 25 is at (24 * 80 + 79) * 2 = 3998.
    auto offset = static_cast<std::uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
    return machine.memory().read8(machine.bios().textSegment(), offset);
}

std::uint8_t TestMachine::attributeAt(int column, int row) const
{
    auto offset = static_cast<std::uint16_t>(((row - 1) * 80 + (column - 1)) * 2 + 1);
    return machine.memory().read8(machine.bios().textSegment(), offset);
}

} // namespace testing_support
