// The host settings as the environment gives them: TALVERIN_DRIVE_x, TALVERIN_CONSOLE,
// TALVERIN_SCREEN_DUMP, TALVERIN_VIDEO, TALVERIN_ROWS, TALVERIN_MACHINE, TALVERIN_HEAP,
// TALVERIN_LOG, TALVERIN_TELNET, the serial cards TALVERIN_COM1 to TALVERIN_COM8 with
// their back ends and options, a drop file's BBSDEV_DRP, TALVERIN_DROPFILE_TIME_UNIT and
// TALVERIN_CHARSET, and the values of --socket and --connect, given as the lines
// --socket=N and --connect=TARGET. What is accepted lies in the documented ranges; what
// is refused is told in lines that are safe to show on the sysop's terminal.
//
// Input: one byte (bit 0: standard output is a terminal), then NAME=VALUE lines ending in
// LF; a line without "=" is a name set to the empty string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_machine.h"
#include "host/dropfile/drop_file_settings.h"
#include "host/settings/com_settings.h"
#include "host/settings/hand_over_line.h"
#include "host/settings/setting_words.h"
#include "host/settings/settings.h"

namespace {

host::Environment environmentOf(std::string_view text)
{
    host::Environment environment;
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        std::size_t equals = line.find('=');
        std::string_view name = line.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view {} : line.substr(equals + 1);
        environment[std::string(name)] = std::string(value);
    }
    return environment;
}

// Only printable ASCII, with lines apart: no value can send the terminal a command.
void requireShowable(const std::string& errorText)
{
    fuzzing::require(!errorText.empty(), "a refusal says why");
    for (unsigned char c : errorText)
        fuzzing::require(c == '\n' || (c >= 0x20 && c < 0x7F), "a refusal is safe to show on a terminal");
}

// The quoting is undone unambiguously, so a sysop can read back the value that was given.
void requireQuotingReversible(std::string_view value)
{
    std::string quoted = host::quotedSettingValue(value);
    fuzzing::require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a quoted value");
    constexpr std::string_view hexDigits = "0123456789ABCDEF";
    constexpr std::size_t escapeLength = 4; // \xNN
    std::string unquoted;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            unquoted += quoted[i];
            continue;
        }
        fuzzing::require(i + escapeLength < quoted.size() && quoted[i + 1] == 'x', "an escape is \\xNN");
        std::size_t high = hexDigits.find(quoted[i + 2]);
        std::size_t low = hexDigits.find(quoted[i + 3]);
        fuzzing::require(high != std::string_view::npos && low != std::string_view::npos, "an escape is \\xNN");
        unquoted += static_cast<char>(high << 4 | low);
        i += escapeLength - 1;
    }
    fuzzing::require(unquoted == value, "quoting a value loses nothing");
}

void requireSettingsInRange(const host::Settings& settings)
{
    fuzzing::require(
        settings.bios.screenRows >= host::minimumScreenRows && settings.bios.screenRows <= host::maximumScreenRows,
        "the screen has 25 to 60 rows");
    bool twentyFiveOnly = settings.bios.video == pc::VideoAdapter::cga || settings.bios.video == pc::VideoAdapter::mda;
    fuzzing::require(
        !twentyFiveOnly || settings.bios.screenRows == host::defaultScreenRows, "a CGA or MDA screen has 25 rows");
    fuzzing::require(settings.heapBytes >= host::minimumHeapBytes && settings.heapBytes <= host::maximumHeapBytes,
        "the heap lies in its range");
    for (const auto& [letter, directory] : settings.drives)
        fuzzing::require(letter >= 'A' && letter <= 'Z' && !directory.empty(), "a drive is a letter and a directory");
    fuzzing::require(settings.console != host::ConsoleKind::device || settings.consoleDevice.starts_with('/'),
        "a console device is an absolute path");
    fuzzing::require(
        settings.log != host::LogKind::file || settings.logPath.starts_with('/'), "a log file is an absolute path");
}

void requireCardsApart(const std::vector<host::ComSettings>& ports)
{
    constexpr unsigned lowestBase = 0x100;
    constexpr unsigned highestIrq = 15;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const host::ComSettings& port = ports[i];
        fuzzing::require(port.comNumber >= host::firstComNumber && port.comNumber <= host::lastComNumber,
            "a card is one of COM1 to COM8");
        fuzzing::require(port.address.base >= lowestBase && port.address.base % pc::uartPortCount == 0,
            "a card's base is a multiple of 8 above the system board's ports");
        fuzzing::require(port.address.irq <= highestIrq, "a card's IRQ is one of 0 to 15");
        for (std::size_t j = i + 1; j < ports.size(); ++j) {
            unsigned a = port.address.base;
            unsigned b = ports[j].address.base;
            fuzzing::require(a + pc::uartPortCount <= b || b + pc::uartPortCount <= a, "no two cards share a port");
            fuzzing::require(port.line != host::LineKind::stdio || ports[j].line != host::LineKind::stdio,
                "no two cards share standard input and output");
        }
    }
}

// A connection back is only ever tcp: or unix:, with what those back ends accept.
void requireHandOverValues(const host::Environment& environment)
{
    if (auto telnet = host::readTelnetSetting(environment); !telnet.ok())
        requireShowable(telnet.failure().text);
    if (auto socket = environment.find("--socket"); socket != environment.end()) {
        auto number = host::readSocketNumber(socket->second);
        if (!number.ok())
            requireShowable(number.failure().text);
        else
            fuzzing::require(number.value() >= 0, "a socket number is a descriptor");
    }
    if (auto connect = environment.find("--connect"); connect != environment.end()) {
        auto target = host::readConnectTarget(connect->second);
        if (!target.ok()) {
            requireShowable(target.failure().text);
            return;
        }
        const host::LineSettings& line = target.value();
        fuzzing::require(line.line == host::LineKind::tcp || line.line == host::LineKind::unixSocket,
            "a connection back is tcp or unix");
        fuzzing::require(line.line != host::LineKind::tcp || (line.port != 0 && !line.hostName.empty()),
            "a tcp connection back has a host and a port");
        fuzzing::require(line.line != host::LineKind::unixSocket || (!line.path.empty() && line.path.size() < 108),
            "a unix connection back has a path that fits a socket address");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    constexpr std::uint8_t terminalBit = 0x01;
    auto standardOutput
        = (input.byte() & terminalBit) != 0 ? host::StandardOutput::terminal : host::StandardOutput::notTerminal;
    host::Environment environment = environmentOf(input.text(size));
    for (const auto& [name, value] : environment)
        requireQuotingReversible(value);

    auto settings = host::readSettings(environment, standardOutput);
    if (!settings.ok())
        requireShowable(settings.failure().text);
    else
        requireSettingsInRange(settings.value());
    for (pc::MachineModel model : { pc::MachineModel::at, pc::MachineModel::ps2 }) {
        auto ports = host::readComPorts(environment, model);
        if (!ports.ok())
            requireShowable(ports.failure().text);
        else
            requireCardsApart(ports.value());
    }
    auto dropFileSettings = host::readDropFileSettings(environment);
    if (!dropFileSettings.ok())
        requireShowable(dropFileSettings.failure().text);
    else
        fuzzing::require(!dropFileSettings.value().bbsdevPath || !dropFileSettings.value().bbsdevPath->empty(),
            "BBSDEV_DRP set to nothing is not set");
    requireHandOverValues(environment);
    return 0;
}
