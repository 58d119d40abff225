/*
 * Answers a command line whose first argument is --check: runs a list of check functions, prints
 * one line for each report they make, then a line of totals. The options are read first, because
 * they decide which of two lists runs, the one for a drop file or the one for a node's own files.
 * The steps share one CheckSubjects, which is filled as the check goes on, so the order of the
 * steps matters. The report counts failures and warnings as lines go out. The failure count then
 * decides the exit code, unless standard output could not take the text.
 */
#include "doorhost/check_run.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "doorhost/check_rows.h"
#include "doorhost/command_line_help.h"
#include "doorhost/door_options.h"
#include "doorhost/drop_file_session.h"
#include "doorhost/hand_over.h"
#include "doorkit/kit_text.h"
#include "host/log/log_line.h"
#include "host/settings/process_environment.h"
#include "pc/dos_paths.h"

extern char** environ;

namespace doorhost {
namespace {

constexpr std::string_view checkArgument = "--check";
// The node argument as start-up reads it (doorkit/door_startup.cpp).
constexpr std::size_t argumentMaxLength = 80;
// Both ends are accepted: 1 and 255 pass, 0 and 256 are refused. The failure text in checkNode
// spells the range out by hand, so it has to change together with these two.
constexpr std::int32_t firstNode = 1;
constexpr std::int32_t lastNode = 255;

// The order a sysop reads them in: the settings first, since every path goes through
// them, then what start-up opens in the order it opens it, then what the session uses.
constexpr std::array<CheckRow, 7> rowsBeforeTheDoor = { checkSettings, checkVariableNames, checkSystem, checkConfigFile,
    checkDoorFile, checkCaptureFile, checkCallerLine };
// A drop file stands for SYSTEM, the configuration and the door file.
constexpr std::array<CheckRow, 5> rowsBeforeTheDoorFromDropFile
    = { checkSettings, checkVariableNames, checkDropFile, checkHandedOverLine, checkDropFileSession };
// Run for both kinds of session, after the door's own check.
constexpr std::array<CheckRow, 3> rowsAfterTheDoor = { checkSessionLog, checkAttachDirectory, checkSysopTerminal };

std::string_view verdictWord(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::ok:
        return "ok";
    case CheckVerdict::warning:
        return "warning";
    case CheckVerdict::failure:
        return "failure";
    }
    // Reached only by a value outside the three enumerators.
    return "failure";
}

// What the rows and the door's own check report to. It holds a reference to the subjects, not a
// copy, so settings stored there after construction are seen by hostPathOf; the subjects must
// outlive it.
class CheckReport final : public DoorCheck {
public:
    explicit CheckReport(const CheckSubjects& subjects)
        : m_subjects(subjects)
    {
    }

    void report(CheckVerdict verdict, std::string_view subject, std::string_view text) override
    {
        if (verdict == CheckVerdict::failure)
            ++m_failures;
        if (verdict == CheckVerdict::warning)
            ++m_warnings;
        // Paths and values come from outside: no control byte reaches the terminal.
        std::string line = std::string(verdictWord(verdict));
        // Pads the word to the seven characters of the longest, so that the subjects line up: "ok"
        // gets five blanks, "warning" and "failure" none. The blank that separates the columns is
        // added after this.
        line.resize(std::string_view("warning").size(), ' ');
        line += ' ' + host::escapedHostText(subject) + ": " + host::escapedHostText(text) + '\n';
        std::fputs(line.c_str(), stdout);
    }

    std::string hostPathOf(std::string_view dosPath) const override
    {
        // While no settings are stored, a default drive map stands in, so that a path can still be
        // looked up.
        pc::DriveMap drives = m_subjects.settings ? m_subjects.settings->drives : pc::DriveMap {};
        pc::ResolvedPath resolved = pc::resolveDosPath(drives, dosPath);
        if (resolved.error != 0)
            return {};
        std::error_code error;
        // If no absolute path can be made, the resolved one is returned as it is, since an empty
        // result would mean a missing directory. The normalising works on the text alone:
        // /srv/bbs/../doors becomes /srv/doors without a look at the disk.
        std::filesystem::path absolute = std::filesystem::absolute(resolved.hostPath, error);
        return error ? resolved.hostPath : absolute.lexically_normal().string();
    }

