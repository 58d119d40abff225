// The door session frame: start-up from the command line, the environment and the BBS's
// files, the fatal start-up screen, and the shut-down that hands the caller back.
#pragma once

#include <string_view>

#include "base/short_string.h"
#include "doorkit/door_session.h"
#include "pc/machine.h"

namespace doorkit {

// The small filled square (code page 437) that opens the kit's fatal messages.
inline constexpr char fatalMark = '\xFE';

// Installs the break handler, takes the session start tick and opens the session;
// returns only with a session open.
void initDoorKit();
void startDoorSession();
// Writes the door file back with the time left and releases the port; ends nothing. A
// caller found gone by then is the session's end (carrier lost) in the door file and in
// the end reason alike, unless a break request ended it.
void endDoorSession();
// The orderly end from inside a session (carrier loss, hang-up keys, time-out,
// inactivity): the reason noted, endDoorSession, then exit code 0.
[[noreturn]] void endSessionAndExit(SessionEnd reason);
// The answer to a break request (the BBS stopping the node): during start-up the program
// ends with nothing to hand back; in a session it ends the orderly way, as the hang-up
// key does, without waiting for the port to drain; while the door file is being written
// back it asks to be left to finish that first.
pc::BreakAnswer answerBreakRequest();
// Opens the caller's port for the session (closing it first when open), unless local.
void openCallerPort();
// Clears the window, shows the banner, a rule and the message; exit code 0. The BBS's log
// gets the failure as one line: `logText`, or else the message's lines joined.
[[noreturn]] void failStartUp(const base::ShortString& message, std::string_view logText = {});
// The 75-character line naming the door kit and its version.
base::ShortString kitBannerLine();
// The fatal screen without the end: the window cleared, the banner, a rule of 75 dashes
// and the message (one line per CR LF in it) on the local console; the BBS's log gets the
// failure alone, in one line: `logText`, or else the message's lines joined by a blank.
void showFatalScreen(const base::ShortString& message, std::string_view logText = {});

} // namespace doorkit
