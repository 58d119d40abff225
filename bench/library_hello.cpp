// The yardstick for the door's own start-up and memory: a C++ program that links what the
// door links (the C++ library, ncurses and libtelnet), reaches into each library so that
// the linker keeps them all, prints a line and ends. With --block it waits on its standard
// input first, so that its memory can be read while it is blocked, as the door's is at a
// pause prompt.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <curses.h>
#include <libtelnet.h>
#include <unistd.h>

namespace {

void ignoreEvent(telnet_t*, telnet_event_t*, void*) { }

} // namespace

int main(int argc, char** argv)
{
    static const telnet_telopt_t noOptions[] = { { -1, 0, 0 } };
    telnet_t* telnet = telnet_init(noOptions, ignoreEvent, 0, nullptr);
    // initscr is named so that the screen library is loaded as the door loads it, not only
    // the terminal library beneath it that holds curses_version.
    WINDOW* (*volatile screenStart)() = initscr;
    std::string greeting = std::string("hello from ") + curses_version() + (screenStart ? "" : "?");
    std::cout << greeting << std::endl;
    if (argc > 1 && std::strcmp(argv[1], "--block") == 0) {
        char byte;
        while (read(STDIN_FILENO, &byte, 1) > 0) { }
    }
    telnet_free(telnet);
    return 0;
}
