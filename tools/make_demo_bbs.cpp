// Writes a small BBS for the door to list: the node's CONFIG and door file, a status file per
// node and the door's TALVERIN.INI, laid out as a DOS BBS keeps them.
//
//   DIR/BBS/CONFIG.<node>          the node's configuration (SYSTEM points here)
//   DIR/BBS/DOORS/ZQDOOR.<node>    the door file that describes the caller
//   DIR/BBS/NODES/NODE.<n>         one status file per node
//   DIR/BBS/CAPTURE/               where the capture file goes
//   DIR/DOOR/TALVERIN.INI          the door's settings; run the door from this directory
//
// With --examples-layout DIR is the BBS directory itself, as examples/ name /srv/bbs: DIR/CONFIG.<node>,
// DIR/DOORFILES/, DIR/NODES/, DIR/CAPTURE/, and the door's directory DIR/doors/talverin.
//
// DIR is best new or empty: files of a larger tree written there before are left alone.
// The records are written field by field at the offsets the BBS uses. Every byte of the door
// file that the door does not own holds the low byte of its offset, so that a test can see
// that the door hands them back untouched.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "host/line/line_queue.h"
#include "host/line/line_utf8.h"
#include "tools/other_bbs_node_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace config = doorkit::configField;
namespace door = doorkit::doorField;
namespace node = doorkit::nodeField;
using doorkit::DropFileFlag;

// Every flag the door reads or may set starts out clear.
inline constexpr std::array<DropFileFlag, 9> doorFlags = { DropFileFlag::sysopChatted, DropFileFlag::carrierLost,
    DropFileFlag::statusFlagS, DropFileFlag::statusFlagC, DropFileFlag::statusBarOn, DropFileFlag::captureOn,
    DropFileFlag::statusFlagF, DropFileFlag::alertFlag, DropFileFlag::localMode };
// The directories are written in full, up to a short string's length.
inline constexpr std::size_t directoryCapacity = base::ShortString::maxLength;

namespace colour {
inline constexpr std::uint8_t blue = 1;
inline constexpr std::uint8_t yellow = 14;
inline constexpr std::uint8_t white = 15;
} // namespace colour

// TALVERIN.INI lines 2 to 5: brackets light blue, labels light cyan, values yellow, numbers
// yellow on blue. Each shows the caller what it shows the sysop: a bright white (F) would
// reset the caller's background and show him the number on black.
inline constexpr std::array<std::string_view, 4> settingsColours = { "@X09", "@X0B", "@X0E", "@X1E" };
inline constexpr std::size_t numberColourIndex = 3;
// The colour-code output stops at a pause prompt wherever a text holds this byte. As the
// number colour it stops every node line once, just before the node number, which then
// shows in the bracket colour.
inline constexpr std::string_view pauseCharacter = "\x01";

inline constexpr int maxNodes = 255;
inline constexpr std::int32_t defaultSecondsAllowed = 3630;
inline constexpr std::int32_t demoBaudRate = 38400;
inline constexpr std::string_view defaultCallerName = "Martha Quinlan";
inline constexpr long secondsPerMinute = 60;
inline constexpr long defaultListenPort = 2323;
inline constexpr long maxPort = 65535;
// The door keeps SYSTEM in 80 characters and adds the backslash before CONFIG.<node> itself
// within them: one character more and it would run the directory and the file name together.
inline constexpr std::size_t maxSystemText = 79;
// The capture directory's field ends where the port's IRQ begins: a longer text would
// overwrite the port fields that the BBS set.
inline constexpr std::size_t captureDirectoryRoom = config::portIrq - config::captureDirectory - 1;
// Every directory the BBS's files name is SYSTEM and one of its folders (DOS paths are
// shorter still), so a SYSTEM that the door can hold keeps them all within their fields,
// and within a 255-character DOS name beside "\ZQCAP255.CAP".
inline constexpr std::size_t longestFolderText = std::string_view("/DOORFILES").size();
static_assert(maxSystemText + longestFolderText <= captureDirectoryRoom);

