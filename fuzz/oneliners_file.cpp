// ONELINER.TXT as the one-liners door reads and adds to it: a wall of any content (lines
// of any length, CR, LF and Ctrl-Z anywhere, callers' colour codes, @CLS@, pause
// characters), shown, then a line the input's script types added, to the program's end.
// What the wall held stays as it was (cut only at a Ctrl-Z of its last 128 bytes, as an
// append cuts it), and what the door added is one whole line, on a line of its own.
//
// Input: two bytes of session choice, a byte giving the script's length, the script, then
// the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "doorkit/door_frame.h"
#include "doors/oneliners/oneliners_door.h"
#include "fuzz/fuzz_machine.h"
#include "pc/pc.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using testing_support::CurrentDirectory;

constexpr std::size_t endMarkWindowBytes = 128;

// As the door host ends a door whose run step returns.
void runOnelinersDoor()
{
    oneliners::runWall();
    doorkit::endDoorSession();
    pc::dos().halt(0);
}

// What an append keeps of the wall: all of it, or up to the first Ctrl-Z of its end.
std::string keptOf(const std::string& wall)
{
    std::size_t windowStart = wall.size() > endMarkWindowBytes ? wall.size() - endMarkWindowBytes : 0;
    std::size_t mark = wall.find('\x1a', windowStart);
    return mark == std::string::npos ? wall : wall.substr(0, mark);
}

void requireWholeLinesAdded(const std::string& before, const std::string& after)
{
    if (after == before)
        return;
    std::string kept = keptOf(before);
    fuzzing::require(after.compare(0, kept.size(), kept) == 0, "the wall keeps what it held");
    std::string added = after.substr(kept.size());
    // A last line without its end gets one first, so that the new line stands on its own.
    if (!kept.empty() && kept.back() != '\r' && kept.back() != '\n') {
        fuzzing::require(added.starts_with("\r\n"), "the new line starts a line of its own");
        added.erase(0, 2);
    }
    fuzzing::require(added.size() >= 2 && added.ends_with("\r\n"), "the added line ends in CR LF");
    fuzzing::require(
        std::count(added.begin(), added.end(), '\r') == 1 && std::count(added.begin(), added.end(), '\n') == 1,
        "one line is added, with no line end inside it");
}

std::string wallAfter(const fuzzing::DriveDirectory& drive)
{
    std::ifstream file(drive.path() + "/" + std::string(oneliners::wallFileName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    std::deque<fuzzing::LineEvent> script = fuzzing::scriptFrom(input.bytes(input.byte()));
    const fuzzing::DriveDirectory& drive = fuzzing::DriveDirectory::instance();
    auto wallBytes = input.bytes(size);
    std::string before(wallBytes.begin(), wallBytes.end());
    drive.writeFile(oneliners::wallFileName, wallBytes);
    fuzz.openSession(choice, std::move(script));
    {
        // The door looks for ONELINER.TXT in the current directory: the drive's root.
        CurrentDirectory atDrive(drive.path());
        fuzzing::require(fuzz.run(runOnelinersDoor).has_value(), "the one-liners door ends the program");
    }
    requireWholeLinesAdded(before, wallAfter(drive));
    fuzz.requireSessionInvariants();
    fuzz.requireScreenBounds();
    return 0;
}
