/*
 * Composes the text of session log records: a node field first, then what happened. The composers
 * pass the caller's name and the lines they are given through one of two escapers, picked by
 * encoding: code page 437 is converted to UTF-8, while the machine's own text keeps what is
 * already printable UTF-8. They return no line end, and the time stamp comes separately from
 * logLinePrefix, for the caller to put in front.
 */
#include "host/log/log_line.h"

#include <array>
#include <csignal>
#include <cstdio>

#include "host/cp437.h"
#include "host/log/program_name.h"

namespace host {
namespace {

constexpr unsigned char lastControlByte = 0x1F;
constexpr unsigned char deleteByte = 0x7F;

std::string nodeField(int node)
{
    // Zero and negative numbers both give "node=-", so a record has the field even before the node
    // is known.
    return "node=" + (node > 0 ? std::to_string(node) : std::string("-"));
}

const char* lineName(SessionLine line)
{
    switch (line) {
    case SessionLine::local:
        return "local";
    case SessionLine::remote:
        return "remote";
    case SessionLine::unknown:
        break;
    }
    // Reached by unknown, and by a value outside the enumeration, as the switch has no default.
    return "-";
}

const char* endName(SessionEndKind end)
{
    switch (end) {
    case SessionEndKind::normal:
        return "normal";
    case SessionEndKind::carrierLost:
        return "carrier-lost";
    case SessionEndKind::hangUpKey:
        return "hang-up-key";
    case SessionEndKind::timeUp:
        return "time-up";
    case SessionEndKind::inactivity:
        return "inactivity";
    case SessionEndKind::signal:
        return "signal";
    case SessionEndKind::startUpFailure:
        return "start-up-failure";
    case SessionEndKind::runtimeError:
        return "run-time-error";
    case SessionEndKind::didNotStart:
        break;
    }
    return "did-not-start";
}

std::string signalName(int number)
{
    // A signal outside this table is written as its decimal number.
    constexpr std::array<std::pair<int, const char*>, 3> names { { { SIGHUP, "SIGHUP" }, { SIGINT, "SIGINT" },
        { SIGTERM, "SIGTERM" } } };
    for (const auto& [known, name] : names) {
        if (known == number)
            return name;
    }
    return std::to_string(number);
}

void appendEscapedByte(std::string& text, unsigned char value)
{
    // A backslash, an x, two hex digits and the final null fill the five bytes exactly.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", value);
    text += escape;
}

// The length of the UTF-8 sequence of a printable character at the start of `bytes`, or 0.
std::size_t printableUtf8Length(std::string_view bytes)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    // Zero for ASCII, continuation bytes and 0xC0 and 0xC1, which could only begin overlong forms;
    // from 0xF5 on the code point would pass U+10FFFF.
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || bytes.size() < length)
        return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 96 A0
    // goes 0x2, 0x96, 0x25A0.
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800
    // that three bytes must reach.
    constexpr char32_t firstOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };
    bool control = codePoint < 0xA0; // the C1 controls, U+0080 to U+009F
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < firstOfLength[length] || control || surrogate || codePoint > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string escapedHostText(std::string_view bytes)
{
    std::string text;
    while (!bytes.empty()) {
        auto value = static_cast<unsigned char>(bytes.front());
        std::size_t length = value > lastControlByte && value < deleteByte ? 1 : printableUtf8Length(bytes);
        if (length == 0) {
            appendEscapedByte(text, value);
            // Only the bad byte is consumed, so reading resumes at the very next one: E2 followed
            // by "A" gives \xE2A, and the A is not swallowed.
            length = 1;
        } else {
            text += bytes.substr(0, length);
        }
        bytes.remove_prefix(length);
    }
    return text;
}

std::string escapedForLog(std::string_view cp437, LogField field)
{
    std::string text;
    for (char byte : cp437) {
        auto value = static_cast<unsigned char>(byte);
        if (value <= lastControlByte || value == deleteByte) {
            appendEscapedByte(text, value);
        } else if (field == LogField::quoted && (byte == '\\' || byte == '"')) {
            // Without this a quote in a caller's name would end the field early and let the name
            // pose as further fields.
            text += '\\';
            text += byte;
        } else {
            appendUtf8(text, cp437ToUnicode(value));
        }
    }
    return text;
}

std::string sessionEndText(const SessionFacts& facts)
{
    std::string text = nodeField(facts.node) + " caller=\"" + escapedForLog(facts.callerName, LogField::quoted)
        + "\" line=" + lineName(facts.line) + " end=" + endName(facts.end);
    // The number means something for these two ends alone; the others leave the field out.
    if (facts.end == SessionEndKind::runtimeError)
        text += " error=" + std::to_string(facts.number);
    else if (facts.end == SessionEndKind::signal)
        text += " signal=" + signalName(facts.number);
    return text + " exit=" + std::to_string(facts.exitCode);
}

std::string fatalText(int node, std::string_view cp437Line)
{
    return nodeField(node) + " fatal: " + escapedForLog(cp437Line, LogField::freeText);
}

std::string doorText(int node, std::string_view cp437Line)
{
    return nodeField(node) + " door: " + escapedForLog(cp437Line, LogField::freeText);
}

std::string hostFailureText(int node, std::string_view hostText)
{
    return nodeField(node) + " fatal: " + programName() + ": " + escapedHostText(hostText);
}

std::string noteText(int node, std::string_view hostText)
{
    return nodeField(node) + " note: " + escapedHostText(hostText);
}

std::string lostLinesText(int node, unsigned lostLines)
{
    return nodeField(node) + " lost=" + std::to_string(lostLines);
}

std::string logLinePrefix(std::time_t when, long processId)
{
    std::tm local {};
    localtime_r(&when, &local);
    // Ten characters of date, a T, eight of time and five of offset make 24, which fits with the
    // final null.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(stamp) + " " + programName() + "[" + std::to_string(processId) + "]: ";
}

} // namespace host
