// The drop file readers, one table: a format is a row (its format, the file name BBSes
// give it, the reading of its lines) and a file of its own, reader_<format>.cpp, that
// holds the row. The table's order is the order of preference in a node directory.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "host/dropfile/drop_file.h"
#include "host/dropfile/drop_file_text.h"
#include "host/dropfile/drop_file_time.h"
#include "host/outcome.h"

namespace host {

struct DropFileReadOptions {
    // The node the BBS put on the command line, for the formats that have no node line.
    std::optional<int> commandLineNode;
    MinutesLineUnit minutesLineUnit = MinutesLineUnit::automatic;
    // The time now, against which a time of forced logoff is counted.
    std::time_t now = 0;
    // The file's own name as found, for the formats whose name carries the node.
    std::string_view fileName;
};

struct DropFileReader {
    DropFileFormat format;
    // The name BBSes give the file, upper case (matched without regard to letter case);
    // DORINFO's is its name for node 1.
    std::string_view fileName;
    int minimumLines;
    // Fills what the format gives; the rest keeps DropFile's defaults.
    Outcome<void> (*read)(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile);
};

// Every reader, in the order of preference.
std::span<const DropFileReader* const> dropFileReaders();
const DropFileReader& dropFileReader(DropFileFormat format);
// The format a file of that name holds (DORINFO<n>.DEF for any n), or none.
std::optional<DropFileFormat> formatOfFileName(std::string_view name);

// The file's bytes as that format, read whole; `path` names it in every failure.
Outcome<DropFile> readDropFile(
    DropFileFormat format, std::string_view path, std::string_view bytes, const DropFileReadOptions& options);

// What several readers share.
inline constexpr std::int64_t highestNode = 255;
inline constexpr std::int64_t highestSecurityLevel = 65535;
inline constexpr std::int64_t highestBaud = 1000000000;
inline constexpr std::int64_t highestScreenSize = 1000;
// "COM1:", "COM0", "0": the port number; none when the text is not one.
std::optional<int> comPortNumber(std::string_view text);
// A node line's number, 1 to 255.
Outcome<void> readNode(const DropFileText& text, int line, DropFile& dropFile);
// A security level line, 0 to 65535.
Outcome<void> readSecurityLevel(const DropFileText& text, int line, DropFile& dropFile);
// A COM port line ("COM1:", "COM0", "0"): its number, and local for 0. Every node of some
// BBSes says COM1 whatever carries the caller, so another number says only that the
// caller is remote.
Outcome<void> readComPort(const DropFileText& text, int line, DropFile& dropFile);
// A node from the command line, else `fallback`.
int nodeOr(const DropFileReadOptions& options, int fallback);

} // namespace host
