/*
 * Opens a datagram socket to the system log and formats the messages for it. The two functions
 * share no state, and sending is left to the caller.
 */
#include "host/log/syslog_socket.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "host/log/program_name.h"

namespace host {

int connectSystemLog()
{
    // Non-blocking from the start, so neither connecting nor a later send can wait for the daemon.
    int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // One byte less than the array: the zeroed address keeps its final null.
    std::strncpy(address.sun_path, systemLogSocketPath, sizeof address.sun_path - 1);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string systemLogRecord(int priority, std::time_t when, long processId, std::string_view text)
{
    std::tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    // The month's name in English whatever the locale, as the daemon parses it.
    static constexpr const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[local.tm_mon], local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
    // Facility and severity share one number: LOG_USER (8) with LOG_ERR (3) gives "<11>".
    return "<" + std::to_string(LOG_USER | priority) + ">" + stamp + " " + programName() + "["
        + std::to_string(processId) + "]: " + std::string(text);
}

} // namespace host
