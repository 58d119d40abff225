// The caller's line that a BBS of today hands its door, read from what its drop file and
// the door's command line say, so that no wrapper has to translate it into a
// TALVERIN_COMn: an inherited socket, the caller on standard input and output (a pty the
// BBS made, a pipe or a socket), a connection back to where the BBS listens (TCP or a
// UNIX-domain socket), or a serial port.
//
// The drop file's comm type is often wrong (one BBS writes 0 beside a live socket,
// another 2 beside its pty on standard input), so the descriptors themselves decide. This
// is asked only where no TALVERIN_COMn gives the session's COM port a card:
//   1. --local: a local session, no caller's line;
//   2. --connect tcp:HOST:PORT or unix:PATH: that connection;
//   3. --socket N that is an open socket: fd:N;
//   4. a drop file that says local: a local session; one that says stdio: stdio;
//   5. the drop file's socket handle, where no --socket was given and it is an open
//      socket: fd:N;
//   6. standard input a terminal, pipe or socket: stdio;
//   7. else: a drop file that names a socket the door does not have is refused; one that
//      names a serial port leaves it without a card ("Failed to open port", as the BBS
//      records' COM port without a TALVERIN_COMn); one that cannot tell (DOOR32.SYS's
//      type 0) is a local session.
// Telnet is spoken on an inherited socket when the BBS that wrote the drop file hands
// its doors the raw telnet connection (its software name begins with "WWIV"), never on a
// terminal; TALVERIN_TELNET=yes|no decides instead where it is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/dropfile/drop_file.h"
#include "host/line/line_back_end.h"
#include "host/outcome.h"
#include "host/settings/settings.h"

namespace host {

inline constexpr int noHandle = unknownHandle;

// What the drop file says of the caller's line.
struct DropFileLine {
    DropFileComm comm = DropFileComm::unknown;
    int handle = noHandle; // the socket the BBS handed over; noHandle: none
    std::string handlePlace; // where the handle stands, for a failure line: "DOOR32.SYS line 2"
    std::string bbsSoftware; // the BBS's name and version, as the drop file gives it
    bool utf8 = false; // the caller's terminal takes UTF-8
};

// What the door's command line and settings ask for.
struct HandOverRequest {
    bool local = false; // --local
    std::optional<int> socket; // --socket N
    std::optional<LineSettings> connect; // --connect tcp:HOST:PORT | unix:PATH
    std::optional<bool> telnet; // TALVERIN_TELNET
};

struct HandedOverLine {
    bool local = true; // no caller: a local session
    // The line, where the hand-over gives one; none for a local session and for a
    // serial port, whose card TALVERIN_COMn describes.
    std::optional<LineSettings> line;
    // Which rule chose it, and why telnet is spoken on it or not, for --check to show.
    std::string because;
    std::string telnetBecause;
};

Outcome<HandedOverLine> chooseHandedOverLine(const DropFileLine& dropFile, const HandOverRequest& request);

// Whether the descriptor is an open socket now, as the rules above ask.
bool isOpenSocket(int descriptor);

// --connect's value: tcp:HOST:PORT or unix:PATH, as TALVERIN_COMn writes them, without
// options.
Outcome<LineSettings> readConnectTarget(std::string_view value);
// --socket's value: a descriptor number.
Outcome<int> readSocketNumber(std::string_view value);
// TALVERIN_TELNET: yes or no; unset or empty: the rule above.
Outcome<std::optional<bool>> readTelnetSetting(const Environment& environment);

// The rows and columns of the caller's terminal where the line is a terminal (a pty the
// BBS sized to the caller's screen), for a drop file that gives none.
struct CallerScreenSize {
    int rows = 0;
    int columns = 0;
};
std::optional<CallerScreenSize> handedOverTerminalSize(const HandedOverLine& handedOver);

} // namespace host
