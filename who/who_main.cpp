// talverin-who: who is on which node of the BBS, from the BBS's own files, outside any door
// session: plain text, JSON (--json) or an HTML fragment for the BBS's web page (--html).
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings/process_environment.h"
#include "host/settings/settings.h"
#include "nodes/node_sources.h"
#include "who/host_node_files.h"
#include "who/who_list.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace {

namespace exitCode {
// The values are given in the help text too, so the two must change together.
inline constexpr int listed = 0;
inline constexpr int partly = 1; // listed as far as the files went; a failure line says what was not read
inline constexpr int usage = 2;
inline constexpr int noSource = 3;
} // namespace exitCode

inline constexpr std::string_view programName = "talverin-who";
inline constexpr std::string_view nodeSourceVariable = "TALVERIN_NODES";
inline constexpr std::string_view settingsFileName = "TALVERIN.INI";
// Each line of TALVERIN.INI is read up to 255 characters, as the lister reads it.
inline constexpr std::size_t settingLineLength = 255;

constexpr std::string_view usageText = "usage: talverin-who [--json | --html] [--ini FILE] [KIND:DIR | DIR]\n";
constexpr std::string_view helpText = R"(
Prints who is on which node of the BBS, from the BBS's node files: the door's lines as plain
text, --json (one object per node: number, user, activity, status_code, bbs) or --html (a
fragment in the colours of TALVERIN.INI, for the stylesheet of examples/web).

  KIND:DIR     records, synchronet, wwiv or mystic, and its directory; synchronet takes
               ,data=DIR (default: data beside DIR), mystic ,nodes=N
  DIR          a directory, told by its files: NODE.1, node.dab, instance.dat, chat<N>.dat
               (default: TALVERIN_NODES, else TALVERIN.INI's first line)
  --ini FILE   the settings file for the colours and the directory (default TALVERIN.INI)
  --help       this text; --version: the version

Exit status: 0 listed; 1 listed as far as the files went (stderr says what was not read);
2 a usage error; 3 no node files. See talverin-who(1).
)";

enum class Format { plain, json, html };

// settingsFileNamed tells a file the user asked for, which must be readable, from the default one,
// which may be absent.
struct Options {
    Format format = Format::plain;
    std::string settingsFile { settingsFileName };
    bool settingsFileNamed = false;
    std::string source;
};

// Returns false for a usage error. The format and the source can be given once: with "--json
// --html" the second finds the format already set, falls through every branch and is refused. An
// --ini with nothing after it ends the same way, as does an unknown option. A repeated --ini is
// accepted, and the last one counts.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--json" && options.format == Format::plain)
            options.format = Format::json;
        else if (arg == "--html" && options.format == Format::plain)
            options.format = Format::html;
        else if (arg == "--ini" && i + 1 < argc) {
            // Steps over the file name, so that the loop does not take it for the source.
            options.settingsFile = argv[++i];
            options.settingsFileNamed = true;
        } else if (!arg.starts_with("-") && options.source.empty())
            options.source = arg;
        else
            return false;
    }
    return true;
}

// TALVERIN.INI's lines as the lister reads them: each up to a CR, an LF after it skipped.
std::optional<std::vector<std::string>> readSettingLines(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // No value means the file could not be opened; an empty file gives an empty list instead, and
    // main treats the two differently.
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 0x1A is the end-of-file mark of DOS text files, so whatever follows it is dropped. Without
    // one, find gives npos and the whole text is kept.
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\r', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The cut comes after the line's end is found, so the rest of an overlong line is dropped
        // and does not turn into a line of its own, which would shift the colours.
        lines.push_back(line.substr(0, settingLineLength));
        if (end == std::string::npos)
            break;
        // For "A", CR, LF, "B" the CR is at 1 and the next line starts at 3; without the LF it
        // would start at 2. The bound is tested before the character, as the CR may be the last
        // one.
        start = end + 1 + (end + 1 < text.size() && text[end + 1] == '\n' ? 1 : 0);
    }
    return lines;
}

