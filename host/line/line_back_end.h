// The caller's line back ends, as one table: a back end is a row (the kind, its keyword
// in TALVERIN_COMn, the form of its argument, the reading of that argument and the opening
// of the line) and a file of its own, back_end_<keyword>.cpp, that holds the row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line/line_host.h"
#include "host/outcome.h"
#include "host/standard_descriptors.h"

namespace host {

enum class LineKind {
    listen, // listen:[HOST:]PORT
    tcp, // tcp:HOST:PORT
    unixSocket, // unix:PATH
    descriptor, // fd:N
    stdio, // stdio
    pty, // pty[:LINK]
    serial, // serial:DEVICE
    loop, // loop
};

// The line as the back end's keyword, its argument and the options after it name it.
struct LineSettings {
    LineKind line = LineKind::loop;
    std::string hostName; // listen, tcp
    std::uint16_t port = 0; // listen, tcp; 0 for listen: any free port
    int descriptor = noDescriptor; // fd
    std::string path; // the link of pty (empty: none), the device of serial, the socket of unix
    LineOptions options;
};

struct LineBackEnd {
    LineKind kind;
    std::string_view keyword; // lower case
    std::string_view form; // the keyword and its argument as the sysop writes them
    // Reads what follows the keyword's colon (none: no colon) into the settings; the
    // failure says what the argument should be.
    Outcome<void> (*readArgument)(std::optional<std::string_view> argument, LineSettings& settings);
    // Opens the line; one that waits for its caller is returned before the wait.
    Outcome<std::unique_ptr<HostLine>> (*open)(const LineSettings& settings);
    // The descriptors of the caller's line that the BBS handed the door (fd:N's, stdio's
    // 0 and 1); none for a line the door opens itself.
    std::vector<int> (*handedOverDescriptors)(const LineSettings& settings) = nullptr;
    // Checks, before the door opens anything, that what the setting names is there as the
    // BBS handed it over; none: nothing to check before the line is opened.
    Outcome<void> (*checkBeforeStart)(const LineSettings& settings) = nullptr;
};

// The back end of that keyword (lower case), or none.
const LineBackEnd* findLineBackEnd(std::string_view keyword);
const LineBackEnd* findLineBackEnd(LineKind kind);
// Every back end's form, in the table's order: "listen:[HOST:]PORT, ... or loop".
std::string lineBackEndForms();

// What the back ends' arguments share: a whole number in that base, nothing else in the
// text; and the failure of a back end that takes no argument but was given one.
std::optional<unsigned> parseWholeNumber(std::string_view text, int base);
Outcome<void> takeNoArgument(std::string_view keyword, std::optional<std::string_view> argument);

} // namespace host
