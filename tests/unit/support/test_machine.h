// A machine for unit tests: a manual clock, program ends thrown as pc::ProgramEnded, the
// program's global state fresh, installed as the current machine for its lifetime.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace testing_support {

struct TestMachineOptions {
    pc::BiosConfig bios;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    pc::DriveMap drives;
    std::size_t heapBytes = 524288;
    std::uint32_t startTicks = 1000;
    pc::DosDate startDate;
};

// The options of a machine of that model, and the defaults for everything else.
inline TestMachineOptions machineOfModel(pc::MachineModel model)
{
    TestMachineOptions options;
    options.bios.model = model;
    return options;
}

class TestMachine {
public:
    explicit TestMachine(TestMachineOptions options = {});
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // Runs `body`; gives the exit code when the program ended inside it, nothing when
    // the body returned.
    std::optional<int> run(const std::function<void()>& body);

    // Row (from 1) of the text page as its 80 characters, and one cell's parts.
    std::string screenRow(int row) const;
    std::uint8_t charAt(int column, int row) const;
    std::uint8_t attributeAt(int column, int row) const;
    // Hardware cursor, from 1.
    int cursorColumn() const { return machine.bios().cursorColumn() + 1; }
    int cursorRow() const { return machine.bios().cursorRow() + 1; }

    pc::ManualClock clock;
    mutable pc::Machine machine;
};

} // namespace testing_support
