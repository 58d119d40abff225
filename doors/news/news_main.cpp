// talverin-news: the door program, on the door host of the Talverin door kit.
#include <string_view>

#include "doorhost/door_host.h"
#include "news_door.h"

namespace {

constexpr std::string_view usage = R"(Usage: talverin-news NODE
       talverin-news --dropfile PATH [--local] [NODE]
       talverin-news --check [NODE]
       talverin-news --help | --version

A BBS door: it shows the caller the BBS's news, the text file NEWS.TXT that
the sysop writes, a screenful at a time, and hands the caller back. The BBS
runs it in the door's directory (where NEWS.TXT is) with the node number,
1 to 255, as the only argument, and SYSTEM naming the BBS directory (where
CONFIG.<NODE> is); or with the drop file it wrote. --check, run there as the
user the BBS runs the door as, checks the files and settings the door would
use, without starting a session.
)";

} // namespace

int main(int argc, char** argv)
{
    return doorhost::runDoor({ "talverin-news", NEWS_VERSION, usage, news::showNews }, argc, argv);
}
