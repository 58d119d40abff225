// The door session frame: start-up from the command line, the environment and the BBS's
// files, the fatal start-up screen, and the shut-down that hands the caller back.
#pragma once

#include "base/short_string.h"

namespace doorkit {

// The small filled square (code page 437) that opens the kit's fatal messages.
inline constexpr char fatalMark = '\xFE';

// Takes the session start tick and opens the session; returns only with a session open.
void initDoorKit();
void startDoorSession();
// Writes the door file back with the time left and releases the port; ends nothing.
void endDoorSession();
// The orderly end from inside a session (carrier loss, hang-up keys, time-out,
// inactivity): endDoorSession, then exit code 0.
[[noreturn]] void endSessionAndExit();
// Opens the caller's port for the session (closing it first when open), unless local.
void openCallerPort();
// Clears the window, shows the banner, a rule and the message; exit code 0.
[[noreturn]] void failStartUp(const base::ShortString& message);
// The 75-character line naming the door kit and its version.
base::ShortString kitBannerLine();
// The fatal screen without the end: the window cleared, the banner, a rule of 75 dashes
// and the message (one line per CR LF in it), on the local console and the BBS's log.
void showFatalScreen(const base::ShortString& message);

} // namespace doorkit
