// The door kit's global state: the session that start-up opens and shut-down ends, the
// state of the colour-code output and of key input.
#pragma once

#include <cstdint>
#include <memory>

#include "base/short_string.h"
#include "doorkit/bbs_records.h"
#include "doorkit/given_session.h"
#include "pc/runtime_files.h"

namespace serial {
struct PortRecord;
}

namespace doorkit {

// How the session ended, for the BBS's log. A run-time error is DOS's to tell.
enum SessionEnd : std::uint8_t {
    endNormal, // the list was shown, or the missing-file screen
    endCarrierLost,
    endHangUpKey, // Alt+H or Alt+X
    endTimeUp,
    endInactivity,
    endBreak, // a break request from outside (the BBS stopping the node)
    endStartUpFailed, // a fatal start-up screen or a port that cannot be opened
};

// Where the session stands, so that a break request knows what is left to do.
enum SessionStage : std::uint8_t {
    stageStarting, // start-up: nothing to hand back yet
    stageOpen,
    stageEnding, // endDoorSession has begun; the door file is not yet written
    stageHandedBack, // the door file is written back
};

// Where the session's caller came from: the BBS records (read at start-up, the door file
// written back at the end) or a drop file the door host read (nothing written back).
enum SessionSource : std::uint8_t { sourceBbsRecords, sourceGiven };

// Seconds without a key from the caller or the sysop after which the session ends as
// inactive, unless the door sets a limit of its own (setInactivityLimit, session_clock.h).
inline constexpr std::int32_t defaultInactivityLimitSeconds = 300;

struct DoorSession {
    SessionSource source = sourceBbsRecords;
    GivenSession given; // the drop file's session, when source is sourceGiven
    std::uint8_t nodeNumber = 0;
    base::ShortString bbsDirectory; // at most 80 characters, ends in a backslash
    BbsConfigRecord config;
    DropFileRecord dropFile;
    std::unique_ptr<pc::TextFile> captureFile; // bound when capture was first asked for
    // The door file, held open deny-write from start-up until it is written back: the
    // node's lock, which refuses another door on the same node.
    std::unique_ptr<pc::RecordFile> doorFile;
    std::int8_t sessionPortIndex = 0;
    serial::PortRecord* sessionPort = nullptr; // none in a local session
    base::ShortString graphicsMode; // "ANS" or "ASC"
    std::uint8_t screenRows = 25;
    // The caller's terminal, as the BBS knows it (a drop file says; the BBS records do
    // not, and a terminal of 24 rows and 80 columns is taken), and the names of the BBS
    // and its sysop (empty when the BBS does not give them).
    std::uint8_t callerRows = 24;
    std::uint8_t callerColumns = 80;
    base::ShortString bbsName;
    base::ShortString sysopName;

    // The kit's own local cursor, rows counted from the top of the screen.
    std::uint8_t localColumn = 1;
    std::uint8_t localRow = 1;

    // Clock marks: the session clock's count of ticks, the BIOS tick count with the days
    // it has run past added in, so that a mark stays good across any number of midnights.
    std::uint32_t sessionStartTick = 0;
    std::uint32_t inactivityMark = 0;
    std::int32_t inactivityLimitSeconds = defaultInactivityLimitSeconds; // 0: none
    std::uint32_t statusRefreshMark = 0;
    bool warningShown = false;
    // What the session clock counts its days by: the BIOS tick count it read last, and
    // the midnights it has seen the count go back at.
    std::uint32_t lastTickRead = 0;
    std::uint32_t midnightsSeen = 0;

    // Colour-code output: the background digit last sent to the caller (none at first)
    // and the characters the latest writeCoded passed on for display, modulo 256.
    char sentBackground = '\0';
    std::uint8_t visibleCount = 0;

    // Key input: the flags of the latest readDoorKey call and the session's input state.
    bool cursorUp = false, cursorDown = false, cursorLeft = false, cursorRight = false;
    bool cursorHome = false, cursorEnd = false;
    bool sysopActed = false;
    bool lastKeyLocal = false;
    bool chatActive = false;

    SessionStage stage = stageStarting;
    bool doorFileRead = false; // both BBS records are in memory
    SessionEnd endReason = endNormal;
    // A break request came: the end waits for nothing more (no drain of the port).
    bool breakRequested = false;

    bool localMode() const { return dropFile.flag(DropFileFlag::localMode); }
    bool statusBarOn() const { return dropFile.flag(DropFileFlag::statusBarOn); }
    bool captureOn() const { return dropFile.flag(DropFileFlag::captureOn); }
    bool ansiMode() const { return graphicsMode == "ANS"; }
    // The latest readDoorKey read a cursor key: the caller's reads as ESC with its flag set.
    bool cursorKeyRead() const
    {
        return cursorUp || cursorDown || cursorLeft || cursorRight || cursorHome || cursorEnd;
    }
};

DoorSession& doorSession();
// Only tests start a fresh session in the same process.
void resetDoorSession();

} // namespace doorkit
