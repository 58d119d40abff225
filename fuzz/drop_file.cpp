// The drop files of today's BBSes: DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF, CHAIN.TXT and
// BBSDEV.DRP, read by the reader of each. A file is either refused with one line that
// names the file (and the line, where one is at fault), or read into values inside their
// documented ranges: a node of 1 to 255, a time of at least a second and at most the
// ceiling, a note for every time the door did not take as written, a screen of 1 to 1000.
//
// Input: the first byte chooses the format (bits 0-2), the unit of a minutes line (bits
// 3-4), whether the command line gave a node (bit 5) and the DORINFO name's node mark
// (bits 6-7); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "host/dropfile/drop_file_readers.h"

namespace {

constexpr host::DropFileFormat formats[] = { host::DropFileFormat::door32Sys, host::DropFileFormat::doorSys,
    host::DropFileFormat::dorinfo, host::DropFileFormat::chainTxt, host::DropFileFormat::bbsdevDrp };
constexpr host::MinutesLineUnit units[]
    = { host::MinutesLineUnit::automatic, host::MinutesLineUnit::minutes, host::MinutesLineUnit::seconds };
constexpr std::string_view dorinfoNames[] = { "DORINFO1.DEF", "DORINFOa.DEF", "DORINFO10.DEF", "DORINFOZ.DEF" };
constexpr std::string_view path = "/bbs/node3/DROP";
constexpr std::time_t now = 1788026400;

void checkRead(const host::DropFile& file)
{
    fuzzing::require(file.node >= 1 && file.node <= 255, "the node is 1 to 255");
    fuzzing::require(file.secondsLeft >= 1 && file.secondsLeft <= host::dropFileTimeCeilingSeconds,
        "the time left is at least a second and at most the ceiling");
    bool noted = file.timeSource == host::DropFileTime::untrusted
        || file.timeSource == host::DropFileTime::secondsInMinutesLine;
    fuzzing::require(noted == !file.timeNote.empty(), "a time not taken as written has its note, and only such");
    fuzzing::require(file.rows >= 1 && file.rows <= 1000 && file.columns >= 1 && file.columns <= 1000,
        "the screen is 1 to 1000 each way");
    fuzzing::require(file.securityLevel >= 0 && file.securityLevel <= 65535, "the level is 0 to 65535");
    fuzzing::require(file.baud >= 0, "the speed is not negative");
    fuzzing::require(file.path == path, "the file is named as it was read");
    for (const std::string* text : { &file.callerName, &file.otherName, &file.bbsName, &file.sysopName })
        fuzzing::require(text->find('\n') == std::string::npos, "no text holds a line end");
}

void checkRefusal(const std::string& text)
{
    fuzzing::require(text.starts_with(std::string(path) + ": ") || text.starts_with(std::string(path) + " line "),
        "a refusal names the file first");
    fuzzing::require(text.find('\n') == std::string::npos, "a refusal is one line");
    for (unsigned char c : text.substr(path.size()))
        fuzzing::require(c >= 0x20 && c != 0x7F, "a refusal shows no control byte of the file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::uint8_t choice = data[0];
    host::DropFileReadOptions options;
    options.minutesLineUnit = units[((choice >> 3) & 3) % 3];
    if ((choice & 0x20) != 0)
        options.commandLineNode = 7;
    options.fileName = dorinfoNames[choice >> 6];
    options.now = now;
    host::DropFileFormat format = formats[(choice & 7) % 5];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto read = host::readDropFile(format, path, bytes, options);
    if (read.ok())
        checkRead(read.value());
    else
        checkRefusal(read.failure().text);
    return 0;
}
