// Display files: a screen the sysop drew, shown to the caller in the form his terminal
// reads (ANSI art or plain text) and alike on the sysop's screen.
#pragma once

#include "base/short_string.h"

namespace doorkit {

enum class DisplayFileResult { shown, missing };

// Shows baseName + ".ANS" to an ANSI caller and baseName + ".ASC" to a plain-text one;
// where the caller's form is missing the other is taken, a ".ANS" shown to a plain-text
// caller stripped of its escape sequences. baseName is a DOS path without the extension
// (C:\DOORS\WALL\WELCOME). The file's text goes through the colour codes as a door's own
// text does (@X codes, @CLS@, the pause character); an escape sequence of a ".ANS" goes to
// an ANSI caller as it is and is drawn on the sysop's screen by the local ANSI
// interpreter. The text is read to the file's end or its Ctrl-Z, however long its lines;
// a colour code is read within one line of at most 250 characters. After every
// callerRows - 1 rows of the caller's screen (a line wider than callerColumns takes more
// than one) the pause prompt waits before more is shown, never after the last line
// (answered at once in a local session without a keyboard). Neither file there: missing, and nothing is shown; any
// other failure to read ends the program with a run-time error naming the DOS error, as every file operation does.
DisplayFileResult showDisplayFile(const base::ShortString& baseName);

} // namespace doorkit
