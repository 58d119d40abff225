// ANSI text as the door sends it to the caller and mirrors it on the sysop's screen through
// the local ANSI interpreter: cursor movement, saving and restoring, clearing and colour,
// split across texts at any point, and the erase that both screens follow.
//
// Input: two bytes of session choice, then operations, each a byte (0: echoAnsi, 1:
// echoAnsiLine, 2: eraseChars), a length byte and, for the first two, the text.
#include <cstddef>
#include <cstdint>

#include "doorkit/ansi_echo.h"
#include "fuzz/fuzz_machine.h"

namespace {

enum class Operation : std::uint8_t { echo = 0, echoLine = 1, erase = 2 };
constexpr std::uint8_t operationCount = 3;

void carryOut(Operation operation, std::uint8_t length, fuzzing::InputReader& input)
{
    switch (operation) {
    case Operation::echo:
        doorkit::echoAnsi(base::ShortString(input.text(length)));
        break;
    case Operation::echoLine:
        doorkit::echoAnsiLine(base::ShortString(input.text(length)));
        break;
    case Operation::erase:
        doorkit::eraseChars(length);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    fuzz.openSession(choice, {});
    bool ended = false;
    while (!input.empty() && !ended) {
        auto operation = static_cast<Operation>(input.byte() % operationCount);
        std::uint8_t length = input.byte();
        ended = fuzz.run([&] { carryOut(operation, length, input); }).has_value();
        if (!ended)
            fuzz.requireSessionInvariants();
    }
    fuzz.requireScreenBounds();
    return 0;
}
