// The session log's lines, whose texts come from BBS users and BBS files: the caller's
// name in a session line and a fatal line that may quote a path out of a BBS file; and the
// host's failure lines, which quote this machine's bytes (a setting's value, a path). Every
// line stays one line of printable UTF-8 without C1 controls, and the quoted name ends
// where its field ends, so that no name can forge a field or a line of its own.
//
// Input: the first byte splits the rest into the caller's name (code page 437, up to 30
// bytes as the door file holds it) and a fatal line; all of the rest is also a failure's
// text, as standard error and the log write it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/bbs_records.h"
#include "fuzz/fuzz_machine.h"
#include "host/log/log_line.h"

namespace {

constexpr std::size_t callerNameCapacity = doorkit::doorField::callerNameCapacity;

// Printable and valid UTF-8: no control byte (C1 included), no stray continuation byte.
void requirePrintableUtf8(const std::string& text)
{
    std::size_t continuations = 0;
    unsigned char lead = 0;
    for (unsigned char c : text) {
        if (continuations > 0) {
            fuzzing::require((c & 0xC0) == 0x80, "a UTF-8 sequence is complete");
            fuzzing::require(lead != 0xC2 || c >= 0xA0, "no C1 control reaches the log");
            --continuations;
            lead = 0;
            continue;
        }
        lead = c;
        fuzzing::require(c >= 0x20 && c != 0x7F, "no control byte reaches the log");
        if (c >= 0xF0)
            continuations = 3;
        else if (c >= 0xE0)
            continuations = 2;
        else if (c >= 0xC0)
            continuations = 1;
        else
            fuzzing::require(c < 0x80, "no stray continuation byte");
    }
    fuzzing::require(continuations == 0, "the line ends after a whole character");
}

// The end of the quoted field: the first double quote that no backslash escapes.
std::size_t quotedFieldEnd(const std::string& text, std::size_t start)
{
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = std::min<std::size_t>({ data[0], rest.size(), callerNameCapacity });
    host::SessionFacts facts;
    facts.node = 3;
    facts.callerName = std::string(rest.substr(0, split));
    facts.line = host::SessionLine::remote;
    facts.end = host::SessionEndKind::carrierLost;

    std::string session = host::sessionEndText(facts);
    requirePrintableUtf8(session);
    constexpr std::string_view opening = "node=3 caller=\"";
    constexpr std::string_view closing = "\" line=remote end=carrier-lost exit=0";
    fuzzing::require(session.starts_with(opening), "the line begins with its fields");
    std::size_t end = quotedFieldEnd(session, opening.size());
    fuzzing::require(end != std::string::npos && session.substr(end) == closing, "the name ends where its field ends");

    std::string fatal = host::fatalText(3, rest.substr(split));
    requirePrintableUtf8(fatal);

    std::string failure = host::hostFailureText(3, rest);
    requirePrintableUtf8(failure);
    fuzzing::require(failure.starts_with("node=3 fatal: talverin: "), "a failure line begins with its fields");
    return 0;
}
