// The drop file readers on files written as each BBS's own writer writes them (the
// writers' sources are named in each case; line ends, letter case and placeholders as
// they write them), the writers' quirks, and each kind of bad input.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/dropfile/drop_file_readers.h"
#include "support/case_names.h"

namespace {

using host::DropFile;
using host::DropFileCharset;
using host::DropFileComm;
using host::DropFileFormat;
using host::DropFileTime;

// The most time a session gets from a drop file, and what it gets when the file's own time is not
// believed. The time cases below place it at 240 minutes, 14400 seconds.
constexpr std::int32_t ceiling = host::dropFileTimeCeilingSeconds;
// The logoff cases pass this as the current time, so their results do not depend on the machine's
// clock: a logoff at 18:30Z is 1800 seconds away.
constexpr std::time_t logoffNow = 1788026400; // 2026-08-29T18:00:00Z

// The end follows the last line too, as in a file whose writer ends its lines; no lines at all
// give an empty text.
std::string joined(const std::vector<std::string>& lines, const std::string& end)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// One writer's file and the session data expected from it. The cases fill it by position, so a
// field that is added or moved must be added or moved in each case as well.
struct WriterCase {
    const char* name;
    DropFileFormat format;
    const char* fileName;
    std::string bytes;
    // What the session must take from it.
    const char* callerName;
    // Empty when the file has no second name or repeats the caller's: ENiGMA's DOOR32.SYS gives
    // Joe on both name lines, and nothing is expected here.
    const char* otherName;
    std::int32_t secondsLeft;
    // Tells how secondsLeft came about. The same ceiling can stand for a time that was not
    // believed (untrusted) or for a file that sets no end (noLimit).
    DropFileTime timeSource;
    bool ansi;
    int node;
    int rows;
    int columns;
    int securityLevel;
    DropFileComm comm;
    // -1 where the format has no handle, as in DOOR.SYS, and also where the writer puts -1 itself,
    // as Synchronet does for Standard I/O.
    int handle;
    // Mystic's local CHAIN.TXT has KB in place of a speed and gives 0. The BBSDEV.DRP cases expect
    // 38400 although their bytes hold no speed.
    std::int32_t baud;
    const char* bbsName;
    const char* sysopName;
    // Names arrive in code page 437 whatever stands here: the UTF-8 case writes the e with
    // diaeresis as C3h ABh and expects 89h in callerName.
    DropFileCharset charset;
};

// Synchronet's 52-line DOOR.SYS as sbbs_t::xtrndat writes it for a native program: LF,
// the real password on line 14, line 18 min(tleft,32767), line 19 tleft/60, line 36 the
// chat handle (src/sbbs3/xtrn_sec.cpp).
std::string synchronetDoorSys()
{
    return joined(
        { "COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "Joe Caller", "Springfield, IL", "555-1212",
            "555-1213", "SECRETPW", "50", "12", "01/02/26", "2735", "45", "GR", "24", "N", "", "0", "01/01/70", "7",
            "Z", "3", "7", "0", "0", "06/15/75", "/sbbs/node3/", "/sbbs/data/", "Sam Sysop", "Joe", "00:00", "Y", "N",
            "Y", "7", "0", "01/01/26", "20:15", "21:30", "0", "0", "120", "345", "", "0", "9" },
        "\n");
}

// Synchronet's "GAP (original)": lines 1 to 31 and then 21 empty lines (the XTRN_GAP
// branch of xtrn_sec.cpp), CRLF as for a DOS program, no graphics.
std::string synchronetGapDoorSys()
{
    // COM0 marks a local session and NG a caller without graphics, so this case expects comm local
    // and ansi false.
    std::vector<std::string> lines = { "COM0:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "Joe Caller",
        "Springfield, IL", "555-1212", "555-1213", "SECRETPW", "20", "12", "01/02/26", "600", "10", "NG", "25", "N", "",
        "0", "01/01/70", "7", "Z", "3", "7", "0", "0" };
    lines.resize(52);
    return joined(lines, "\r\n");
}

// WWIV's DOOR.SYS (bbs/dropfile.cpp): LF, COM1 without the colon, line 13 the real name,
// line 14 "X", line 18 60 x minutes, line 25 12/31/99, birth year since 1900.
std::string wwivDoorSys()
{
    return joined(
        { "COM1", "38400", "8", "4", "38400", "Y", "N", "Y", "Y", "JOE CALLER", "Springfield, IL", "555-1212",
            "Joseph Caller", "X", "30", "12", "01/02/26", "2640", "44", "GR", "25", "N", "", "0", "12/31/99", "7", "Z",
            "3", "7", "0", "0", "01/02/101", "/home/wwiv/", "/home/wwiv/data/", "Sam Sysop", "JOE CALLER", "20:15", "Y",
            "N", "Y", "7", "0", "01/01/26", "20:15", "21:30", "0", "0", "120", "345", "", "0", "9" },
        "\n");
}

// ENiGMA's DOOR.SYS (core/dropfile.js, getDoorSysBuffer): CRLF, placeholders throughout,
// the constants 15360 and 256 on lines 18 and 19, the password NOPE.
std::string enigmaDoorSys()
{
    // The two time constants agree with each other, as 256 x 60 is 15360, so comparing them shows
    // nothing wrong. Both lie above the ceiling of 14400 seconds, and the case expects the
    // ceiling, marked untrusted.
    return joined(
        { "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Joe", "Springfield", "123-456-7890", "123-456-7890",
            "NOPE", "30", "1", "01/05/27", "15360", "256", "GR", "25", "N", "", "0", "01/01/99", "42", "Z", "0", "0",
            "0", "999999", "01/01/75", "X:\\MAIN\\", "X:\\GEN\\", "Sam", "Joe", "00:05", "Y", "Y", "Y", "14", "0",
            "01/05/27", "08:15", "08:15", "999999", "0", "0", "0", "", "0", "0" },
        "\r\n");
}

// WWIV's CHAIN.TXT (bbs/dropfile.cpp, create_chain_file): 37 lines, LF except line 20,
// which ends in CRLF; gold and seconds right-aligned with two decimals.
std::string wwivChainTxt()
{
    std::vector<std::string> lines
        = { "7", "JOE CALLER", "Joseph Caller", "", "50", "M", "      0.00", "01/02/26", "80", "25", "30", "0", "0",
              "1", "1", "    2700.00", "/home/wwiv/gfiles", "/home/wwiv/data", "inst-003.log", "38400", "1", "Test BBS",
              "Sam Sysop", "72930", "270", "120", "3", "345", "7", "8N1", "38400", "0", "N", "N", "N", "0", "0" };
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i == 19 ? "\r\n" : "\n");
    return text;
}