struct DemoNode {
    std::string_view userName;
    std::uint8_t statusCode;
    std::string_view parameter;
    bool inactive;
};

// One of each kind of line; nodes beyond the twelfth cycle through them again.
constexpr std::array<DemoNode, 12> demoNodes { {
    { "John Doe", 1, "", false }, // Waiting for Call
    { "Mary Smith", 26, "", false }, // Reading Messages
    { "Bob Jones", 10, "TALVERIN_DEMO_ARCHIVE_2.ZIP", false }, // Upload, parameter cut
    { "New Caller", 9, "Sam Wells", false }, // Newuser
    { "Alice Walker", 11, "NODES.ARJ", false }, // Download
    { "Carl Rivers", 25, "All", false }, // Msg to:
    { "Dana Brook", 17, "", false }, // Chatting with Sysop
    { "Evelyn Stone", 26, "", true }, // inactive: blank name
    { "Maximilian Fairweather-Smythe", 28, "", false }, // name cut to 15
    { "Gus Porter", 40, "", false }, // code above 32: the default
    { "Hank Miller", 0, "", false }, // code 0: name shown
    { "Zo\x89 \x8Fngstr\x94m", 20, "", false }, // code page 437 letters
} };

struct Options {
    fs::path directory;
    int nodes = static_cast<int>(demoNodes.size());
    int doorNode = 1;
    bool remote = false;
    bool statusBar = true;
    bool capture = false;
    bool ascii = false;
    std::int32_t secondsAllowed = defaultSecondsAllowed;
    bool dosPaths = false;
    std::string callerName { defaultCallerName }; // code page 437
    bool pause = false;
    long listenPort = defaultListenPort;
    bool examplesLayout = false;
    std::string bbs = "records"; // whose node files NODES/ holds
    bool help = false;
    int timeOptions = 0; // --seconds and --minutes given: one of them at most
};

// Where each file lies on this machine, and the names the BBS's files give its directories.
struct Layout {
    fs::path root, bbs, doors, nodes, capture, doorDirectory;
    std::string systemText, doorsText, nodesText, captureText, driveC;
};

constexpr std::string_view usageOptions
    = " DIR [--nodes N] [--node K] [--remote] [--port P] [--no-status-bar]\n"
      "    [--capture] [--ascii] [--seconds S | --minutes M] [--caller NAME] [--pause]\n"
      "    [--dos-paths | --examples-layout] [--bbs records|synchronet|wwiv|mystic]\n";

constexpr std::string_view helpText = R"(
Writes a demo BBS of twelve nodes under DIR for the talverin door and prints how to run the
door on it: DIR/BBS holds CONFIG.<K>, DOORS/ZQDOOR.<K>, NODES/NODE.<N> and CAPTURE/, and
DIR/DOOR, where the door runs, holds TALVERIN.INI.

  --nodes N          N node files, 1 to 255
  --node K           the door runs for node K (default 1)
  --remote           a remote session on COM1; the printed command waits for a telnet
                     caller on 127.0.0.1, port 2323
  --port P           that port instead of 2323
  --no-status-bar    the sysop's status bar off
  --capture          capture on
  --ascii            a caller without ANSI
  --seconds S        the seconds the caller is allowed (default 3630)
  --minutes M        the same in minutes (not with --seconds)
  --caller NAME      the caller's name, 1 to 30 characters of code page 437
  --pause            a pause prompt before every node number, for the sysop's keys
  --dos-paths        the BBS's files name C:\BBS\... paths; TALVERIN_DRIVE_C is printed
  --examples-layout  DIR is the BBS directory and DIR/doors/talverin the door's, as the
                     files in the door's examples/ name /srv/bbs
  --bbs KIND         NODES/ holds that BBS's node files in place of NODE.<N>:
                     synchronet (node.dab and node.exb, as its ctrl directory, with the
                     user names in BBS/data/user/name.dat), wwiv (instance.dat and
                     names.lst) or mystic (chat<N>.dat); records (the default) writes
                     NODE.<N>
  --help             this text
)";

