#include "host/log_line.h"

#include <array>
#include <csignal>
#include <cstdio>

#include "host/cp437.h"
#include "host/program_name.h"

namespace host {
namespace {

constexpr unsigned char lastControlByte = 0x1F;
constexpr unsigned char deleteByte = 0x7F;

std::string nodeField(int node)
{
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
    constexpr std::array<std::pair<int, const char*>, 3> names { { { SIGHUP, "SIGHUP" }, { SIGINT, "SIGINT" },
        { SIGTERM, "SIGTERM" } } };
    for (const auto& [known, name] : names) {
        if (known == number)
            return name;
    }
    return std::to_string(number);
}

} // namespace

std::string escapedForLog(std::string_view cp437, LogField field)
{
    std::string text;
    for (char byte : cp437) {
        auto value = static_cast<unsigned char>(byte);
        if (value <= lastControlByte || value == deleteByte) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            text += escape;
        } else if (field == LogField::quoted && (byte == '\\' || byte == '"')) {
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

std::string logLinePrefix(std::time_t when, long processId)
{
    std::tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(stamp) + " " + programName() + "[" + std::to_string(processId) + "]: ";
}

} // namespace host
