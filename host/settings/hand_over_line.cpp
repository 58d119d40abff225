/*
 * Decides how the door reaches its caller when a BBS has handed over a line. The small readers
 * turn --connect, --socket and TALVERIN_TELNET into the fields of a request;
 * chooseHandedOverLine() then weighs that request against the drop file and the state of the open
 * descriptors. Its tests run from the most explicit wish to the weakest hint, and the first that
 * fits wins, so their order is the rule itself. A remote line passes through remote(), which
 * settles telnet and records the reasons.
 */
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

// Looks at the descriptor as it is now. A negative or unopened number is closed, so callers may
// pass a handle without checking it first.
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

// Compares only the first four letters, in any case, so a version after the name does no harm and
// a shorter name simply does not match.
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

HandedOverLine localSession(std::string because)
{
    HandedOverLine local;
    local.because = std::move(because);
    return local;
}

HandedOverLine remote(
    LineSettings line, bool socket, const DropFileLine& dropFile, const HandOverRequest& request, std::string because)
{
    // Starts as not local and without a line; the line is moved in at the end, once its telnet
    // option is settled.
    HandedOverLine handedOver { false, std::nullopt, std::move(because), {} };
    // A terminal never carries telnet; a socket does where the BBS relays its raw bytes.
    if (!socket) {
        handedOver.telnetBecause = "not a socket, and a terminal or pipe carries no telnet";
    } else if (request.telnet) {
        // The sysop's setting comes before the guess from the BBS's name, but after the socket
        // test: TALVERIN_TELNET=yes has no effect on a terminal or pipe.
        line.options.telnet = *request.telnet;
        handedOver.telnetBecause = std::string(telnetVariable) + (*request.telnet ? "=yes" : "=no");
    } else if (line.line == LineKind::descriptor && speaksRawTelnet(dropFile.bbsSoftware)) {
        // Reached only for an inherited descriptor. A socket on standard input or a --connect line
        // gets telnet only through TALVERIN_TELNET=yes, whatever the BBS is called.
        line.options.telnet = true;
        handedOver.telnetBecause = "\"" + dropFile.bbsSoftware + "\" hands its doors the raw telnet connection";
    } else {
        line.options.telnet = false;
        handedOver.telnetBecause = "the BBS speaks telnet to the caller itself and relays clean bytes";
    }
    handedOver.line = std::move(line);
    return handedOver;
}

std::string socketText(int descriptor)
{
    return std::to_string(descriptor) + " is an open socket";
}

std::string_view inputKindText(DescriptorKind kind)
{
    switch (kind) {
    case DescriptorKind::socket:
        return "a socket";
    case DescriptorKind::terminal:
        return "a terminal";
    case DescriptorKind::stream:
        return "a pipe";
    case DescriptorKind::closed:
    case DescriptorKind::other:
        break;
    }
    return "no caller's line";
}

} // namespace