// Mystic's CHAIN.TXT for a local session (mystic/bbs_doors.pas): 30 lines, LF, line 9
// always 80, line 16 minutes x 60, line 19 SYSOP.<node>, line 20 KB.
std::string mysticLocalChainTxt()
{
    std::vector<std::string> lines = { "7", "Joe Caller", "Joseph Caller", "", "50", "M", "0", "01/02/26", "80", "24",
        "255", "1", "1", "1", "0", "1800", "/mystic/text/", "/mystic/data/", "SYSOP.2", "KB", "0", "Mystic Test",
        "Sam Sysop", "72930", "0", "0", "0", "0", "0", "8N1" };
    return joined(lines, "\n");
}

// Built on the first call and shared from then on. Where a format leaves out the screen size, the
// case expects the default of 24 rows and 80 columns. DORINFO splits a name over two lines: JOE
// and CALLER are put together, while the second Joe that ENiGMA repeats is dropped.
const std::vector<WriterCase>& writerCases()
{
    static const std::vector<WriterCase> cases = {
        // Synchronet, Standard I/O (xtrn_sec.cpp): LF, type 0 and handle -1, line 4 with
        // its two spaces, line 9 tleft/60.
        { "SynchronetStdioDoor32", DropFileFormat::door32Sys, "DOOR32.SYS",
            "0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n7\nJoseph Caller\nJoe Caller\n50\n45\n1\n3\n",
            "Joe Caller", "Joseph Caller", 2700, DropFileTime::minutes, true, 3, 24, 80, 50, DropFileComm::unknown, -1,
            38400, "", "", DropFileCharset::cp437 },
        // Synchronet, Socket I/O: type 2 and the passthru socket; plain text caller.
        { "SynchronetSocketDoor32", DropFileFormat::door32Sys, "door32.sys",
            "2\n5\n38400\nSynchronet BBS for Linux  Version 3.22a\n7\nJoseph Caller\nJoe Caller\n90\n9\n0\n12\n",
            "Joe Caller", "Joseph Caller", 540, DropFileTime::minutes, false, 12, 24, 80, 90, DropFileComm::socket, 5,
            38400, "", "", DropFileCharset::cp437 },
        // WWIV (bbs/dropfile.cpp): type 0 off Windows even with a live socket on line 2,
        // line 9 in seconds (60 x minutes), the handle upper case.
        { "WwivDoor32", DropFileFormat::door32Sys, "door32.sys",
            "0\n7\n38400\nWWIV 5.9.0.3656\n7\nJoseph Caller\nJOE CALLER\n30\n2640\n1\n4\n", "JOE CALLER",
            "Joseph Caller", 2640, DropFileTime::secondsInMinutesLine, true, 4, 24, 80, 30, DropFileComm::unknown, 7,
            38400, "", "", DropFileCharset::cp437 },
        // ENiGMA, 2026-06 (core/dropfile.js): CRLF, 2 and -1 always, 115200, the board name
        // on line 4, the constant 546 on line 9.
        { "EnigmaDoor32", DropFileFormat::door32Sys, "door32.sys",
            "2\r\n-1\r\n115200\r\nTest BBS\r\n42\r\nJoe\r\nJoe\r\n30\r\n546\r\n1\r\n1\r\n", "Joe", "", ceiling,
            DropFileTime::untrusted, true, 1, 24, 80, 30, DropFileComm::socket, -1, 115200, "", "",
            DropFileCharset::cp437 },
        // Mystic 1.10 on Unix (mystic/bbs_doors.pas, Write_DOOR32(0)): LF, type 2 with handle
        // 0 for its pty, line 9 0 when its timer is off.
        { "MysticDoor32", DropFileFormat::door32Sys, "door32.sys",
            "2\n0\n38400\nMystic 1.10 A38\n7\nJoseph Caller\nJoe Caller\n50\n0\n1\n2\n", "Joe Caller", "Joseph Caller",
            ceiling, DropFileTime::untrusted, true, 2, 24, 80, 50, DropFileComm::socket, 0, 38400, "", "",
            DropFileCharset::cp437 },
        // ViSiON/3 (internal/menu/door_handler_dropfiles.go): upper-case name, CRLF, 0 and 0,
        // the board name on line 4, trailing spaces a writer left.
        { "Vision3Door32", DropFileFormat::door32Sys, "DOOR32.SYS",
            "0\r\n0\r\n38400\r\nVision Test  \r\n7\r\nJoe Caller \r\nJoe\r\n10\r\n60\r\n1\r\n1\r\n", "Joe",
            "Joe Caller", 3600, DropFileTime::minutes, true, 1, 24, 80, 10, DropFileComm::unknown, 0, 38400, "", "",
            DropFileCharset::cp437 },
        { "SynchronetDoorSys", DropFileFormat::doorSys, "DOOR.SYS", synchronetDoorSys(), "Joe Caller", "Joe", 2735,
            DropFileTime::seconds, true, 3, 24, 80, 50, DropFileComm::unknown, -1, 38400, "", "Sam Sysop",
            DropFileCharset::cp437 },
        { "SynchronetGapDoorSys", DropFileFormat::doorSys, "DOOR.SYS", synchronetGapDoorSys(), "Joe Caller", "", 600,
            DropFileTime::seconds, false, 2, 25, 80, 20, DropFileComm::local, -1, 38400, "", "",
            DropFileCharset::cp437 },
        { "WwivDoorSys", DropFileFormat::doorSys, "door.sys", wwivDoorSys(), "JOE CALLER", "", 2640,
            DropFileTime::seconds, true, 4, 25, 80, 30, DropFileComm::unknown, -1, 38400, "", "Sam Sysop",
            DropFileCharset::cp437 },
        { "EnigmaDoorSys", DropFileFormat::doorSys, "DOOR.SYS", enigmaDoorSys(), "Joe", "", ceiling,
            DropFileTime::untrusted, true, 1, 25, 80, 30, DropFileComm::unknown, -1, 57600, "", "Sam",
            DropFileCharset::cp437 },
        // Synchronet's DORINFOx.DEF (xtrn_sec.cpp): 12 lines, every byte upper case, names
        // split at the first space, hex node in the name (3).
        { "SynchronetDorinfo", DropFileFormat::dorinfo, "DORINFO3.DEF",
            "TEST BBS\nSAM\nSYSOP\nCOM1\n38400 BAUD,N,8,1\n0\nJOE\nCALLER\nSPRINGFIELD, IL\n1\n50\n45\n", "JOE CALLER",
            "", 2700, DropFileTime::minutes, true, 3, 24, 80, 50, DropFileComm::unknown, -1, 38400, "TEST BBS",
            "SAM SYSOP", DropFileCharset::cp437 },
        // WWIV's dorinfo1.def (bbs/dropfile.cpp): 12 lines, CRLF, the sysop's whole name on
        // line 2 and line 3 empty, the alias on line 7 and line 8 empty.
        { "WwivDorinfo", DropFileFormat::dorinfo, "dorinfo1.def",
            "Test BBS\r\nSam Sysop\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOE CALLER\r\n\r\nSpringfield, IL\r\n1\r\n30"
            "\r\n44\r\n",
            "JOE CALLER", "", 2640, DropFileTime::minutes, true, 1, 24, 80, 30, DropFileComm::unknown, -1, 38400,
            "Test BBS", "Sam Sysop", DropFileCharset::cp437 },
        // ENiGMA's DORINFOa.DEF for node 11 (core/dropfile.js): 13 lines, CRLF, line 3 and
        // line 8 repeating the first word, line 5 just 57600, line 10 2, line 12 546.
        { "EnigmaDorinfo", DropFileFormat::dorinfo, "DORINFOa.DEF",
            "Test BBS\r\nSam\r\nSam\r\nCOM1\r\n57600\r\n0\r\nJoe\r\nJoe\r\nSpringfield\r\n2\r\n30\r\n546\r\n-1\r\n",
            "Joe", "", ceiling, DropFileTime::untrusted, true, 11, 24, 80, 30, DropFileComm::unknown, -1, 57600,
            "Test BBS", "Sam", DropFileCharset::cp437 },
        { "WwivChainTxt", DropFileFormat::chainTxt, "chain.txt", wwivChainTxt(), "JOE CALLER", "Joseph Caller", 2700,
            DropFileTime::seconds, true, 1, 25, 80, 30, DropFileComm::unknown, -1, 38400, "Test BBS", "Sam Sysop",
            DropFileCharset::cp437 },
        { "MysticLocalChainTxt", DropFileFormat::chainTxt, "CHAIN.TXT", mysticLocalChainTxt(), "Joe Caller",
            "Joseph Caller", 1800, DropFileTime::seconds, true, 1, 24, 80, 255, DropFileComm::local, -1, 0,
            "Mystic Test", "Sam Sysop", DropFileCharset::cp437 },
        // ENiGMA's BBSDEV.DRP (core/dropfile.js getBbsDevBuffer, PR #796): 19 lines of UTF-8,
        // CRLF, stdio with no parameter, ANSI always Y, no forced logoff.
        { "EnigmaBbsdevStdio", DropFileFormat::bbsdevDrp, "BBSDEV.DRP",
            "1.0\r\nstdio\r\n\r\nJo\xC3\xAB "
            "Caller\r\n42\r\n132\r\n50\r\nY\r\nN\r\n\r\n\r\nUTF-8\r\nen-US\r\nENiGMA\xC2\xBD"
            " BBS 0.3.0\r\nTest BBS\r\nSam\r\n30\r\n2\r\nN\r\n",
            "Jo\x89 Caller", "", ceiling, DropFileTime::noLimit, true, 2, 50, 132, 30, DropFileComm::stdio, -1, 38400,
            "Test BBS", "Sam", DropFileCharset::utf8 },
        // The same writer for a socket door with a forced logoff half an hour away, LF as a
        // consumer must also take, and a later minor version's extra line.
        { "EnigmaBbsdevSocket", DropFileFormat::bbsdevDrp, "bbsdev.drp",
            "1.1\nsocket\n7\nJoe\n42\n80\n25\nN\nN\n\n2026-08-29T18:30:00Z\nIBM437\nen-US\nENiGMA BBS\nTest BBS\nSam\n"
            "sysop\n3\nN\nan added line\n",
            "Joe", "", 1800, DropFileTime::logoffTime, false, 3, 25, 80, 255, DropFileComm::socket, 7, 38400,
            "Test BBS", "Sam", DropFileCharset::cp437 },
    };
    return cases;
}

