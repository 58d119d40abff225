#include "app/lister_check.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "doorhost/colour_check.h"
#include "doorkit/bbs_records.h"
#include "front/front_settings.h"
#include "host/settings/process_environment.h"
#include "host/settings/settings.h"
#include "nodes/node_sources.h"
#include "who/host_node_files.h"

extern char** environ;

namespace {

using doorhost::CheckVerdict;

// The lister's setting that names another BBS's node files (front/main_flow.cpp).
constexpr const char* nodeSourceSetting = "TALVERIN_NODES";

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfFile = '\x1A';
constexpr char pauseCharacter = '\x01';
constexpr std::size_t colourMaxLength = 4;
constexpr std::string_view titleColour = "@X0F";
// Enough to show the sysop how far the list goes; the door itself has no bound.
constexpr int nodesCounted = 999;

enum Colour { bracket, label, value, number };
constexpr std::array<std::string_view, 4> colourRoles
    = { "the bracket colour", "the label colour", "the value colour", "the number colour" };
// The colours of a node line in the order its codes come (front/node_line.cpp).
constexpr std::array<Colour, 12> nodeLineCodes
    = { label, bracket, number, bracket, label, bracket, value, bracket, label, bracket, value, bracket };

// The lines of a DOS text file as the door reads them: a CR ends a line (an LF after it is
// skipped, an LF alone is text), a Ctrl-Z ends the file; each line whole.
std::vector<std::string> dosTextLines(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != endOfFile; ++i) {
        if (bytes[i] == carriageReturn) {
            if (i + 1 < bytes.size() && bytes[i + 1] == lineFeed)
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += bytes[i];
        }
    }
    return lines;
}

std::string lineSubject(std::size_t lineNumber)
{
    return "TALVERIN.INI line " + std::to_string(lineNumber);
}

// The host's files of the node readers, DOS paths mapped as the door maps them.
who::HostNodeFiles nodeFilesOfTheDoor()
{
    host::Outcome<host::Settings> settings
        = host::readSettings(host::environmentMap(environ), host::StandardOutput::notTerminal);
    // Settings that cannot be read give an empty drive map; the failure itself is not reported
    // from here.
    return who::HostNodeFiles(settings.ok() ? settings.value().drives : pc::DriveMap {});
}

// Another BBS's node files, read as the door reads them: how many nodes the list shows,
// and a warning for each thing it could not read.
void checkOtherBbs(doorhost::DoorCheck& check, nodes::NodeFiles& files, const nodes::NodeSource& source)
{
    nodes::NodeReport report = nodes::readNodes(files, source);
    for (const std::string& problem : report.problems)
        check.report(CheckVerdict::warning, nodes::kindName(source.kind), problem + ": the list leaves it out");
    // A list without nodes is a failure even when no problem was reported above.
    std::size_t shown = report.nodes.size();
    check.report(shown ? CheckVerdict::ok : CheckVerdict::failure, lineSubject(1),
        source.directory + ": " + std::string(nodes::kindName(source.kind)) + "'s node files, the list shows "
            + std::to_string(shown) + (shown == 1 ? " node" : " nodes"));
}