// The tool is make_demo_bbs in the build and talverin-demo-bbs once installed: its messages
// name it as it was called.
std::string programName = "make_demo_bbs";

bool parseNumber(std::string_view text, long minimum, long maximum, long& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= minimum && value <= maximum;
}

// The name as the sysop typed it (UTF-8) in code page 437, as the BBS stores it: printable,
// 1 to 30 characters, each one that code page 437 has.
bool parseCallerName(std::string_view text, std::string& name)
{
    host::Utf8Translation translation;
    host::ByteQueue bytes;
    for (char c : text)
        translation.decode(static_cast<std::uint8_t>(c), bytes);
    // A blank after the last character ends a sequence cut short, which then reads as '?'.
    translation.decode(' ', bytes);
    name.clear();
    while (std::optional<std::uint8_t> byte = bytes.pop())
        name += static_cast<char>(*byte);
    name.pop_back();
    auto printable = [](char c) { return static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F; };
    bool known = std::ranges::count(name, '?') == std::ranges::count(text, '?');
    return !name.empty() && name.size() <= door::callerNameCapacity && known && std::ranges::all_of(name, printable);
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        long value = 0;
        bool hasValue = i + 1 < argc;
        if (arg == "--remote")
            options.remote = true;
        else if (arg == "--no-status-bar")
            options.statusBar = false;
        else if (arg == "--capture")
            options.capture = true;
        else if (arg == "--ascii")
            options.ascii = true;
        else if (arg == "--dos-paths")
            options.dosPaths = true;
        else if (arg == "--examples-layout")
            options.examplesLayout = true;
        else if (arg == "--help")
            options.help = true;
        else if (arg == "--bbs" && hasValue
            && std::ranges::count(
                std::array<std::string_view, 4> { "records", "synchronet", "wwiv", "mystic" }, argv[i + 1]))
            options.bbs = argv[++i];
        else if (arg == "--nodes" && hasValue && parseNumber(argv[++i], 1, maxNodes, value))
            options.nodes = static_cast<int>(value);
        else if (arg == "--node" && hasValue && parseNumber(argv[++i], 1, maxNodes, value))
            options.doorNode = static_cast<int>(value);
        else if (arg == "--seconds" && hasValue && parseNumber(argv[++i], INT32_MIN, INT32_MAX, value)) {
            options.secondsAllowed = static_cast<std::int32_t>(value);
            ++options.timeOptions;
        } else if (arg == "--minutes" && hasValue
            && parseNumber(argv[++i], INT32_MIN / secondsPerMinute, INT32_MAX / secondsPerMinute, value)) {
            options.secondsAllowed = static_cast<std::int32_t>(value * secondsPerMinute);
            ++options.timeOptions;
        } else if (arg == "--caller" && hasValue) {
            if (!parseCallerName(argv[++i], options.callerName)) {
                std::cerr << programName << ": the caller's name takes 1 to 30 printable characters of code page 437\n";
                return false;
            }
        } else if (arg == "--pause")
            options.pause = true;
        else if (arg == "--port" && hasValue && parseNumber(argv[++i], 1, maxPort, value))
            options.listenPort = value;
        else if (!arg.starts_with("--") && options.directory.empty())
            options.directory = arg;
        else
            return false;
    }
    // DOS paths name the tree's own C:\BBS, which the examples' layout does not have. Two
    // time options would leave the caller's time to whichever came last.
    return options.help
        || (!options.directory.empty() && !(options.dosPaths && options.examplesLayout) && options.timeOptions <= 1);
}