class DropFileWriterTest : public testing::TestWithParam<WriterCase> { };

// Which of the caller's rows, columns and node each format writes down: what a format
// leaves out, the hand-over's terminal or the command line gives.
struct FormatGives {
    // The flags say whether the format has a place for the value, not whether the value is
    // unusual: 24 rows from a DOOR.SYS are given, 24 rows with a DOOR32.SYS are the default.
    DropFileFormat format;
    bool rows;
    bool columns;
    bool node;
};
// DORINFO counts as giving no node because its lines hold none; the node comes from the command
// line or the file's name. A new format needs its row here before it gets a writer case.
constexpr FormatGives formatsGive[] = {
    { DropFileFormat::door32Sys, false, false, true },
    { DropFileFormat::doorSys, true, false, true },
    { DropFileFormat::dorinfo, false, false, false },
    { DropFileFormat::chainTxt, true, true, false },
    { DropFileFormat::bbsdevDrp, true, true, true },
};

// The reference points into the table above, which lasts as long as the program, so callers may
// keep it.
const FormatGives& givenBy(DropFileFormat format)
{
    for (const FormatGives& gives : formatsGive) {
        if (gives.format == format)
            return gives;
    }
    // Reached only when a format was added without its row. Throwing makes the test fail with that
    // reason instead of comparing against flags that nobody chose.
    throw std::logic_error("a format without its row in formatsGive");
}

