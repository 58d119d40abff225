// `DOOR --check [NODE]`: what the door would use, checked as the user it runs as, without
// starting a session. One line per check on standard output, each naming the file or the
// setting it is about:
//
//     ok      /srv/bbs/CONFIG.1: the node's configuration, 10000 bytes, readable and writable
//     warning TALVERIN.INI line 5 (the number colour) @X1F: the sysop sees white on blue, ...
//     failure TALVERIN_COM1: not set, and CONFIG.1 names COM1 for a remote caller
//
// The door host checks what every door shares (the node, SYSTEM, CONFIG.<node>, the door
// file, the capture directory, the caller's line, the session log, the sysop's terminal,
// the TALVERIN_* variables; with a session's --dropfile or BBSDEV_DRP, the drop file, what
// the session gets from it and the line the hand-over chooses, in place of SYSTEM, the
// configuration and the door file); a door adds its own checks through DoorProgram::check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorhost {

enum class CheckVerdict { ok, warning, failure };

// What a door's own check is given: the report, and the DOS paths the door would use as
// host files.
class DoorCheck {
public:
    virtual ~DoorCheck() = default;
    // One line. A failure means that the session would not start, or would end in a
    // run-time error; a warning, that it would start but show or do something amiss.
    virtual void report(CheckVerdict verdict, std::string_view subject, std::string_view text) = 0;
    // The host file a DOS path of the door's names, through the TALVERIN_DRIVE_* settings,
    // the current directory and the case-blind match of DOS names, as an absolute path;
    // empty when a directory on the way is missing.
    virtual std::string hostPathOf(std::string_view dosPath) const = 0;
};

enum class FileUse { read, readAndWrite };

// What a door expects of a file it opens.
struct ExpectedFile {
    std::string_view dosPath;
    std::string_view role; // "the node's configuration"
    FileUse use = FileUse::read;
    std::uint32_t recordBytes = 0; // the record it reads first; 0: any size
};

// Checks that the file is there, a regular file, open to this user as `use` needs, and at
// least a record long, in one line; returns whether it is there at all (a file too short or
// closed to this user is still there).
bool checkExpectedFile(DoorCheck& check, const ExpectedFile& file);

} // namespace doorhost