// Takes the directory by value because a TALVERIN_NODES of the records kind replaces it. Once the
// source is chosen, an empty source and the records kind both mean the files NODE.1, NODE.2 and so
// on in the directory; another kind goes to checkOtherBbs.
void checkNodeDirectory(doorhost::DoorCheck& check, std::string directory)
{
    who::HostNodeFiles files = nodeFilesOfTheDoor();
    std::optional<nodes::NodeSource> source;
    // As the lister finds its source: TALVERIN_NODES, else the directory's own files.
    if (const char* setting = std::getenv(nodeSourceSetting); setting && *setting) {
        source = nodes::parseNodeSource(setting);
        if (!source) {
            check.report(CheckVerdict::failure, nodeSourceSetting,
                std::string(setting) + ": not a node source (KIND:DIR, KIND records, synchronet, wwiv or mystic)");
            return;
        }
        // Only the directory changes for records, so the NODE file checks below still apply.
        // Detection is tried just when there is no setting and NODE.1 is missing; with NODE.1
        // there, the source stays empty.
        if (source->kind == nodes::BbsKind::bbsRecords)
            directory = source->directory;
    } else if (files.read(files.path(directory, "NODE.1"), 0, 0, nodes::BbsLock::none).status
        == nodes::ReadStatus::missing)
        source = nodes::detectNodeSource(files, directory, nodes::RecordsLookedFor::notFound);
    if (source && source->kind != nodes::BbsKind::bbsRecords) {
        checkOtherBbs(check, files, *source);
        return;
    }
    std::string firstNode = directory + "\\NODE.1";
    if (!doorhost::checkExpectedFile(check,
            { firstNode, "the first node's status", doorhost::FileUse::read, doorkit::NodeStatusRecord::sizeBytes }))
        return;
    // NODE.1 has passed its check, so the count starts at 1 and the loop looks for the next
    // number. The first gap ends it: with NODE.1, NODE.2 and NODE.4 there, the result is 2.
    int nodes = 1;
    while (nodes < nodesCounted) {
        std::string path = check.hostPathOf(directory + "\\NODE." + std::to_string(nodes + 1));
        struct stat entry { };
        if (path.empty() || ::stat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
            break;
        // Counted before the size is looked at, so a short file is reported and still belongs to
        // the list's length.
        ++nodes;
        if (static_cast<std::uintmax_t>(entry.st_size) < doorkit::NodeStatusRecord::sizeBytes)
            check.report(CheckVerdict::failure, path,
                "shorter than its 106-byte record: the door would end with run-time error 100 there");
    }
    check.report(CheckVerdict::ok, lineSubject(1),
        directory + ": the list shows " + std::to_string(nodes) + (nodes == 1 ? " node" : " nodes"));
}

struct ColourSight {
    doorhost::ScreenColour sysop;
    doorhost::ScreenColour caller;
    bool agree;
    Colour after;
};

// Each colour as the title line and two node lines leave it, at every place it is used.
std::array<std::vector<ColourSight>, 4> colourSights(const std::array<std::string, 4>& colours)
{
    std::array<std::vector<ColourSight>, 4> sights;
    doorhost::ColourCodeView view;
    view.apply(titleColour);
    Colour before = number;
    // Two lines, because the first starts from the title's colour and the second from what the
    // last bracket of the first left. This gives the label 6 sights, the bracket 12, the value 4
    // and the number 2, so no list stays empty.
    for (int line = 0; line < 2; ++line) {
        for (Colour colour : nodeLineCodes) {
            view.apply(colours[colour]);
            sights[colour].push_back({ view.sysop(), view.caller(), view.screensAgree(), before });
            before = colour;
        }
    }
    return sights;
}

// Here whole is the line as it stands in the file and used is its first 4 characters at most. A
// line that is too long gets its warning and is then judged by used as well, so it can bring two
// reports. The sights must not be empty, since the last report reads the first of them.
void checkColourLine(doorhost::DoorCheck& check, std::size_t lineNumber, const std::string& whole,
    const std::string& used, const std::vector<ColourSight>& sights)
{
    std::string subject = lineSubject(lineNumber) + " (" + std::string(colourRoles[lineNumber - 2]) + ")";
    std::size_t codes = 0;
    // With @X0F@X1E the search matches at 0 and 4, so codes becomes 2 while used is @X0F.
    for (std::size_t at = whole.find("@X"); at != std::string::npos; at = whole.find("@X", at + 1))
        ++codes;
    if (codes > 1)
        check.report(CheckVerdict::warning, subject,
            whole + " holds " + std::to_string(codes) + " codes: the door reads 4 characters, so only " + used
                + " counts");
    else if (whole.size() > colourMaxLength)
        check.report(
            CheckVerdict::warning, subject, whole + ": the door reads 4 characters, so only " + used + " counts");
    if (used.empty()) {
        check.report(CheckVerdict::ok, subject, "empty: the colour before it goes on");
        return;
    }
    bool isCode = used.size() == colourMaxLength && used[0] == '@' && (used[1] == 'X' || used[1] == 'x');
    if (!isCode) {
        // The pause character passes only when it stands alone; with other characters beside it
        // the line gets the plain text warning.
        bool pauses = used.find(pauseCharacter) != std::string::npos;
        check.report(pauses && used.size() == 1 ? CheckVerdict::ok : CheckVerdict::warning, subject,
            pauses && used.size() == 1 ? "the pause character: a pause prompt at each place this colour comes"
                                       : "no colour code: shown as text at each place this colour comes");
        return;
    }
    // The first disagreement ends the check, so a colour gets one such warning however many places
    // show it.
    for (const ColourSight& sight : sights) {
        if (!sight.agree) {
            check.report(CheckVerdict::warning, subject,
                used + ": the sysop sees " + doorhost::colourName(sight.sysop) + ", the caller "
                    + doorhost::colourName(sight.caller) + " (after " + std::string(colourRoles[sight.after])
                    + "); a foreground from 0 to E, in capitals, with a background from 0 to 7 shows both alike");
            return;
        }
    }
    check.report(
        CheckVerdict::ok, subject, used + ": " + doorhost::colourName(sights.front().sysop) + " on both screens");
}

} // namespace

void checkListerSettings(doorhost::DoorCheck& check)
{
    std::string settingsFile(front::settingsFileName);
    if (!doorhost::checkExpectedFile(check, { settingsFile, "the lister's settings", doorhost::FileUse::read, 0 }))
        return;
    std::ifstream file(check.hostPathOf(settingsFile), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reading through the buffer iterators leaves the stream's state alone, so what stops here is
    // a file that could not be opened. Going on would judge its empty text as settings.
    if (!file.good() && !file.eof())
        return;
    // Without a CR, dosTextLines would return a single line with the LFs inside it, and every
    // later check would judge the wrong text. A file with neither character goes on, as one line
    // that is the directory.
    if (bytes.find(carriageReturn) == std::string::npos && bytes.find(lineFeed) != std::string::npos) {
        check.report(CheckVerdict::failure, lineSubject(1),
            "the lines end in LF alone, not CR LF: the door reads the whole file as the node directory");
        return;
    }
    std::vector<std::string> lines = dosTextLines(bytes);
    // Lines the file lacks become empty ones, so lines[0] to lines[4] can be read below. A file of
    // two lines leaves the last three colours empty.
    lines.resize(std::max<std::size_t>(lines.size(), 5));
    checkNodeDirectory(check, lines[0]);
    std::array<std::string, 4> used;
    for (std::size_t i = 0; i < used.size(); ++i)
        used[i] = lines[i + 1].substr(0, colourMaxLength);
    // Needs all four colours already cut to what the door reads, since the sights of one depend on
    // the others.
    auto sights = colourSights(used);
    for (std::size_t i = 0; i < used.size(); ++i)
        checkColourLine(check, i + 2, lines[i + 1], used[i], sights[i]);
}