// Runs once for each writer case: the bytes go straight to the reader, and each field that the
// case names is compared with what came out.
TEST_P(DropFileWriterTest, TheSessionTakesWhatTheWriterWrote)
{
    const WriterCase& c = GetParam();
    host::DropFileReadOptions options;
    // Matters only to a file with a logoff time. The BBSDEV socket case has one at 18:30Z, which
    // is 1800 seconds after this.
    options.now = logoffNow;
    // The name must keep the letter case of the case table, because a DORINFO node is read from
    // it: DORINFOa.DEF means node 11, DORINFOA.DEF node 10.
    options.fileName = c.fileName;
    // Nothing exists at this path and nothing is opened; the reader works on the bytes in memory.
    auto read = host::readDropFile(c.format, std::string("/bbs/node/") + c.fileName, c.bytes, options);
    // This has to end the test on a failure, as the lines below use a value that only a successful
    // read holds. The comparisons after it go on after a mismatch, so one run shows each field
    // that differs.
    ASSERT_TRUE(read.ok()) << read.failure().text;
    const DropFile& file = read.value();
    EXPECT_EQ(file.callerName, c.callerName);
    EXPECT_EQ(file.otherName, c.otherName);
    EXPECT_EQ(file.secondsLeft, c.secondsLeft);
    EXPECT_EQ(file.timeSource, c.timeSource);
    EXPECT_EQ(file.ansi, c.ansi);
    EXPECT_EQ(file.node, c.node);
    EXPECT_EQ(file.rows, c.rows);
    EXPECT_EQ(file.columns, c.columns);
    // The value alone cannot show where it came from, since a file may well write down the
    // default. These flags let a later step put the terminal's size or the command line's node in
    // place of a default without overriding what the file said.
    EXPECT_EQ(file.rowsGiven, givenBy(c.format).rows);
    EXPECT_EQ(file.columnsGiven, givenBy(c.format).columns);
    EXPECT_EQ(file.nodeGiven, givenBy(c.format).node);
    EXPECT_EQ(file.securityLevel, c.securityLevel);
    EXPECT_EQ(file.comm, c.comm);
    EXPECT_EQ(file.handle, c.handle);
    EXPECT_EQ(file.baud, c.baud);
    EXPECT_EQ(file.bbsName, c.bbsName);
    EXPECT_EQ(file.sysopName, c.sysopName);
    EXPECT_EQ(file.charset, c.charset);
    // The password lines are read by no reader, so no failure or note can show them.
    EXPECT_EQ(file.timeNote.find("SECRETPW"), std::string::npos);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, and no name twice,
// so the case names go through testNameOf and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Writers, DropFileWriterTest, testing::ValuesIn(writerCases()),
    [](const testing::TestParamInfo<WriterCase>& param) { return testing_support::testNameOf(param.param.name); });

