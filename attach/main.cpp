// talverin-attach: lists the door sessions running on this machine, or shows one node's
// local screen on the sysop's terminal and passes his keys to the door, as if he sat at
// the door's console (docs/man/talverin-attach.1).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "attach/door_connection.h"
#include "attach/session_list.h"
#include "attach/watch_session.h"
#include "host/attach/control_socket.h"
#include "host/log/line_output.h"
#include "host/log/log_line.h"
#include "host/log/program_name.h"
#include "host/settings/process_environment.h"

extern char** environ;

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage = R"(Usage: talverin-attach [NODE]
       talverin-attach --help | --version

Without NODE: lists the door sessions running on this machine (node, door,
caller, time left, since when). With NODE: shows that node's local screen,
status bar included, and passes your keys to the door as its console would
(F1 chat, PgUp/PgDn, Alt+H, F10, the macros, capture). Ctrl+] or Ctrl+C
detaches and leaves the session running. Of several sysops watching one
node, the first to attach holds the keyboard until he detaches.

TALVERIN_ATTACH names the directory of the doors' control sockets (default
$XDG_RUNTIME_DIR/talverin, else /tmp/talverin-UID). See talverin-attach(1).
)";

// Returns the exit code so that callers can report and leave in one statement. The text can hold
// paths and a door's words, hence the escaping before it reaches the terminal.
int fail(const std::string& text, int code = exitFailure)
{
    host::writeStandardErrorLine(host::programName() + ": " + host::escapedHostText(text));
    return code;
}

// Accepts digits only, so a sign or a space is refused. Three characters at most keep the sum to
// 999, which cannot overflow; 007 gives 7, while 0 and 256 fail the range test at the end.
std::optional<int> nodeArgument(std::string_view text)
{
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int node = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        node = node * 10 + (digit - '0');
    }
    return node >= 1 && node <= 255 ? std::optional<int>(node) : std::nullopt;
}

// No session is a normal answer with exit code 0. Sockets that did not answer have been named on
// standard error by runningSessions by then.
int listSessions(const std::string& directory)
{
    std::vector<attach::RunningSession> sessions = attach::runningSessions(directory);
    if (sessions.empty()) {
        std::printf("No door session is running.\n");
        return 0;
    }
    std::fputs(attach::sessionTable(sessions).c_str(), stdout);
    return 0;
}

// Finds the node by greeting every door with the list wish, then opens a second connection that
// asks to watch. The door can end between the two, in which case the second open gives the failure
// shown. If several doors claim the node, the first by door name is taken.
int watchNode(const std::string& directory, int node)
{
    for (const attach::RunningSession& session : attach::runningSessions(directory)) {
        if (session.hello.node != node)
            continue;
        auto door = attach::DoorConnection::open(session.socketPath, host::attach::WatcherWish::watch);
        if (!door.ok())
            return fail(door.failure().text);
        // The connection lives inside door, which outlasts the call, and is closed on return.
        return attach::watchSession(door.value());
    }
    return fail("no door session is running on node " + std::to_string(node));
}

} // namespace

int main(int argc, char** argv)
{
    host::setProgramName("talverin-attach");
    std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help") {
        // fputs needs a closing zero byte, which usage has because it views a whole string
        // literal.
        std::fputs(usage.data(), stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("talverin-attach %s\n", TALVERIN_VERSION);
        return 0;
    }
    std::optional<int> node;
    // The node is assigned inside the condition, and only for exactly one argument. An empty
    // argument is refused here as well, not taken as a wish for the list.
    if (argc > 2 || (argc == 2 && !(node = nodeArgument(first))))
        return fail("usage: talverin-attach [NODE], NODE 1 to 255 (--help says more)", exitUsage);
    // Three results are told apart: a failure, a success without a directory, which means sockets
    // are switched off, and a directory to look in.
    auto directory = host::attach::attachDirectoryOf(host::environmentMap(environ), geteuid());
    if (!directory.ok())
        return fail(directory.failure().text);
    if (!directory.value())
        return fail("TALVERIN_ATTACH is off: no door makes a control socket");
    if (auto checked = host::attach::checkAttachDirectory(*directory.value(), host::attach::DirectoryUse::existing);
        !checked.ok()) {
        // When the directory cannot be found, the list is simply empty and the exit code 0. With a
        // NODE asked for, the same state is a failure, as it is when the directory is there but
        // did not pass the check.
        if (access(directory.value()->c_str(), F_OK) != 0 && !node) {
            std::printf("No door session is running.\n");
            return 0;
        }
        return fail(checked.failure().text);
    }
    return node ? watchNode(*directory.value(), *node) : listSessions(*directory.value());
}