Layout layoutOf(const Options& options)
{
    Layout layout;
    layout.root = fs::absolute(options.directory).lexically_normal();
    if (!layout.root.has_filename())
        layout.root = layout.root.parent_path();
    if (options.examplesLayout) {
        layout.bbs = layout.root;
        layout.doors = layout.bbs / "DOORFILES";
        layout.doorDirectory = layout.root / "doors" / "talverin";
    } else {
        layout.bbs = layout.root / "BBS";
        layout.doors = layout.bbs / "DOORS";
        layout.doorDirectory = layout.root / "DOOR";
    }
    layout.nodes = layout.bbs / "NODES";
    layout.capture = layout.bbs / "CAPTURE";
    if (options.dosPaths) {
        layout.driveC = layout.root.string();
        layout.systemText = "C:\\BBS";
        layout.doorsText = "C:\\BBS\\DOORS";
        layout.nodesText = "C:\\BBS\\NODES";
        layout.captureText = "C:\\BBS\\CAPTURE";
    } else {
        layout.systemText = layout.bbs.string();
        layout.doorsText = layout.doors.string();
        layout.nodesText = layout.nodes.string();
        layout.captureText = layout.capture.string();
    }
    return layout;
}

Bytes configRecord(const Layout& layout)
{
    Bytes record(doorkit::BbsConfigRecord::sizeBytes, 0);
    base::writeCounted(record, config::doorFileDirectory, layout.doorsText, directoryCapacity);
    base::writeCounted(record, config::captureDirectory, layout.captureText, captureDirectoryRoom);
    // No port address, IRQ or vector of its own: the serial library's COM1 defaults hold.
    base::writeU8(record, config::comPortNumber, 1);
    base::writeU8(record, config::statusBarForeground, colour::white);
    base::writeU8(record, config::statusBarBackground, colour::blue);
    base::writeU8(record, config::alertForeground, colour::yellow);
    return record;
}

Bytes doorRecord(const Options& options)
{
    Bytes record(doorkit::DropFileRecord::sizeBytes);
    for (std::size_t offset = 0; offset < record.size(); ++offset)
        record[offset] = static_cast<std::uint8_t>(offset);
    base::writeCounted(record, door::callerName, options.callerName, door::callerNameCapacity);
    base::writeCounted(record, door::callerInfo, "Springfield, demo caller", door::callerInfoCapacity);
    base::writeCounted(record, door::conferenceAccess, "gen,files", door::conferenceAccessCapacity);
    base::writeU8(record, door::securityLevel, 100);
    base::writeI32(record, door::uploadCount, 12);
    base::writeI32(record, door::downloadCount, 34);
    base::writeF64(record, door::uploadAmount, 1234.6);
    base::writeF64(record, door::downloadAmount, 5678.2);
    base::writeI32(record, door::secondsAllowed, options.secondsAllowed);
    for (DropFileFlag flag : doorFlags)
        base::writeU8(record, doorkit::offsetOf(flag), 0);
    base::writeU8(record, doorkit::offsetOf(DropFileFlag::statusBarOn), options.statusBar ? 1 : 0);
    base::writeU8(record, doorkit::offsetOf(DropFileFlag::captureOn), options.capture ? 1 : 0);
    base::writeU8(record, doorkit::offsetOf(DropFileFlag::localMode), options.remote ? 0 : 1);
    base::writeCounted(record, door::callerGraphics, options.ascii ? "ASC" : "ANS", door::callerGraphicsCapacity);
    base::writeI32(record, door::baudRate, demoBaudRate);
    return record;
}

Bytes nodeRecord(const DemoNode& demo)
{
    Bytes record(doorkit::NodeStatusRecord::sizeBytes, 0);
    base::writeCounted(record, node::userName, demo.userName, node::userNameCapacity);
    base::writeU8(record, node::statusCode, demo.statusCode);
    base::writeCounted(record, node::statusParameter, demo.parameter, node::statusParameterCapacity);
    base::writeU8(record, node::nodeInactive, demo.inactive ? 1 : 0);
    return record;
}