// For texts that must be readable. A fatal assertion cannot be used in a function that returns a
// value, so a failure is recorded and an empty DropFile goes back; the caller's comparisons then
// run on and probably fail too, and the first message is the one to read.
DropFile readOk(DropFileFormat format, const std::string& bytes, host::DropFileReadOptions options = {})
{
    auto read = host::readDropFile(format, "/bbs/DROP", bytes, options);
    if (!read.ok()) {
        ADD_FAILURE() << read.failure().text;
        return {};
    }
    return read.value();
}

std::string door32WithTime(const std::string& bbsId, const std::string& time)
{
    return "2\n5\n38400\n" + bbsId + "\n7\nReal Name\nAlias\n50\n" + time + "\n1\n3\n";
}

// One time line with the unit the sysop set. Noted says whether timeNote must hold a text, which
// is also so for a time taken as seconds without being clamped.
struct TimeCase {
    const char* name;
    std::string bbsId;
    std::string timeLine;
    host::MinutesLineUnit unit;
    std::int32_t secondsLeft;
    DropFileTime source;
    bool noted;
};

TEST(DropFileTimeTest, TheTimeLineIsReadInItsWritersUnitAndAnUntrustedOneIsClampedWithANote)
{
    using Unit = host::MinutesLineUnit;
    // A believed line of minutes is multiplied by 60, so 45 gives 2700. WWIV's 2700 is already in
    // seconds; read as minutes it would be 162000 and lost to the ceiling. The limit itself still
    // counts as believed: 240 minutes are exactly 14400 seconds and get no note, while 241 are
    // over it and do. The setting outranks the id, as the line with WWIV and minutes shows.
    const TimeCase cases[] = {
        { "minutes", "Synchronet", "45", Unit::automatic, 2700, DropFileTime::minutes, false },
        { "WWIV's seconds, known by its id", "WWIV 5.9", "2700", Unit::automatic, 2700,
            DropFileTime::secondsInMinutesLine, true },
        { "the id matched without regard to case", "wwiv 5.9", "600", Unit::automatic, 600,
            DropFileTime::secondsInMinutesLine, true },
        { "the sysop's setting names seconds", "Talisman", "900", Unit::seconds, 900,
            DropFileTime::secondsInMinutesLine, true },
        { "the sysop's setting names minutes over the id", "WWIV 5.9", "45", Unit::minutes, 2700, DropFileTime::minutes,
            false },
        { "the constant 546", "Test BBS", "546", Unit::automatic, ceiling, DropFileTime::untrusted, true },
        { "0, a timer that is off", "Mystic 1.10 A38", "0", Unit::automatic, ceiling, DropFileTime::untrusted, true },
        { "an unlimited value that would overflow 32 bits as seconds", "Synchronet", "2147483647", Unit::automatic,
            ceiling, DropFileTime::untrusted, true },
        { "just under the ceiling", "Synchronet", "240", Unit::automatic, ceiling, DropFileTime::minutes, false },
        { "just over it", "Synchronet", "241", Unit::automatic, ceiling, DropFileTime::untrusted, true },
    };
    // The cases share one test, so the name is added to each message to tell which of them
    // differed.
    for (const TimeCase& c : cases) {
        host::DropFileReadOptions options;
        options.minutesLineUnit = c.unit;
        DropFile file = readOk(DropFileFormat::door32Sys, door32WithTime(c.bbsId, c.timeLine), options);
        EXPECT_EQ(file.secondsLeft, c.secondsLeft) << c.name;
        EXPECT_EQ(file.timeSource, c.source) << c.name;
        // The note's text is not compared, only whether there is one; it is printed when that is
        // wrong.
        EXPECT_EQ(!file.timeNote.empty(), c.noted) << c.name << ": " << file.timeNote;
    }
}

TEST(DropFileTimeTest, DoorSysGivesTheTimeTwiceAndTheDoorTakesTheSecondsOnlyWhereTheyAgree)
{
    struct Case {
        const char* seconds;
        const char* minutes;
        std::int32_t expected;
        DropFileTime source;
    };
    const Case cases[] = {
        { "2735", "45", 2735, DropFileTime::seconds }, // the minutes rounded down
        { "2700", "45", 2700, DropFileTime::seconds },
        { "9000", "45", 2700, DropFileTime::minutes }, // a stale seconds line: the smaller
        { "600", "45", 600, DropFileTime::seconds },
        { "", "45", 2700, DropFileTime::minutes },
        { "2700", "", 2700, DropFileTime::seconds },
        { "", "", ceiling, DropFileTime::noLimit },
    };
    for (const Case& c : cases) {
        // Twenty lines reach just to the graphics mode. The filler is a 1 because it passes
        // wherever a number is read; the lines that need something else are set below, and an
        // index is one less than its line's number.
        std::vector<std::string> lines(20, "1");
        lines[0] = "COM1:";
        lines[9] = "Joe";
        lines[17] = c.seconds;
        lines[18] = c.minutes;
        // The reader refuses a graphics mode other than GR, NG or 7E, so the filler cannot stay
        // here.
        lines[19] = "GR";
        DropFile file = readOk(DropFileFormat::doorSys, joined(lines, "\n"));
        EXPECT_EQ(file.secondsLeft, c.expected) << c.seconds << " / " << c.minutes;
        EXPECT_EQ(file.timeSource, c.source) << c.seconds << " / " << c.minutes;
    }
}

