// startDoorSession: from the command line, the environment and the BBS's two files to an
// open session with the local screen set up.
#include <memory>
#include <span>
#include <string>

#include "console/text_console.h"
#include "console/video_bios.h"
#include "doorkit/caller_port.h"
#include "doorkit/capture_toggle.h"
#include "doorkit/door_files.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_bar.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace doorkit {

namespace {

inline constexpr std::size_t argumentMaxLength = 80;
inline constexpr std::size_t bbsDirectoryMaxLength = 80;
inline constexpr std::int32_t firstNode = 1;
inline constexpr std::int32_t lastNode = 255;
inline constexpr std::uint8_t configOpenMode = pc::openMode::readWrite | pc::openMode::denyNone;
// A door refused its node ends with the DOS error of the refusal, so that the BBS can
// tell it from a session that ran.
inline constexpr int nodeInUseExitCode = pc::dosError::sharingViolation;

base::ShortString fatalMessage(std::string_view text)
{
    return base::ShortString::ofChar(fatalMark) + text;
}

std::uint8_t nodeFromCommandLine()
{
    if (pc::dos().paramCount() < 1)
        failStartUp("Usage  : DOORNAME <Node Number>");
    std::int32_t node = textToIntOrZero(pc::dos().paramStr(1).truncated(argumentMaxLength));
    if (node < firstNode || node > lastNode)
        failStartUp(fatalMessage(" Invalid Node Number!"));
    return static_cast<std::uint8_t>(node);
}

// A BBS path has at most 80 characters; a longer SYSTEM would be cut and send the door
// looking for its files under a name nobody gave.
base::ShortString bbsDirectoryFromEnvironment()
{
    base::ShortString system = pc::dos().getEnv("SYSTEM");
    if (system.length() > bbsDirectoryMaxLength)
        failStartUp(fatalMessage(" SYSTEM is longer than 80 characters, the most a BBS path may have!"));
    base::ShortString directory = system.truncated(bbsDirectoryMaxLength);
    if (directory.empty())
        failStartUp(fatalMessage(" You Must have enviroment SYSTEM set to point to your bbs path!") + "\r\n"
            + fatalMessage(" Example: SET SYSTEM=C:\\BBS\\"));
    if (directory.at(directory.length()) != '\\' && directory.length() < bbsDirectoryMaxLength)
        directory += '\\';
    return directory;
}

void failUnlessFileExists(const base::ShortString& name)
{
    if (!fileExists(name))
        failStartUp(fatalMessage(" File Not Found: ") + upperCased(name),
            std::string(fatalMessage(" File Not Found: ").view()) + pc::dos().hostPathOf(name.view()));
}

// The first record of the file; the file is open only while it is read.
void readFirstRecord(const base::ShortString& name, std::span<std::uint8_t> record, std::uint8_t mode)
{
    pc::RecordFile file(pc::dos(), name, static_cast<std::uint16_t>(record.size()));
    file.reset(mode);
    file.read(record.data());
    file.close();
}

// The door file stays open, deny-write, until it is written back: a second door started
// on this node meanwhile finds it taken and is refused, instead of running a session
// whose door file and capture the two would fight over. Each door ends its own way, and
// the DOS sharing violation is the one sign of another door at work.
void holdDoorFile()
{
    DoorSession& session = doorSession();
    base::ShortString name = doorFileName();
    session.doorFile = std::make_unique<pc::RecordFile>(pc::dos(), name, DropFileRecord::sizeBytes);
    std::uint16_t error = session.doorFile->tryReset(doorFileOpenMode);
    if (error == pc::dosError::sharingViolation) {
        session.endReason = endStartUpFailed;
        showFatalScreen(fatalMessage(" Node ") + intToText(session.nodeNumber)
            + " is in use: another door has its door file open!");
        pc::dos().halt(nodeInUseExitCode);
    }
    if (error != pc::dosError::none)
        pc::dos().runtimeError(error);
    session.doorFile->read(session.dropFile.bytes.data());
    // With the node held, what a door killed while writing the file back left is no
    // other door's work in progress.
    pc::dos().removeStaleReplacements(name.view());
}

void readBbsFiles()
{
    DoorSession& session = doorSession();
    failUnlessFileExists(configFileName());
    session.config.bytes.fill(0);
    // Other nodes read the same configuration at the same time.
    readFirstRecord(configFileName(), session.config.bytes, configOpenMode);
    failUnlessFileExists(doorFileName());
    holdDoorFile();
}

// The session the door host read from a drop file, in the records' fields: the program
// reads them where it reads the BBS's. What a drop file cannot say (the status bar's
// colours, macros, capture) takes the kit's defaults: the bar shown in white on blue, the
// caller's alert in yellow, no macros, capture off.
inline constexpr std::uint8_t givenBarForeground = 15;
inline constexpr std::uint8_t givenBarBackground = 1;
inline constexpr std::uint8_t givenAlertForeground = 14;

void fillRecordsFromGiven()
{
    DoorSession& session = doorSession();
    const GivenSession& given = session.given;
    session.config.bytes.fill(0);
    session.config.bytes[configField::comPortNumber] = given.comPortNumber;
    session.config.bytes[configField::statusBarForeground] = givenBarForeground;
    session.config.bytes[configField::statusBarBackground] = givenBarBackground;
    session.config.bytes[configField::alertForeground] = givenAlertForeground;
    DropFileRecord& record = session.dropFile;
    record.bytes.fill(0);
    base::writeCounted(record.bytes, doorField::callerName, given.callerName.view(), doorField::callerNameCapacity);
    base::writeCounted(record.bytes, doorField::callerInfo, given.callerInfo.view(), doorField::callerInfoCapacity);
    record.bytes[doorField::securityLevel] = given.securityLevel;
    record.setSecondsAllowed(given.secondsAllowed);
    base::writeCounted(
        record.bytes, doorField::callerGraphics, given.ansi ? "ANS" : "ASC", doorField::callerGraphicsCapacity);
    base::writeI32(record.bytes, doorField::baudRate, given.baudRate);
    record.setFlag(DropFileFlag::localMode, given.localMode);
    record.setFlag(DropFileFlag::statusBarOn, true);
    session.nodeNumber = given.nodeNumber;
    session.callerRows = given.callerRows;
    session.callerColumns = given.callerColumns;
    session.bbsName = given.bbsName;
    session.sysopName = given.sysopName;
}

void putConsoleCursorBack(std::uint8_t column, std::uint8_t row)
{
    // A position outside the window is ignored and leaves the cursor at its top-left.
    if (doorSession().statusBarOn()) {
        console::moveCursor(column, static_cast<std::uint8_t>(row - statusBarRows));
    } else {
        console::moveCursor(column, static_cast<std::uint8_t>(row - 1));
        console::newLine();
    }
}

void setUpLocalScreen()
{
    DoorSession& session = doorSession();
    std::uint8_t foundColumn = console::cursorColumn();
    std::uint8_t foundRow = console::cursorRow();
    session.screenRows = console::windowBottom();
    console::setWindow(1, firstTextRow(), console::screenColumns, session.screenRows);
    session.statusRefreshMark = takeMark();
    session.inactivityMark = session.statusRefreshMark;
    session.warningShown = false;
    if (session.statusBarOn()) {
        drawStatusBar(barBlank);
        drawStatusBar(barFull);
    }
    putConsoleCursorBack(foundColumn, foundRow);
    session.localColumn = foundColumn;
    session.localRow = foundRow;
    // A cursor found under the bar would have the kit draw over it: start where the
    // console cursor ended instead, inside the window.
    if (session.statusBarOn() && foundRow <= statusBarRows) {
        session.localColumn = console::cursorColumn();
        session.localRow = static_cast<std::uint8_t>(console::windowTop() + console::cursorRow() - 1);
    }
}

} // namespace

void startDoorSession()
{
    DoorSession& session = doorSession();
    if (session.source == sourceGiven) {
        fillRecordsFromGiven();
    } else {
        session.nodeNumber = nodeFromCommandLine();
        session.bbsDirectory = bbsDirectoryFromEnvironment();
        readBbsFiles();
    }
    session.doorFileRead = true;
    if (session.captureOn())
        openCaptureFile();
    if (!session.localMode())
        openSessionPort();
    session.graphicsMode = session.dropFile.callerGraphics() == "ANS" ? "ANS" : "ASC";
    setUpLocalScreen();
}

} // namespace doorkit
