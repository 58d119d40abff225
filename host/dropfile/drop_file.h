// A drop file as today's BBSes write it (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF, CHAIN.TXT,
// BBSDEV.DRP), read into the one shape every format fills: what the session takes from it
// and what the door host needs to choose the caller's line. A field a format does not give
// keeps the default written beside it (README.md, "Drop files", lists them).
//
// Texts are code page 437 bytes, as the program shows them: a reader converts a format's
// UTF-8 text (BBSDEV.DRP) to code page 437, with '?' for what code page 437 lacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class DropFileFormat { door32Sys, doorSys, dorinfo, chainTxt, bbsdevDrp };

// How the BBS says it reaches the caller; the door host chooses the line from this and
// `handle` when no TALVERIN_COM<n> names one.
enum class DropFileComm {
    local, // no caller on a line: a local session
    serial, // a COM port (comPort, baud)
    socket, // an inherited socket or handle (handle)
    stdio, // the caller on the door's standard input and output
    unknown, // the format names one, but not one the door can tell (DOOR32.SYS type 0)
};

// The caller's terminal's character set.
enum class DropFileCharset { cp437, utf8 };

// Where the seconds left came from, for the session log and the tests.
enum class DropFileTime {
    seconds, // a line of seconds
    minutes, // a line of minutes, times 60
    secondsInMinutesLine, // a minutes line that this writer fills with seconds
    logoffTime, // a time of forced logoff, less the time now
    noLimit, // the file gives no time, or says there is no limit: the ceiling
    untrusted, // a value the door cannot trust (0, an "unlimited" mark, too high): the ceiling
};

inline constexpr int unknownHandle = -1;

struct DropFile {
    DropFileFormat format = DropFileFormat::door32Sys;
    std::string path; // the host path the file was read from

    int node = 1; // 1 to 255
    bool nodeGiven = false; // a node line gave it, not the command line or the default
    std::string callerName; // the name the door shows (alias or real name, per format)
    std::string otherName; // the other of the two, or empty when the format gives one
    std::int32_t secondsLeft = 0; // never below 1
    DropFileTime timeSource = DropFileTime::noLimit;
    // What the time line said, when the door did not take it as it stood (a clamp, a
    // writer's unit): one line for the session log; empty otherwise.
    std::string timeNote;
    bool ansi = true;
    std::int32_t baud = 38400; // 0 when local
    int securityLevel = 0; // 0 to 255
    int rows = 24; // the caller's screen
    int columns = 80;
    // Whether the format writes the rows and the columns down; where it does not, the
    // size of a terminal the BBS hands over is the caller's.
    bool rowsGiven = false;
    bool columnsGiven = false;
    std::string bbsSoftware; // the BBS's id (DOOR32.SYS line 4, BBSDEV.DRP line 14)
    std::string bbsName;
    std::string sysopName;
    DropFileCharset charset = DropFileCharset::cp437;

    DropFileComm comm = DropFileComm::unknown;
    int handle = unknownHandle; // socket or handle number, unknownHandle when none
    std::string commParameter; // BBSDEV.DRP line 3 as written (uart: "03F8,4")
    int comPort = 0; // the COM port number the file names, 0 when none or local
};

// "DOOR32.SYS" and the others: the format's name as a sysop knows it.
std::string_view dropFileFormatName(DropFileFormat format);
// "seconds", "minutes", ...: how the time was read, as the session log writes it.
std::string_view dropFileTimeName(DropFileTime source);

} // namespace host
