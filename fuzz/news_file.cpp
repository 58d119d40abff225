// NEWS.TXT as the news door reads it: a sysop's text file of any content (lines of any
// length, CR, LF and Ctrl-Z anywhere, colour codes, @CLS@, pause characters), shown a
// screenful at a time, with the keys of the input's script answering the door's prompts,
// to the program's end.
//
// Input: two bytes of session choice, a byte giving the script's length, the script, then
// the file's bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "doorkit/door_frame.h"
#include "doors/news/news_door.h"
#include "fuzz/fuzz_machine.h"
#include "pc/pc.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using testing_support::CurrentDirectory;

// As the door host ends a door whose run step returns.
void runNewsDoor()
{
    news::showNews();
    doorkit::endDoorSession();
    pc::dos().halt(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    std::deque<fuzzing::LineEvent> script = fuzzing::scriptFrom(input.bytes(input.byte()));
    const fuzzing::DriveDirectory& drive = fuzzing::DriveDirectory::instance();
    drive.writeFile(news::newsFileName, input.bytes(size));
    fuzz.openSession(choice, std::move(script));
    {
        // The door looks for NEWS.TXT in the current directory: the drive's root.
        CurrentDirectory atDrive(drive.path());
        fuzzing::require(fuzz.run(runNewsDoor).has_value(), "the news door ends the program");
    }
    fuzz.requireSessionInvariants();
    fuzz.requireScreenBounds();
    return 0;
}
