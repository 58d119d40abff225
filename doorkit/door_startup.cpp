// startDoorSession: from the command line, the environment and the BBS's two files to an
// open session with the local screen set up.
#include <span>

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

base::ShortString bbsDirectoryFromEnvironment()
{
    base::ShortString directory = pc::dos().getEnv("SYSTEM").truncated(bbsDirectoryMaxLength);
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
        failStartUp(fatalMessage(" File Not Found: ") + upperCased(name));
}

// The first record of the file; the file is open only while it is read.
void readFirstRecord(const base::ShortString& name, std::span<std::uint8_t> record, std::uint8_t mode)
{
    pc::RecordFile file(pc::dos(), name, static_cast<std::uint16_t>(record.size()));
    file.reset(mode);
    file.read(record.data());
    file.close();
}

void readBbsFiles()
{
    DoorSession& session = doorSession();
    failUnlessFileExists(configFileName());
    session.config.bytes.fill(0);
    // Other nodes read the same configuration at the same time.
    readFirstRecord(configFileName(), session.config.bytes, configOpenMode);
    failUnlessFileExists(doorFileName());
    readFirstRecord(doorFileName(), session.dropFile.bytes, pc::openMode::readWrite);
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
    std::uint8_t top = session.statusBarOn() ? firstRowBelowStatusBar : 1;
    console::setWindow(1, top, console::screenColumns, session.screenRows);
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
    session.nodeNumber = nodeFromCommandLine();
    session.bbsDirectory = bbsDirectoryFromEnvironment();
    readBbsFiles();
    session.doorFileRead = true;
    if (session.captureOn())
        openCaptureFile();
    if (!session.localMode())
        openSessionPort();
    session.graphicsMode = session.dropFile.callerGraphics() == "ANS" ? "ANS" : "ASC";
    setUpLocalScreen();
}

} // namespace doorkit
