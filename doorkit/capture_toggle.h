// The capture file ZQCAP<node>.CAP, into which output is copied while capture is on, and
// the sysop's switch for it.
#pragma once

namespace doorkit {

// Binds the session's capture file to its name and opens it: for appending when it
// exists, otherwise created empty. A failure ends the program with a run-time error.
void openCaptureFile();
// Turns capture on (opening the file) or off (closing it); redraws the bar's flags.
void toggleCapture();

} // namespace doorkit
