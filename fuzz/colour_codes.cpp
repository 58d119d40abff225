// Colour-coded texts as the settings file, the node names and the sysop's macros bring
// them, each written with writeCoded or writeCodedLine on a session of the input's choice.
// A pause character in a text waits for the keys of the input's script.
//
// Input: two bytes of session choice, a byte giving the script's length, the script, then
// texts, each a byte (bit 0: with a line end), a length byte and its characters.
#include <cstddef>
#include <cstdint>

#include "doorkit/colour_codes.h"
#include "fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    fuzz.openSession(choice, fuzzing::scriptFrom(input.bytes(input.byte())));
    bool ended = false;
    while (!input.empty() && !ended) {
        constexpr std::uint8_t lineEndBit = 0x01;
        bool withLineEnd = (input.byte() & lineEndBit) != 0;
        base::ShortString text(input.text(input.byte()));
        ended = fuzz.run([&] {
                        if (withLineEnd)
                            doorkit::writeCodedLine(text);
                        else
                            doorkit::writeCoded(text);
                    })
                    .has_value();
        if (!ended)
            fuzz.requireSessionInvariants();
    }
    fuzz.requireScreenBounds();
    return 0;
}
