/*
 * Answers --help and --version on standard output and leaves other command lines to the caller by
 * returning nothing. The usage is the door's own text, then the settings text that all doors
 * share, then where the manual page and the README are. documentPlace() looks for each document in
 * up to three places, and what it says of the manual decides which man command is shown.
 */
#include "doorhost/command_line_help.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace doorhost {

namespace {

namespace fs = std::filesystem;

// The options and settings of the door host, the same for every door: after the door's
// own text.
constexpr std::string_view settingsHelp = R"(Options of every door:
  --dropfile PATH       start from a BBS's drop file instead of SYSTEM's
                        CONFIG and ZQDOOR: BBSDEV.DRP, DOOR32.SYS, DOOR.SYS,
                        CHAIN.TXT or DORINFO<n>.DEF, or the node directory
                        that holds one (in that order of preference)
  --local               a local session from the drop file
  --socket N            the caller's socket is descriptor N (%H)
  --connect tcp:HOST:PORT | unix:PATH
                        connect back to where the BBS waits for its door

Settings, from the environment:
  SYSTEM                the BBS directory
  TALVERIN_DRIVE_<X>    the host directory that DOS drive X: stands for
  TALVERIN_COM<N>       the caller's line on COM1 to COM8: listen:[HOST:]PORT,
                        tcp:HOST:PORT, unix:PATH, fd:N, stdio, pty[:LINK],
                        serial:DEVICE or loop, then options after commas:
                        uart=MODEL, base=HEX, irq=N, telnet, utf8, pace
  TALVERIN_CONSOLE      the sysop's screen: tty, none, or a terminal device
  TALVERIN_SCREEN_DUMP  a file to write the final local screen to
  TALVERIN_VIDEO        vga, mcga, ega, cga or mda
  TALVERIN_ROWS         text rows of the screen, 25 to 60
  TALVERIN_MACHINE      at or ps2
  TALVERIN_HEAP         bytes of DOS heap, 16384 to 16777216
  TALVERIN_LOG          the session log: a file to append to, syslog, stderr
  BBSDEV_DRP            a BBSDEV.DRP drop file to start from, as --dropfile
  TALVERIN_DROPFILE_TIME_UNIT
                        minutes or seconds: what a drop file's minutes line
                        holds (DOOR32.SYS line 9, DORINFO line 12)
  TALVERIN_CHARSET      cp437 or utf8: the caller's character set
  TALVERIN_TELNET       yes or no: telnet on a socket the BBS handed over or
                        the door connected back to (default: from WWIV only)
  TALVERIN_ATTACH       the control socket's directory for talverin-attach,
                        or off
)";

// Where this program finds a document: beside it as the install laid it out (also in a
// DESTDIR tree or an unpacked package), else in the source tree it was built from (a build
// that was never installed), else where the build would install it.
struct DocumentPlace {
    std::string path;
    // False for a copy in the source tree, which man is given by path with -l; an installed page
    // is asked for by the program's name.
    bool installed;
};

DocumentPlace documentPlace(
    std::string_view fromProgram, std::string_view configured, std::string_view name, std::string_view inSources)
{
    std::error_code error;
    // On Linux this link names the running binary, whatever argv[0] or the current directory says.
    // If it cannot be read, the search goes on in the source tree.
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // fromProgram leads from the program's directory to the document's: with the program in
        // /opt/bbs/bin, "../share/doc" gives /opt/bbs/share/doc. The ".." is taken out of the
        // text, so the path prints short.
        fs::path beside = (program.parent_path() / fromProgram / name).lexically_normal();
        if (fs::exists(beside, error))
            return { beside.string(), true };
    }
    // The sources have a layout of their own, hence a separate relative path: the manual is
    // docs/man/NAME.1 here, but NAME.1.gz where it is installed.
    fs::path source = fs::path(TALVERIN_SOURCE_DIR) / inSources;
    if (fs::exists(source, error))
        return { source.string(), false };
    // Returned without a test that the file exists, so the usage may name a path where nothing is
    // yet.
    return { (fs::path(configured) / name).string(), true };
}

} // namespace

std::optional<int> answerHelpOrVersion(const DoorProgram& program, int argc, char** argv)
{
    // The option must stand alone: `DOOR --help 1` is not answered here and goes on as a door's
    // command line.
    if (argc != 2)
        return std::nullopt;
    std::string_view argument = argv[1];
    if (argument == "--version") {
        // A string_view need not end in a zero byte, so each text is printed with its length,
        // which printf takes as an int.
        std::printf("%.*s %.*s\n", int(program.name.size()), program.name.data(), int(program.version.size()),
            program.version.data());
    } else if (argument == "--help") {
        std::string manualPage = std::string(program.name) + ".1";
        DocumentPlace manual
            = documentPlace(TALVERIN_MAN_FROM_PROGRAM, TALVERIN_MAN_DIR, manualPage + ".gz", "docs/man/" + manualPage);
        DocumentPlace readme = documentPlace(TALVERIN_DOCS_FROM_PROGRAM, TALVERIN_DOC_DIR, "README.md", "README.md");
        std::printf("%.*s\n%.*s\n", int(program.help.size()), program.help.data(), int(settingsHelp.size()),
            settingsHelp.data());
        if (manual.installed)
            std::printf("Manual: man %.*s (%s)\n", int(program.name.size()), program.name.data(), manual.path.c_str());
        else
            std::printf("Manual: man -l %s\n", manual.path.c_str());
        std::printf("README: %s\n", readme.path.c_str());
    } else {
        return std::nullopt;
    }
    // A full disk or a closed pipe must not pass for a usage shown.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : hostSetupFailed;
}

} // namespace doorhost
