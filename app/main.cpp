// The node lister: the door host runs it as the program talverin, with its help text and
// its run step, the lister's main flow.
#include <string_view>

#include "app/lister_check.h"
#include "doorhost/door_host.h"
#include "front/main_flow.h"

namespace {

constexpr std::string_view usage = R"(Usage: talverin NODE
       talverin --dropfile PATH [--local] [NODE]
       talverin --check [NODE]
       talverin --help | --version

A BBS door: it shows the caller who is on each node of the BBS and what
they are doing. The BBS runs it in the door's directory (where TALVERIN.INI
is) with the node number, 1 to 255, as the only argument, and SYSTEM naming
the BBS directory (where CONFIG.<NODE> is); or with the drop file it wrote.
--check, run there as the user the BBS runs the door as, checks every file
and setting the door would use and prints a line for each, without starting
a session: run it first.

  TALVERIN_NODES        another BBS's node files, where TALVERIN.INI's
                        directory does not tell: KIND:DIR, KIND records,
                        synchronet (,data=DIR), wwiv or mystic (,nodes=N)
)";

} // namespace

int main(int argc, char** argv)
{
    return doorhost::runDoor(
        { "talverin", TALVERIN_VERSION, usage, front::runLister, checkListerSettings }, argc, argv);
}
