// talverin-oneliners: the door program, on the door host of the Talverin door kit.
#include <string_view>

#include "doorhost/door_host.h"
#include "oneliners_door.h"

namespace {

constexpr std::string_view usage = R"(Usage: talverin-oneliners NODE
       talverin-oneliners --dropfile PATH [--local] [NODE]
       talverin-oneliners --check [NODE]
       talverin-oneliners --help | --version

A BBS door: a wall of one-liners. It shows the caller the latest 15 lines of
ONELINER.TXT in the door's directory (or the file the ONELINERS variable
names), asks whether to add one, takes a line of up to 60 characters, adds it
with the caller's name and the date, and shows the wall again. Doors on other
nodes may add to the same file at once: each holds it locked while it adds.
The BBS runs it in the door's directory with the node number, 1 to 255, as
the only argument, and SYSTEM naming the BBS directory (where CONFIG.<NODE>
is); or with the drop file it wrote.
)";

} // namespace

int main(int argc, char** argv)
{
    return doorhost::runDoor({ "talverin-oneliners", ONELINERS_VERSION, usage, oneliners::runWall }, argc, argv);
}