    int failures() const { return m_failures; }
    int warnings() const { return m_warnings; }

private:
    const CheckSubjects& m_subjects;
    int m_failures = 0;
    int m_warnings = 0;
};

// The node as start-up reads it; none given checks node 1.
void checkNode(CheckSubjects& subjects, DoorCheck& check)
{
    // The word --check is not among these: it stood in the place of the door's name when the
    // options were read, so the front one is the node.
    const std::vector<std::string>& arguments = subjects.options.programArguments;
    if (arguments.empty()) {
        subjects.node = 1;
        check.report(CheckVerdict::ok, "node", "1 (no NODE given after --check)");
        return;
    }
    std::string_view text = arguments.front();
    // Text beyond 80 characters is cut off before the conversion, while the failure line quotes
    // the argument uncut.
    std::int32_t node = doorkit::textToIntOrZero(base::ShortString(text).truncated(argumentMaxLength));
    // A refused number leaves subjects.node as it was. The rows still run afterwards, so a bad
    // node does not hide other failures.
    if (node < firstNode || node > lastNode) {
        check.report(CheckVerdict::failure, "node", std::string(text) + ": not a node number from 1 to 255");
        return;
    }
    subjects.node = node;
    check.report(CheckVerdict::ok, "node", std::to_string(node));
}

void reportEachFailure(DoorCheck& check, std::string_view subject, std::string_view lines)
{
    // Takes one line off the front each time round. Without a closing newline find gives npos, and
    // the rest is reported and removed, which ends the loop: "a\nb" and "a\nb\n" both give two
    // reports.
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        check.report(CheckVerdict::failure, subject, lines.substr(0, end));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

// The options a session takes, read as the session reads them: whether a drop file
// stands for the BBS records. False when they would stop the session.
bool readSessionOptions(CheckSubjects& subjects, DoorCheck& check, int argc, char** argv)
{
    // As the session reads its command line, --check in the place of the door's name.
    auto options = readDoorOptions(argc - 1, argv + 1);
    if (!options.ok()) {
        check.report(CheckVerdict::failure, "command line", options.failure().text);
        return false;
    }
    subjects.options = options.value();
    if (subjects.options.programArguments.size() > 1) {
        check.report(CheckVerdict::failure, "command line", "--check takes one node number at most");
        return false;
    }
    auto settings = host::readDropFileSettings(subjects.environment);
    if (!settings.ok()) {
        reportEachFailure(check, "settings", settings.failure().text);
        return false;
    }
    subjects.dropFileSettings = settings.value();
    // A success can still hold no value: then no drop file was asked for, and answerCheck goes by
    // the node instead.
    auto request = dropFileRequest(subjects.options, settings.value(), std::time(nullptr));
    if (!request.ok()) {
        check.report(CheckVerdict::failure, "command line", request.failure().text);
        return false;
    }
    if (request.value())
        subjects.dropFileRequest = *request.value();
    if (auto handOver = checkHandOverOptions(subjects.options, request.value().has_value()); !handOver.ok()) {
        check.report(CheckVerdict::failure, "command line", handOver.failure().text);
        return false;
    }
    return true;
}

} // namespace

std::optional<int> answerCheck(const DoorProgram& program, int argc, char** argv)
{
    // The right-hand side is a string_view, so the text is compared and not the pointer. --check
    // counts as the first argument only; for anything else the empty result lets runDoor go on
    // towards a session.
    if (argc < 2 || argv[1] != checkArgument)
        return std::nullopt;
    host::Environment environment = host::environmentMap(environ);
    CheckSubjects subjects { environment, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {} };
    CheckReport report(subjects);
    // When the options are refused, neither the rows nor the door's own check run, but the totals
    // and the exit code still follow.
    if (readSessionOptions(subjects, report, argc, argv)) {
        if (subjects.dropFileRequest) {
            for (CheckRow row : rowsBeforeTheDoorFromDropFile)
                row(subjects, report);
        } else {
            // Comes before the rows because the configuration they look for is named after the
            // node, as in CONFIG.1.
            checkNode(subjects, report);
            for (CheckRow row : rowsBeforeTheDoor)
                row(subjects, report);
        }
        if (program.check != nullptr)
            program.check(report);
        for (CheckRow row : rowsAfterTheDoor)
            row(subjects, report);
    }
    // One failure and no warning reads "1 failure, 0 warnings: no session would start as it is".
    // Warnings are counted but do not change the verdict.
    std::printf("%d %s, %d %s: %s\n", report.failures(), report.failures() == 1 ? "failure" : "failures",
        report.warnings(), report.warnings() == 1 ? "warning" : "warnings",
        report.failures() == 0 ? "a session would start" : "no session would start as it is");
    // Output is buffered, so a write error may show only at the flush; ferror catches one from an
    // earlier write. A report that was lost must not exit as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return hostSetupFailed;
    return report.failures() == 0 ? 0 : checkFoundFailure;
}

} // namespace doorhost