// The time left is the logoff time, brought to UTC, less the current time. 21:00+02:00 is 19:00Z,
// an hour after 18:00Z; 13:00-05:30 is 18:30Z, half an hour after it. A fraction of a second is
// dropped, and small t and z are accepted. A time already past gives the ceiling, as ending the
// session at once would shut out a caller over a wrong clock.
TEST(DropFileTimeTest, ALogoffTimeCountsFromNowWithItsOffsetAndAPastOneIsNotAnEndAtOnce)
{
    struct Case {
        const char* logoff;
        std::int32_t expected;
    };
    const Case cases[] = {
        { "2026-08-29T19:00:00Z", 3600 }, { "2026-08-29T19:00:00.250Z", 3600 }, { "2026-08-29t19:00:00z", 3600 },
        { "2026-08-29T21:00:00+02:00", 3600 }, { "2026-08-29T13:00:00-05:30", 1800 },
        { "2026-08-29T17:00:00Z", ceiling }, // already past: the clocks disagree
    };
    for (const Case& c : cases) {
        std::string bytes = std::string("1.0\nlocal\n\nJoe\nk\n80\n25\nY\nN\n\n") + c.logoff
            + "\nUTF-8\nen\nBBS\nBoard\nSam\n10\n1\nN\n";
        host::DropFileReadOptions options;
        // Without a fixed time the results would change with the day on which the test runs.
        options.now = logoffNow;
        EXPECT_EQ(readOk(DropFileFormat::bbsdevDrp, bytes, options).secondsLeft, c.expected) << c.logoff;
    }
}

// A character becomes one byte or one question mark, however many bytes it had: the four bytes of
// the emoji give a single mark. A sequence cut off at the end and a byte that cannot occur in
// UTF-8 give a mark as well, so bad input shortens no name silently and stops no read.
TEST(DropFileTextTest, NamesInUtf8BecomeCodePage437WithAQuestionMarkForWhatItLacks)
{
    EXPECT_EQ(host::utf8ToCp437("Jos\xC3\xA9"), "Jos\x82");
    EXPECT_EQ(host::utf8ToCp437("\xE2\x96\x88 block"), "\xDB block");
    EXPECT_EQ(host::utf8ToCp437("Zo\xC3\xAB \xF0\x9F\x98\x80"), "Zo\x89 ?");
    EXPECT_EQ(host::utf8ToCp437("cut \xC3"), "cut ?");
    EXPECT_EQ(host::utf8ToCp437("\xFF"), "?");
}

// The older formats do not say how their names are encoded, so the bytes must decide. A name that
// is valid UTF-8 beyond ASCII is converted, as C3h A9h becomes 82h; any other is kept byte for
// byte. Both files have an accented caller name and must end with the same callerName.
TEST(DropFileTextTest, ALegacyFormatsNameInUtf8IsTakenAsUtf8AndCodePage437StaysAsItIs)
{
    // ViSiON/3 writes its DOOR32.SYS in UTF-8 (internal/menu/door_handler_dropfiles.go).
    const std::string utf8Door32 = "0\r\n0\r\n38400\r\nBoard\r\n7\r\nJos\xC3\xA9 M\xC3\xBCller\r\nJos\xC3\xA9\r\n10\r\n"
                                   "60\r\n1\r\n1\r\n";
    DropFile utf8 = readOk(DropFileFormat::door32Sys, utf8Door32);
    EXPECT_EQ(utf8.callerName, "Jos\x82");
    EXPECT_EQ(utf8.otherName, "Jos\x82 M\x81ller");
    // Synchronet's code page 437 bytes: 82h alone, and 81h 82h, are no UTF-8.
    const std::string cp437Door32 = "0\n-1\n38400\nSBBS\n7\nM\x81\x82ller\nJos\x82\n50\n45\n1\n3\n";
    DropFile cp437 = readOk(DropFileFormat::door32Sys, cp437Door32);
    EXPECT_EQ(cp437.callerName, "Jos\x82");
    EXPECT_EQ(cp437.otherName, "M\x81\x82ller");
    // In order: ASCII alone, which needs no conversion; a lead byte with nothing after it; a lead
    // byte followed by something that does not continue it; a three-byte sequence one byte short;
    // the five-byte form, which UTF-8 does not allow; and a slash written in two bytes where one
    // is enough.
    for (const char* notUtf8 : { "plain", "\xC3", "\xC3(", "\xE2\x96", "\xF8\x88\x80\x80\x80", "\xC0\xAF" })
        EXPECT_FALSE(host::isUtf8BeyondAscii(notUtf8)) << notUtf8;
    // Sequences of three and of four bytes, one after the other, with no ASCII between them.
    EXPECT_TRUE(host::isUtf8BeyondAscii("\xE2\x96\x88\xF0\x9F\x98\x80"));
}

