// The system log, reached through its datagram socket /dev/log without the C library's
// syslog(3), whose send waits for as long as the daemon takes nothing.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace host {

inline constexpr const char* systemLogSocketPath = "/dev/log";

// A datagram socket connected to the system log, close-on-exec, or -1.
int connectSystemLog();

// One message as the daemon reads it: "<PRIORITY>Mmm dd hh:mm:ss NAME[PID]: TEXT" (NAME: the program's name),
// with the user facility and the local time.
std::string systemLogRecord(int priority, std::time_t when, long processId, std::string_view text);

} // namespace host
