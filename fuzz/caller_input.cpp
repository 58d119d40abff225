// The caller's bytes and the sysop's keys as a door's input loop reads them with
// readDoorKey: cursor sequences, the sysop keys (chat, time, macros, capture, ANSI switch,
// status bar, hang-up), the chat's line editing and wrapping, quiet spells that reach the
// time limits, breaks, and the end of the input, after which the caller hangs up or goes
// quiet until the session ends.
//
// Input: two bytes of session choice, then the script (fuzz_machine.h: scriptFrom).
#include <cstddef>
#include <cstdint>

#include "doorkit/door_keys.h"
#include "fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    fuzz.openSession(choice, fuzzing::scriptFrom(input.rest()));
    // Only the end of the session ends the loop: the script's end leads to it.
    while (!fuzz.run([] { doorkit::readDoorKey(); }))
        fuzz.requireSessionInvariants();
    fuzz.requireScreenBounds();
    return 0;
}