Outcome<HandedOverLine> chooseHandedOverLine(const DropFileLine& dropFile, const HandOverRequest& request)
{
    if (request.local)
        return localSession("--local");
    if (request.connect) {
        // Works on a copy, because the request is const and the UTF-8 choice has to come from the
        // drop file. Both kinds --connect accepts are sockets, hence the fixed true below.
        LineSettings line = *request.connect;
        line.options.utf8 = dropFile.utf8;
        line.options.handedOver = true;
        return remote(line, true, dropFile, request, "--connect");
    }
    // A live --socket wins even over a drop file that says local. A dead one is not refused yet:
    // the drop file's word and standard input still get their chance below.
    if (request.socket && kindOf(*request.socket) == DescriptorKind::socket)
        return remote(lineOf(LineKind::descriptor, *request.socket, dropFile), true, dropFile, request,
            "--socket " + socketText(*request.socket));
    if (dropFile.comm == DropFileComm::local)
        return localSession("the drop file says there is no caller on a line");
    DescriptorKind input = kindOf(STDIN_FILENO);
    std::string inputText = "standard input is " + std::string(inputKindText(input));
    // Here the drop file's word is enough: the line is stdio even if standard input looks like no
    // caller's line, and the reason text shows what was found.
    if (dropFile.comm == DropFileComm::stdio)
        return remote(lineOf(LineKind::stdio, noHandle, dropFile), input == DescriptorKind::socket, dropFile, request,
            "the drop file puts the caller on standard input and output (" + inputText + ")");
    // The type is not trusted to say "socket"; an open socket at the handle is enough. Serial is
    // left out, since its handle is not meant as a socket, and a --socket on the command line
    // rules this handle out even when that socket proved dead.
    if (!request.socket && dropFile.comm != DropFileComm::serial && kindOf(dropFile.handle) == DescriptorKind::socket)
        return remote(lineOf(LineKind::descriptor, dropFile.handle, dropFile), true, dropFile, request,
            dropFile.handlePlace + ": " + socketText(dropFile.handle));
    if (input == DescriptorKind::socket || input == DescriptorKind::terminal || input == DescriptorKind::stream)
        return remote(
            lineOf(LineKind::stdio, noHandle, dropFile), input == DescriptorKind::socket, dropFile, request, inputText);
    // From here on nothing usable was found. A socket that was promised but is not open is a
    // failure rather than a local session, so a caller's session does not silently start without
    // its line.
    if (request.socket)
        return Failure { "--socket " + std::to_string(*request.socket)
            + " is not an open socket, and standard input is no caller's line" };
    if (dropFile.comm == DropFileComm::socket)
        return Failure { dropFile.handlePlace + ": " + std::to_string(dropFile.handle)
            + " is not an open socket, and standard input is no caller's line" };
    // Neither local nor with a line: the caller is remote, but the card must come from a
    // TALVERIN_COMn.
    if (dropFile.comm == DropFileComm::serial)
        return HandedOverLine { false, std::nullopt, "the drop file names a serial port", {} };
    return localSession("the drop file does not say how the caller is reached, and " + inputText);
}

bool isOpenSocket(int descriptor)
{
    return kindOf(descriptor) == DescriptorKind::socket;
}

Outcome<LineSettings> readConnectTarget(std::string_view value)
{
    std::size_t colon = value.find(':');
    const LineBackEnd* backEnd = findLineBackEnd(lowerCased(value.substr(0, colon)));
    // Testing for a missing colon here also guards the substr() below, where npos + 1 would wrap
    // to 0 and pass the whole value. A comma is refused because options are not taken:
    // "tcp:bbs:23,telnet" gets the usage text.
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
    // The bound makes the cast to int exact. Whether the number is an open socket is left to
    // chooseHandedOverLine().
    if (!number || *number > static_cast<unsigned>(INT_MAX))
        return Failure { "--socket takes the number of the caller's socket, such as --socket 5" };
    return static_cast<int>(*number);
}

Outcome<std::optional<bool>> readTelnetSetting(const Environment& environment)
{
    // Success without a value means that the sysop left the choice open, which is different from
    // "no".
    auto found = environment.find(std::string(telnetVariable));
    if (found == environment.end() || found->second.empty())
        return std::optional<bool> {};
    if (auto telnet = findKeyword(telnetKeywords, found->second))
        return std::optional<bool> { *telnet };
    return Failure { std::string(telnetVariable) + "=" + quotedSettingValue(found->second)
        + " is not valid: use yes or no" };
}

std::optional<CallerScreenSize> handedOverTerminalSize(const HandedOverLine& handedOver)
{
    if (!handedOver.line)
        return std::nullopt;
    // For stdio the size is asked of standard output, the side the screen is drawn on. For a
    // connection the number picked here goes unused, as the next test returns first.
    int descriptor = handedOver.line->line == LineKind::stdio ? STDOUT_FILENO : handedOver.line->descriptor;
    winsize size {};
    if (handedOver.line->line != LineKind::stdio && handedOver.line->line != LineKind::descriptor)
        return std::nullopt;
    // A terminal whose size was never set reports zero rows and columns, which counts as not
    // knowing.
    if (!isatty(descriptor) || ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return std::nullopt;
    return CallerScreenSize { size.ws_row, size.ws_col };
}

} // namespace host
