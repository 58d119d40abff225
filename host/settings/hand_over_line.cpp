#include "host/settings/hand_over_line.h"

#include <array>
#include <climits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/settings/setting_words.h"

namespace host {
namespace {

constexpr int decimalBase = 10;
constexpr std::string_view connectUsage = "--connect takes tcp:HOST:PORT or unix:PATH";
constexpr std::string_view telnetVariable = "TALVERIN_TELNET";
// The one BBS family that hands its doors the caller's raw telnet connection.
constexpr std::string_view rawTelnetSoftware = "wwiv";

constexpr std::array<Keyword<bool>, 2> telnetKeywords { { { "yes", true }, { "no", false } } };

enum class DescriptorKind { closed, socket, terminal, stream, other };

DescriptorKind kindOf(int descriptor)
{
    struct stat status { };
    if (descriptor < 0 || fcntl(descriptor, F_GETFD) < 0 || fstat(descriptor, &status) != 0)
        return DescriptorKind::closed;
    if (S_ISSOCK(status.st_mode))
        return DescriptorKind::socket;
    if (isatty(descriptor))
        return DescriptorKind::terminal;
    if (S_ISFIFO(status.st_mode))
        return DescriptorKind::stream;
    return DescriptorKind::other; // /dev/null, a file: nobody is there
}

bool speaksRawTelnet(std::string_view bbsSoftware)
{
    return lowerCased(bbsSoftware.substr(0, rawTelnetSoftware.size())) == rawTelnetSoftware;
}

LineSettings lineOf(LineKind kind, int descriptor, const DropFileLine& dropFile)
{
    LineSettings settings;
    settings.line = kind;
    settings.descriptor = descriptor;
    settings.options.utf8 = dropFile.utf8;
    return settings;
}

HandedOverLine remote(LineSettings line, bool socket, const DropFileLine& dropFile, const HandOverRequest& request)
{
    // A terminal never carries telnet; a socket does where the BBS relays its raw bytes.
    if (socket)
        line.options.telnet
            = request.telnet.value_or(line.line == LineKind::descriptor && speaksRawTelnet(dropFile.bbsSoftware));
    return HandedOverLine { false, std::move(line) };
}

} // namespace

Outcome<HandedOverLine> chooseHandedOverLine(const DropFileLine& dropFile, const HandOverRequest& request)
{
    if (request.local)
        return HandedOverLine {};
    if (request.connect) {
        LineSettings line = *request.connect;
        line.options.utf8 = dropFile.utf8;
        line.options.handedOver = true;
        return remote(line, true, dropFile, request);
    }
    if (request.socket && kindOf(*request.socket) == DescriptorKind::socket)
        return remote(lineOf(LineKind::descriptor, *request.socket, dropFile), true, dropFile, request);
    if (dropFile.comm == DropFileComm::local)
        return HandedOverLine {};
    DescriptorKind input = kindOf(STDIN_FILENO);
    if (dropFile.comm == DropFileComm::stdio)
        return remote(lineOf(LineKind::stdio, noHandle, dropFile), input == DescriptorKind::socket, dropFile, request);
    if (!request.socket && dropFile.comm != DropFileComm::serial && kindOf(dropFile.handle) == DescriptorKind::socket)
        return remote(lineOf(LineKind::descriptor, dropFile.handle, dropFile), true, dropFile, request);
    if (input == DescriptorKind::socket || input == DescriptorKind::terminal || input == DescriptorKind::stream)
        return remote(lineOf(LineKind::stdio, noHandle, dropFile), input == DescriptorKind::socket, dropFile, request);
    if (request.socket)
        return Failure { "--socket " + std::to_string(*request.socket)
            + " is not an open socket, and standard input is no caller's line" };
    if (dropFile.comm == DropFileComm::socket)
        return Failure { dropFile.handlePlace + ": " + std::to_string(dropFile.handle)
            + " is not an open socket, and standard input is no caller's line" };
    if (dropFile.comm == DropFileComm::serial)
        return HandedOverLine { false, std::nullopt };
    return HandedOverLine {};
}

Outcome<LineSettings> readConnectTarget(std::string_view value)
{
    std::size_t colon = value.find(':');
    const LineBackEnd* backEnd = findLineBackEnd(lowerCased(value.substr(0, colon)));
    if (backEnd == nullptr || colon == std::string_view::npos || value.find(',') != std::string_view::npos
        || (backEnd->kind != LineKind::tcp && backEnd->kind != LineKind::unixSocket))
        return Failure { std::string(connectUsage) };
    LineSettings settings;
    settings.line = backEnd->kind;
    if (auto read = backEnd->readArgument(value.substr(colon + 1), settings); !read.ok())
        return Failure { "--connect " + quotedSettingValue(value) + " is not valid: " + read.failure().text };
    return settings;
}

Outcome<int> readSocketNumber(std::string_view value)
{
    auto number = parseWholeNumber(value, decimalBase);
    if (!number || *number > static_cast<unsigned>(INT_MAX))
        return Failure { "--socket takes the number of the caller's socket, such as --socket 5" };
    return static_cast<int>(*number);
}

Outcome<std::optional<bool>> readTelnetSetting(const Environment& environment)
{
    auto found = environment.find(std::string(telnetVariable));
    if (found == environment.end() || found->second.empty())
        return std::optional<bool> {};
    if (auto telnet = findKeyword(telnetKeywords, found->second))
        return std::optional<bool> { *telnet };
    return Failure { std::string(telnetVariable) + "=" + quotedSettingValue(found->second)
        + " is not valid: use yes or no" };
}

std::optional<TerminalSize> handedOverTerminalSize(const HandedOverLine& handedOver)
{
    if (!handedOver.line)
        return std::nullopt;
    int descriptor = handedOver.line->line == LineKind::stdio ? STDOUT_FILENO : handedOver.line->descriptor;
    winsize size {};
    if (handedOver.line->line != LineKind::stdio && handedOver.line->line != LineKind::descriptor)
        return std::nullopt;
    if (!isatty(descriptor) || ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return std::nullopt;
    return TerminalSize { size.ws_row, size.ws_col };
}

} // namespace host