TEST(DropFileTextTest, LinesEndInLfCrLfOrBothAndTheLastMayHaveNoEnd)
{
    // The literal is split after 1A because the a of "after" is a hex digit and would otherwise
    // become part of the escape.
    host::DropFileText text("/f",
        "one\r\n  two  \nthree\r\n\r\nfive\x1A"
        "after");
    EXPECT_EQ(text.lineCount(), 5);
    EXPECT_EQ(text.line(1), "one");
    EXPECT_EQ(text.line(2), "two");
    EXPECT_EQ(text.line(4), "");
    EXPECT_EQ(text.line(5), "five");
    EXPECT_EQ(text.line(6), "");
}

// The tail is cut off, not rounded into the result, and must have digits on both sides of its
// point, so "1." and ".5" are refused. A number too large to hold gives no value instead of one
// that has wrapped around. Spaces are allowed around the number but not within it.
TEST(DropFileTextTest, NumbersTakeSpacesASignAndADecimalTailButNothingElse)
{
    EXPECT_EQ(host::dropFileNumber("    2700.00"), 2700);
    EXPECT_EQ(host::dropFileNumber("-1"), -1);
    EXPECT_EQ(host::dropFileNumber("+5"), 5);
    EXPECT_EQ(host::dropFileNumber(" 45 "), 45);
    for (const char* bad : { "", "12x", "x12", "1.", ".5", "1.2.3", "--1", "1 2", "0x10", "9999999999999999999" })
        EXPECT_FALSE(host::dropFileNumber(bad).has_value()) << bad;
}

// One text with a single fault and the refusal it must bring.
struct BadCase {
    const char* name;
    DropFileFormat format;
    std::string bytes;
    const char* failure; // the failure line, after the path
};

// An LF text with line n (from 1) replaced by value.
std::string withLine(const std::string& text, int n, const std::string& value)
{
    // Splits at LF only and drops a last line that has no end, so the text must end in LF. The
    // number must lie between 1 and the count of lines, as nothing checks it before the vector is
    // indexed.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines[static_cast<std::size_t>(n - 1)] = value;
    return joined(lines, "\n");
}

// Most cases take a good text and spoil one line, so the refusal can have no other cause. The
// messages are compared whole, since the sysop finds the fault by the path, the line number and
// the quoted value.
TEST(DropFileBadInputTest, EachRefusalNamesTheFileAndTheLine)
{
    const std::string door32 = "0\n-1\n38400\nBBS\n7\nReal\nAlias\n50\n45\n1\n3\n";
    // The lambdas hold the good texts by reference, which is enough because they are used only
    // while this test runs.
    auto door32With = [&door32](int line, const std::string& value) { return withLine(door32, line, value); };
    const std::string bbsdev = "1.0\nstdio\n\nJoe\nk\n80\n25\nY\nN\n\n\nUTF-8\nen\nBBS\nBoard\nSam\n10\n1\nN\n";
    auto bbsdevWith = [&bbsdev](int line, const std::string& value) { return withLine(bbsdev, line, value); };
    const BadCase cases[] = {
        { "empty", DropFileFormat::door32Sys, "", "too short: 0 lines, the format has at least 11" },
        { "too short", DropFileFormat::door32Sys, "0\n-1\n38400\n", "too short: 3 lines, the format has at least 11" },
        { "node 0", DropFileFormat::door32Sys, door32With(11, "0"), "line 11: the node 0 is out of range (1 to 255)" },
        { "node 256", DropFileFormat::door32Sys, door32With(11, "256"),
            "line 11: the node 256 is out of range (1 to 255)" },
        { "node not a number", DropFileFormat::door32Sys, door32With(11, "three"),
            "line 11: the node \"three\" is not a number" },
        { "comm type 7", DropFileFormat::door32Sys, door32With(1, "7"),
            "line 1: the comm type 7 is out of range (0 to 2)" },
        { "handle below -1", DropFileFormat::door32Sys, door32With(2, "-2"),
            "line 2: the comm handle -2 is out of range (-1 to 2147483647)" },
        { "a negative time", DropFileFormat::door32Sys, door32With(9, "-5"),
            "line 9: the time left -5 is out of range (0 to 2147483647)" },
        { "a time with a control byte", DropFileFormat::door32Sys, door32With(9, "4\x1B[2J"),
            "line 9: the time left \"4\\x1B[2J\" is not a number" },
        { "emulation 9", DropFileFormat::door32Sys, door32With(10, "9"),
            "line 10: the emulation 9 is out of range (0 to 4)" },
        { "DOOR.SYS graphics", DropFileFormat::doorSys,
            "COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nJoe\n\n\n\n\n50\n1\n\n60\n1\nXX\n",
            "line 20: the graphics mode \"XX\" is not GR, NG or 7E" },
        { "DOOR.SYS COM port", DropFileFormat::doorSys,
            "LPT1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nJoe\n\n\n\n\n50\n1\n\n60\n1\nGR\n",
            "line 1: the COM port \"LPT1:\" is not COMn" },
        { "DORINFO speed", DropFileFormat::dorinfo, "B\nS\nS\nCOM1\nfast\n0\nJ\nC\n\n1\n50\n45\n",
            "line 5: the line speed \"fast\" does not begin with a number" },
        { "CHAIN.TXT remote flag", DropFileFormat::chainTxt, "7\nA\nR\n\n1\nM\n0\n\n80\n24\n10\n0\n0\n1\n2\n60\n",
            "line 15: the remote flag 2 is out of range (0 to 1)" },
        { "BBSDEV major version 2", DropFileFormat::bbsdevDrp, bbsdevWith(1, "2.0"),
            "line 1: major version \"2.0\" is not 1" },
        { "BBSDEV unknown comm type", DropFileFormat::bbsdevDrp, bbsdevWith(2, "carrier-pigeon"),
            "line 2: unknown communications type \"carrier-pigeon\"" },
        { "BBSDEV comm type in capitals", DropFileFormat::bbsdevDrp, bbsdevWith(2, "STDIO"),
            "line 2: unknown communications type \"STDIO\"" },
        { "BBSDEV socket without a handle", DropFileFormat::bbsdevDrp, bbsdevWith(2, "socket"),
            "line 3: the handle \"\" is not a number" },
        { "BBSDEV uart", DropFileFormat::bbsdevDrp, bbsdevWith(2, "uart"), "line 3: the UART \"\" is not XXXX,IRQ" },
        { "BBSDEV ANSI", DropFileFormat::bbsdevDrp, bbsdevWith(8, "yes"), "line 8: ANSI \"yes\" is not Y or N" },
        { "BBSDEV logoff", DropFileFormat::bbsdevDrp, bbsdevWith(11, "tomorrow"),
            "line 11: the logoff time \"tomorrow\" is not an RFC 3339 time" },
        { "BBSDEV width 0", DropFileFormat::bbsdevDrp, bbsdevWith(6, "0"),
            "line 6: the screen width 0 is out of range (1 to 1000)" },
    };
    for (const BadCase& c : cases) {
        auto read = host::readDropFile(c.format, "/bbs/node3/FILE", c.bytes, {});
        // This ends the whole test at the first text that is accepted, because such a result has
        // no failure text to compare.
        ASSERT_FALSE(read.ok()) << c.name;
        std::string expected = std::string(c.failure).starts_with("line")
            ? std::string("/bbs/node3/FILE ") + c.failure
            : std::string("/bbs/node3/FILE: ") + c.failure;
        EXPECT_EQ(read.failure().text, expected) << c.name;
    }
}