std::string settingsText(const Options& options, const Layout& layout)
{
    std::string text = layout.nodesText + "\r\n";
    for (std::size_t line = 0; line < settingsColours.size(); ++line) {
        bool paused = options.pause && line == numberColourIndex;
        text += std::string(paused ? pauseCharacter : settingsColours[line]) + "\r\n";
    }
    return text;
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

// The node status files of the BBS the tree stands for, one of each kind of activity it
// shows, cycled to the number of nodes.
void writeNodeFiles(const Options& options, const Layout& layout)
{
    if (options.bbs == "synchronet") {
        demo::SynchronetDemo nodes = demo::synchronetDemo(options.nodes);
        writeFile(layout.nodes / "node.dab", demo::synchronetNodeDab(nodes.nodes));
        writeFile(layout.nodes / "node.exb", demo::synchronetNodeExb(nodes.nodes));
        fs::create_directories(layout.bbs / "data" / "user");
        writeFile(layout.bbs / "data" / "user" / "name.dat", demo::synchronetNameDat(nodes.aliases));
    } else if (options.bbs == "wwiv") {
        demo::WwivDemo nodes = demo::wwivDemo(options.nodes);
        writeFile(layout.nodes / "instance.dat", demo::wwivInstanceDat(nodes.instances));
        writeFile(layout.nodes / "names.lst", demo::wwivNamesLst(nodes.users));
    } else if (options.bbs == "mystic") {
        std::vector<demo::MysticNode> nodes = demo::mysticDemo(options.nodes);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            writeFile(layout.nodes / ("chat" + std::to_string(n + 1) + ".dat"), demo::mysticChatRecord(nodes[n]));
    } else
        for (int n = 1; n <= options.nodes; ++n)
            writeFile(layout.nodes / ("NODE." + std::to_string(n)), nodeRecord(demoNodes[(n - 1) % demoNodes.size()]));
}

void writeTree(const Options& options, const Layout& layout)
{
    for (const fs::path& directory : { layout.doors, layout.nodes, layout.capture, layout.doorDirectory })
        fs::create_directories(directory);
    std::string node = std::to_string(options.doorNode);
    writeFile(layout.bbs / ("CONFIG." + node), configRecord(layout));
    writeFile(layout.doors / ("ZQDOOR." + node), doorRecord(options));
    writeNodeFiles(options, layout);
    std::string settings = settingsText(options, layout);
    writeFile(layout.doorDirectory / "TALVERIN.INI",
        std::span(reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()));
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The door built beside this tool, so that the printed command can be pasted as it stands.
std::string doorProgram(const char* toolPath)
{
    fs::path tool(toolPath);
    return tool.has_parent_path() ? (fs::absolute(tool).parent_path() / "talverin").string() : "talverin";
}

// NAME=value lines first, one each, for scripts; then the command for a person to paste.
// The caller's line is only in the command: a script sets up its own.
void printHowToRun(const Options& options, const Layout& layout, const std::string& program)
{
    std::string environment = "SYSTEM=" + shellQuoted(layout.systemText);
    std::cout << "SYSTEM=" << layout.systemText << '\n';
    if (options.dosPaths) {
        std::cout << "TALVERIN_DRIVE_C=" << layout.driveC << '\n';
        environment += " TALVERIN_DRIVE_C=" + shellQuoted(layout.driveC);
    }
    std::string port = std::to_string(options.listenPort);
    if (options.remote)
        environment += " TALVERIN_COM1=listen:" + port + ",telnet";
    std::cout << "cd " << shellQuoted(layout.doorDirectory.string()) << " && " << environment << ' '
              << shellQuoted(program) << ' ' << options.doorNode << '\n';
    if (options.remote)
        std::cout << "# then call it from another terminal: telnet 127.0.0.1 " << port << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0][0] != '\0')
        programName = fs::path(argv[0]).filename().string();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << "usage: " << programName << usageOptions;
        return 2;
    }
    if (options.help) {
        std::cout << "usage: " << programName << usageOptions << helpText;
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    Layout layout = layoutOf(options);
    if (layout.systemText.size() > maxSystemText) {
        std::cerr << programName << ": " << layout.systemText << " is too long for SYSTEM, which the door takes to "
                  << maxSystemText << " characters\n";
        return 1;
    }
    try {
        writeTree(options, layout);
    } catch (const fs::filesystem_error& error) {
        std::cerr << programName << ": " << error.what() << '\n';
        return 1;
    }
    printHowToRun(options, layout, doorProgram(argv[0]));
    return 0;
}
