/*
 * Finds running doors by connecting to each socket in a directory, and lays out what they said as
 * a text table. runningSessions opens every connection with the list wish, copies the door's hello
 * and closes the connection again before the next one. sessionTable works on those copies alone,
 * so it needs no door to be still running.
 */
#include "attach/session_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <memory>

#include "attach/door_connection.h"
#include "host/attach/control_socket.h"
#include "host/log/line_output.h"
#include "host/log/log_line.h"
#include "host/log/program_name.h"

namespace attach {
namespace {

constexpr int secondsPerMinute = 60;

// Minutes are not carried into hours: 3725 seconds give 62:05. Zero and negative times both show
// as 0:00, which also keeps a minus sign out of the remainder.
std::string timeLeftText(std::int32_t seconds)
{
    if (seconds <= 0)
        return "0:00";
    char text[24];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / secondsPerMinute, seconds % secondsPerMinute);
    return text;
}

std::string sinceText(std::int64_t startedAt)
{
    auto when = static_cast<std::time_t>(startedAt);
    std::tm local {};
    if (localtime_r(&when, &local) == nullptr)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Pads but never cuts: text longer than the width stays whole and pushes the rest of its row to
// the right.
std::string cell(std::string_view text, std::size_t width)
{
    std::string shown(text);
    if (shown.size() < width)
        shown.resize(width, ' ');
    return shown;
}

} // namespace

std::vector<RunningSession> runningSessions(const std::string& directory)
{
    std::vector<RunningSession> sessions;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    // A directory that cannot be opened gives an empty list without a message.
    if (!listing)
        return sessions;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (!host::attach::nodeOfSocketName(name))
            continue;
        std::string path = directory + "/" + name;
        // Doors are asked one after another, so each silent one can hold up the list by
        // answerTimeout.
        auto connection = DoorConnection::open(path, host::attach::WatcherWish::list);
        if (!connection.ok()) {
            host::writeStandardErrorLine(host::programName() + ": " + host::escapedHostText(connection.failure().text));
            continue;
        }
        sessions.push_back({ path, connection.value().hello() });
    }
    // readdir gives names in no set order; sorting by node and then door name keeps the table
    // steady.
    std::ranges::sort(sessions, [](const RunningSession& a, const RunningSession& b) {
        return a.hello.node != b.hello.node ? a.hello.node < b.hello.node : a.hello.door < b.hello.door;
    });
    return sessions;
}

std::string sessionTable(const std::vector<RunningSession>& sessions)
{
    std::string table = "NODE  " + cell("DOOR", 16) + cell("CALLER", 26) + cell("LEFT", 9) + "SINCE\n";
    for (const RunningSession& session : sessions) {
        char node[8];
        std::snprintf(node, sizeof node, "%4d  ", session.hello.node);
        // Names are escaped before they are padded, so the width counts the characters really
        // printed.
        table += node + cell(host::escapedHostText(session.hello.door), 16)
            + cell(host::escapedHostText(session.hello.caller), 26) + cell(timeLeftText(session.hello.secondsLeft), 9)
            + sinceText(session.hello.startedAt) + "\n";
    }
    return table;
}

} // namespace attach