// The whole name has to match, so a backup with a further ending is not taken for a drop file.
// DORINFO must have something between its name and the dot, which may be longer than one
// character.
TEST(DropFileReadersTest, NamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(host::formatOfFileName("door32.sys"), DropFileFormat::door32Sys);
    EXPECT_EQ(host::formatOfFileName("Door.Sys"), DropFileFormat::doorSys);
    EXPECT_EQ(host::formatOfFileName("chain.TXT"), DropFileFormat::chainTxt);
    EXPECT_EQ(host::formatOfFileName("bbsdev.drp"), DropFileFormat::bbsdevDrp);
    EXPECT_EQ(host::formatOfFileName("dorinfo1.def"), DropFileFormat::dorinfo);
    EXPECT_EQ(host::formatOfFileName("DORINFO10.DEF"), DropFileFormat::dorinfo);
    EXPECT_FALSE(host::formatOfFileName("DORINFO.DEF").has_value());
    EXPECT_FALSE(host::formatOfFileName("DOOR32.SYS.bak").has_value());
}

// The lines of a DORINFO file hold no node, so these bytes serve for each case and only the name
// and the command line vary. Letter case matters for the node, though not for finding the format:
// b is 12 in the small-letter scheme, where a is 11, and not the hex 11. Two digits are read as
// hex, so 10 means 16. In the last case the 9 from the command line wins over the 1 in the name.
TEST(DropFileReadersTest, TheDorinfoNodeComesFromTheCommandLineElseTheFilesName)
{
    const std::string bytes = "B\nS\nS\nCOM1\n38400 BAUD,N,8,1\n0\nJ\nC\n\n1\n50\n45\n";
    struct Case {
        const char* fileName;
        std::optional<int> commandLine;
        int node;
    };
    const Case cases[] = {
        { "DORINFO1.DEF", std::nullopt, 1 },
        { "DORINFO7.DEF", std::nullopt, 7 },
        { "DORINFOA.DEF", std::nullopt, 10 }, // hex and capitals agree on 10
        { "DORINFO0.DEF", std::nullopt, 10 }, // the small-letter scheme's 10
        { "DORINFOb.DEF", std::nullopt, 12 }, // and its 12
        { "DORINFO10.DEF", std::nullopt, 16 }, // hex
        { "DORINFO1.DEF", 9, 9 },
    };
    for (const Case& c : cases) {
        host::DropFileReadOptions options;
        options.fileName = c.fileName;
        options.commandLineNode = c.commandLine;
        EXPECT_EQ(readOk(DropFileFormat::dorinfo, bytes, options).node, c.node) << c.fileName;
    }
}

} // namespace
