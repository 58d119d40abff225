#include "doorkit/door_keys.h"

#include <array>
#include <string_view>

#include "console/text_console.h"
#include "doorkit/capture_toggle.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_bar.h"
#include "doorkit/sysop_chat.h"
#include "doorkit/time_checks.h"
#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/tick_timer.h"

namespace doorkit {

namespace {

constexpr std::uint8_t escapeKey = 0x1B;
// The console reads an extended key as this, then its scan code.
constexpr std::uint8_t extendedKeyPrefix = 0;
// How long the two characters after a caller's ESC may take: about a second, enough for
// a terminal's cursor key across a slow line, short enough for an ESC typed alone.
constexpr std::int32_t cursorSequenceWaitTicks = 18;
constexpr std::size_t cursorSequenceLength = 2;
constexpr std::int16_t fiveMinutesSeconds = 300;

namespace scanCode {
constexpr std::uint8_t altQ = 0x10;
constexpr std::uint8_t altA = 0x1E;
constexpr std::uint8_t altS = 0x1F;
constexpr std::uint8_t altF = 0x21;
constexpr std::uint8_t altH = 0x23;
constexpr std::uint8_t altX = 0x2D;
constexpr std::uint8_t altC = 0x2E;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t f10 = 0x44;
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t pageUp = 0x49;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t end = 0x4F;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t pageDown = 0x51;
// Shift+F1 to Shift+F10 and then Ctrl+F1 to Ctrl+F10 follow one another: macros 1 to 20.
constexpr std::uint8_t shiftF1 = 0x54;
constexpr std::uint8_t ctrlF10 = 0x67;
} // namespace scanCode

struct CursorSequence {
    std::string_view chars;
    bool DoorSession::*flag;
};

constexpr std::array<CursorSequence, 6> cursorSequences = { {
    { "[A", &DoorSession::cursorUp },
    { "[B", &DoorSession::cursorDown },
    { "[C", &DoorSession::cursorRight },
    { "[D", &DoorSession::cursorLeft },
    { "[H", &DoorSession::cursorHome },
    { "[K", &DoorSession::cursorEnd },
} };

// The two characters that follow a caller's ESC, taken as they arrive; what has come when
// the wait runs out is dropped. The carrier is watched meanwhile, as at every poll.
void takeCursorSequence(serial::PortRecord* port)
{
    serial::TickTimer timer;
    serial::setTimer(timer, cursorSequenceWaitTicks);
    std::array<char, cursorSequenceLength> chars {};
    std::size_t count = 0;
    while (count < cursorSequenceLength) {
        watchCarrier(port);
        if (serial::portTable().charReady(port)) {
            std::uint8_t ch = 0;
            serial::portTable().getChar(port, ch);
            chars[count++] = static_cast<char>(ch);
        } else if (serial::timerExpired(timer)) {
            return;
        }
    }
    std::string_view taken(chars.data(), chars.size());
    for (const CursorSequence& sequence : cursorSequences) {
        if (sequence.chars == taken)
            doorSession().*sequence.flag = true;
    }
}

std::uint8_t readFromCaller(serial::PortRecord* port)
{
    if (!serial::portTable().charReady(port))
        return 0;
    std::uint8_t ch = 0;
    serial::portTable().getChar(port, ch);
    doorSession().lastKeyLocal = false;
    if (ch == escapeKey)
        takeCursorSequence(port);
    return ch;
}

void redrawFlagsField()
{
    if (doorSession().statusBarOn())
        drawStatusBar(barFlags);
}

// The chat may read keys itself and so clear sysopActed; it is set again after it.
void startOrEndChat(std::uint8_t)
{
    DoorSession& s = doorSession();
    s.sysopActed = true;
    s.chatActive = !s.chatActive;
    sysopChat(readDoorKey);
    s.sysopActed = true;
}

template<bool DoorSession::*flag> void setCursorFlag(std::uint8_t)
{
    doorSession().*flag = true;
}

void addFiveMinutes(std::uint8_t)
{
    adjustTimeLeft(fiveMinutesSeconds);
}

void takeFiveMinutes(std::uint8_t)
{
    adjustTimeLeft(-fiveMinutesSeconds);
}

// A macro may hold the pause character, whose prompt reads keys and clears sysopActed.
void sendMacro(std::uint8_t scan)
{
    DoorSession& s = doorSession();
    writeCoded(s.config.sysopMacro(scan - scanCode::shiftF1 + 1));
    s.sysopActed = true;
}

void switchGraphicsMode(std::uint8_t)
{
    DoorSession& s = doorSession();
    s.graphicsMode = s.ansiMode() ? "ASC" : "ANS";
    redrawFlagsField();
}

template<DropFileFlag flag> void toggleSysopFlag(std::uint8_t)
{
    doorSession().dropFile.toggleFlag(flag);
    redrawFlagsField();
}

struct SysopKey {
    std::uint8_t firstScanCode;
    std::uint8_t lastScanCode;
    void (*action)(std::uint8_t scanCode);
};

// Searched in this order; the first entry that holds the scan code acts.
constexpr std::array<SysopKey, 18> sysopKeys = { {
    { scanCode::f1, scanCode::f1, startOrEndChat },
    { scanCode::up, scanCode::up, setCursorFlag<&DoorSession::cursorUp> },
    { scanCode::left, scanCode::left, setCursorFlag<&DoorSession::cursorLeft> },
    { scanCode::right, scanCode::right, setCursorFlag<&DoorSession::cursorRight> },
    { scanCode::down, scanCode::down, setCursorFlag<&DoorSession::cursorDown> },
    { scanCode::home, scanCode::home, setCursorFlag<&DoorSession::cursorHome> },
    { scanCode::end, scanCode::end, setCursorFlag<&DoorSession::cursorEnd> },
    { scanCode::pageUp, scanCode::pageUp, addFiveMinutes },
    { scanCode::pageDown, scanCode::pageDown, takeFiveMinutes },
    { scanCode::shiftF1, scanCode::ctrlF10, sendMacro },
    { scanCode::altA, scanCode::altA, switchGraphicsMode },
    { scanCode::altS, scanCode::altS, toggleSysopFlag<DropFileFlag::statusFlagS> },
    { scanCode::altF, scanCode::altF, toggleSysopFlag<DropFileFlag::statusFlagF> },
    { scanCode::altC, scanCode::altC, toggleSysopFlag<DropFileFlag::statusFlagC> },
    { scanCode::altQ, scanCode::altQ, [](std::uint8_t) { toggleCapture(); } },
    { scanCode::altH, scanCode::altH, [](std::uint8_t) { endSessionAndExit(endHangUpKey); } },
    { scanCode::altX, scanCode::altX, [](std::uint8_t) { endSessionAndExit(endHangUpKey); } },
    { scanCode::f10, scanCode::f10, [](std::uint8_t) { toggleStatusBar(); } },
} };

void runSysopKey(std::uint8_t scan)
{
    for (const SysopKey& key : sysopKeys) {
        if (scan >= key.firstScanCode && scan <= key.lastScanCode) {
            key.action(scan);
            return;
        }
    }
}

std::uint8_t readLocalKey()
{
    DoorSession& s = doorSession();
    std::uint8_t key = console::readKey();
    s.lastKeyLocal = true;
    if (key == escapeKey && s.chatActive) {
        s.sysopActed = true;
        s.chatActive = false;
        sysopChat(readDoorKey);
    } else if (key == extendedKeyPrefix && console::keyWaiting()) {
        runSysopKey(console::readKey());
    }
    return key;
}

void clearCallFlags(DoorSession& s)
{
    s.cursorUp = s.cursorDown = s.cursorLeft = s.cursorRight = false;
    s.cursorHome = s.cursorEnd = false;
    s.sysopActed = false;
}

} // namespace

void watchCarrier(serial::PortRecord* port)
{
    if (serial::carrierDetectNow(port))
        return;
    doorSession().dropFile.setFlag(DropFileFlag::carrierLost, true);
    endSessionAndExit(endCarrierLost);
}

std::uint8_t readDoorKey()
{
    DoorSession& s = doorSession();
    // Nobody could ever type in a local session on a PC without a keyboard: a door's wait
    // for a key would only spin until the inactivity limit.
    if (s.localMode() && !console::keyboardAttached())
        endSessionAndExit(endInactivity);
    clearCallFlags(s);
    std::uint8_t result = 0;
    if (!s.localMode()) {
        watchCarrier(s.sessionPort);
        result = readFromCaller(s.sessionPort);
    }
    // A local key read in the same call replaces the caller's character, which is lost.
    if (console::keyWaiting())
        result = readLocalKey();
    // Sysop keys and cursor keys give 0, so they do not keep an idle caller connected.
    if (result != 0)
        s.inactivityMark = takeMark();
    runTimeChecks();
    return result;
}

void adjustTimeLeft(std::int16_t seconds)
{
    addToAllowance(seconds);
    if (doorSession().statusBarOn())
        drawStatusBar(barTimeAndMemory);
}

} // namespace doorkit
