// TALVERIN.INI and the node status files NODE.1, NODE.2, ... as the lister reads them:
// the node directory and the four colour codes of the settings file (lines of any length,
// CR, LF and Ctrl-Z anywhere, lines missing), and node records of any content, the last
// one possibly cut short, listed to the caller and the sysop's screen to the program's end.
//
// Input: two bytes of session choice, the number of node files (0 to 7), the length of
// the settings file as a 16-bit number, its bytes, then the node records: 106 bytes each,
// the last one whatever is left.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "front/front_settings.h"
#include "front/main_flow.h"
#include "front/node_line.h"
#include "fuzz/fuzz_machine.h"
#include "tests/unit/support/temp_dir.h"

namespace {

constexpr std::uint8_t mostNodeFiles = 7;

using testing_support::CurrentDirectory;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    std::uint8_t nodeFiles = input.byte() % (mostNodeFiles + 1);
    const fuzzing::DriveDirectory& drive = fuzzing::DriveDirectory::instance();
    drive.writeFile(front::settingsFileName, input.bytes(input.word()));
    for (int node = 1; node <= nodeFiles; ++node)
        drive.writeFile("NODE." + std::to_string(node), input.bytes(front::NodeStatusRecord::sizeBytes));
    fuzz.openSession(choice, {});
    {
        // The lister looks for TALVERIN.INI in the current directory: the drive's root.
        CurrentDirectory atDrive(drive.path());
        fuzzing::require(fuzz.run(front::runLister).has_value(), "the lister ends the program");
    }
    fuzz.requireSessionInvariants();
    fuzz.requireScreenBounds();
    return 0;
}
