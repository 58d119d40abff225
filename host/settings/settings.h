// The host settings, read from the environment as the BBS's own SYSTEM is.
//
// Reading them is a pure function of the environment, so that every accepted and
// rejected value can be shown in a test; the caller decides what an error does.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "host/outcome.h"
#include "pc/bios.h"
#include "pc/dos_paths.h"

namespace host {

using Environment = std::map<std::string, std::string>;

enum class ConsoleKind { tty, none, device };

// Where the session log goes: nowhere of its own (the fatal lines go to standard error
// when no console is drawn, as they always have), a file appended to, syslog, or
// standard error.
enum class LogKind { unset, file, syslog, standardError };

// Whether standard output is a terminal decides the console when none is named.
enum class StandardOutput { terminal, notTerminal };

inline constexpr std::size_t defaultHeapBytes = 524288;
inline constexpr std::size_t minimumHeapBytes = 16384;
inline constexpr std::size_t maximumHeapBytes = 16777216;
inline constexpr int defaultScreenRows = 25;
inline constexpr int minimumScreenRows = 25;
inline constexpr int maximumScreenRows = 60;

struct Settings {
    pc::DriveMap drives;
    ConsoleKind console = ConsoleKind::none;
    std::string consoleDevice; // the terminal device when console is ConsoleKind::device
    std::string screenDumpPath; // empty: no dump
    LogKind log = LogKind::unset;
    std::string logPath; // the log file when log is LogKind::file
    pc::BiosConfig bios;
    std::size_t heapBytes = defaultHeapBytes;
};

// A variable set to the empty string counts as not set, as a shell's `NAME=` suggests. The
// failure has one line per invalid variable, each naming the variable and the values it
// accepts.
Outcome<Settings> readSettings(const Environment& environment, StandardOutput standardOutput);

} // namespace host