// The first line is the directory, so lines[1] to lines[4] fill the fields in the order of the
// array. A short file sets what it can: with three lines the bracket and label colours are read,
// and the other two keep their defaults.
who::LineColours coloursOf(const std::vector<std::string>& lines)
{
    who::LineColours colours;
    std::uint8_t* fields[] = { &colours.bracket, &colours.label, &colours.value, &colours.number };
    for (std::size_t i = 0; i < 4 && i + 1 < lines.size(); ++i)
        *fields[i] = who::colourOfSettingLine(lines[i + 1], *fields[i]);
    return colours;
}

// Hands the code back so that main can report and return in one statement.
int fail(int code, const std::string& line)
{
    std::cerr << programName << ": " << line << "\n";
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for before the options are parsed, so --help is answered even beside arguments that
    // would be refused.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "--version") {
            std::cout << (arg == "--help" ? std::string(usageText) + std::string(helpText)
                                          : std::string(programName) + " " + TALVERIN_VERSION + "\n");
            std::cout.flush();
            // Tested after the flush, because a full disk or a closed pipe may show only when the
            // buffer is written out.
            return std::cout ? exitCode::listed : exitCode::partly;
        }
    }
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << usageText;
        return exitCode::usage;
    }
    host::Environment environment = host::environmentMap(environ);
    host::Outcome<host::Settings> settings = host::readSettings(environment, host::StandardOutput::notTerminal);
    // Settings that fail to read do not stop the program: it goes on with a default drive map.
    pc::DriveMap drives = settings.ok() ? settings.value().drives : pc::DriveMap {};
    who::HostNodeFiles files(drives);

    std::optional<std::vector<std::string>> settingLines = readSettingLines(options.settingsFile);
    // Only a file named with --ini has to be readable. Without the default file the colours stay
    // at their defaults and the directory must come from elsewhere.
    if (!settingLines && options.settingsFileNamed)
        return fail(exitCode::usage, options.settingsFile + ": cannot be read");
    who::LineColours colours = settingLines ? coloursOf(*settingLines) : who::LineColours {};

    std::string sourceText = options.source;
    // The argument wins, then the variable, then the settings file's first line further down. A
    // variable set to nothing counts as not set.
    if (sourceText.empty())
        if (auto found = environment.find(std::string(nodeSourceVariable)); found != environment.end())
            sourceText = found->second;
    std::optional<nodes::NodeSource> source;
    // A colon in second place is a drive letter: "C:\BBS" goes to detection as a directory, while
    // "wwiv:/bbs" is parsed as a kind and its directory.
    if (sourceText.find(':') != std::string::npos && !(sourceText.size() > 1 && sourceText[1] == ':')) {
        source = nodes::parseNodeSource(sourceText);
        if (!source)
            return fail(exitCode::usage, "not a node source: " + sourceText);
    } else {
        std::string directory = sourceText;
        if (directory.empty() && settingLines && !settingLines->empty())
            directory = settingLines->front();
        if (directory.empty())
            return fail(
                exitCode::noSource, "no node directory: name one, set TALVERIN_NODES, or run beside TALVERIN.INI");
        source = nodes::detectNodeSource(files, directory);
        if (!source)
            return fail(exitCode::noSource, directory + ": holds no node files of a BBS known here");
    }

    // Both branches above return when they find no source, so it holds a value here and may be
    // dereferenced.
    nodes::NodeReport report = nodes::readNodes(files, *source);
    switch (options.format) {
    case Format::plain:
        std::cout << who::plainList(report);
        break;
    case Format::json:
        std::cout << who::jsonList(report, source->kind);
        break;
    case Format::html:
        std::cout << who::htmlList(report, colours);
        break;
    }
    // Flushed before the problems are written, so that on a shared terminal the list comes first.
    std::cout.flush();
    for (const std::string& problem : report.problems)
        std::cerr << programName << ": " << problem << "\n";
    // A list that could not be written gives the partial status even if every file was read.
    if (!std::cout)
        return fail(exitCode::partly, "the list could not be written");
    return report.problems.empty() ? exitCode::listed : exitCode::partly;
}
