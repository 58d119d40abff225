"""Drop files as today's Linux BBSes write them for a native door, each byte as its
writer lays it down (line ends, letter case, the units of the time left), and the place
each BBS puts them. Every writer names the public source it follows."""

CALLER_REAL_NAME = "Joseph Caller"
CALLER_ALIAS = "Joe Caller"
USER_NUMBER = 7
SECURITY_LEVEL = 50
MINUTES_LEFT = 45
NODE = 1


def _lines(lines, end):
    return "".join(line + end for line in lines).encode("cp437")


def synchronet_door32(comm_type, handle, node=NODE, minutes=MINUTES_LEFT):
    """DOOR32.SYS as Synchronet 3.22a writes it for a native program (src/sbbs3/xtrn_sec.cpp,
    sbbs_t::xtrndat): LF line ends (lfexpand does nothing for XTRN_NATIVE), type 0 and
    handle -1 (INVALID_SOCKET) for standard I/O, type 2 and the passthru socket for socket
    I/O, 38400 (dte_rate), VERSION_NOTICE with its two spaces, tleft/60 minutes, and the
    alias in upper case as the user record holds it."""
    return _lines([str(comm_type), str(handle), "38400", "Synchronet BBS for Linux  Version 3.22a", str(USER_NUMBER),
                   CALLER_REAL_NAME, CALLER_ALIAS.upper(), str(SECURITY_LEVEL), str(minutes), "1", str(node)],
                  "\n")


def wwiv_door32(handle, node=NODE, seconds_left=MINUTES_LEFT * 60 + 60):
    """door32.sys as WWIV 5.9 writes it on Linux (bbs/dropfile.cpp, create_drop_files;
    core/textfile.cpp): mode "wt", so LF; line 1 is 0 off Windows (GetDoor32CommType)
    even beside a live socket on line 2 (GetDoorHandle); the modem speed; "WWIV" and the
    release; the handle upper case as WWIV stores it; line 9 60 x the drop-file minutes,
    max(nsl/60 - 1, 0): seconds; line 11 the instance."""
    minutes = max(seconds_left // 60 - 1, 0)
    return _lines(["0", str(handle), "38400", "WWIV 5.9.0.3982", str(USER_NUMBER), CALLER_REAL_NAME,
                   CALLER_ALIAS.upper(), str(SECURITY_LEVEL), str(60 * minutes), "1", str(node)], "\n")


def mystic_door32(node=NODE):
    """door32.sys as Mystic 1.10 A38 writes it on Unix (mystic/bbs_doors.pas, Write_DOOR32(0)):
    a remote caller gives 2 and handle 0, its stdio, the pty that MIS made; LineTerm, so
    LF; 38400 (Session.Baud); minutes from TimeLeft; the handle as typed."""
    return _lines(["2", "0", "38400", "Mystic 1.10 A38", str(USER_NUMBER), CALLER_REAL_NAME, CALLER_ALIAS,
                   str(SECURITY_LEVEL), str(MINUTES_LEFT), "1", str(node)], "\n")


def enigma_door32(node=NODE, minutes=546):
    """door32.sys as ENiGMA½ writes it (core/dropfile.js, getDoor32Buffer, 2026-06 snapshot):
    CRLF throughout, always 2 and -1, 115200, the board's name on line 4, the constant 546
    on line 9 whatever the caller has left, 1 on line 10; the security level 30 of a user
    (core/user.js); encoded as CP437. The later writer of PR #829 (its description; the
    code was not read) puts the real minutes left there instead, capped at 546."""
    return _lines(["2", "-1", "115200", "Talverin Test BBS", str(USER_NUMBER), CALLER_REAL_NAME, CALLER_ALIAS, "30",
                   str(minutes), "1", str(node)], "\r\n")


def gap_door_sys(node=NODE, remote=True, end="\r\n"):
    """DOOR.SYS in the 52-line GAP form, as the documentation of Magicka and Talisman names
    it (magickabbs.com docs/configuration/ini_files/doors.ini.txt: the door reads
    node${NODE}/door.sys; no writer's source was read, so the lines follow the GAP layout
    that Synchronet's xtrn_sec.cpp comments number): COM1: when remote, the node on line
    4, the full name on line 10, the level on line 15, seconds and minutes left on lines
    18 and 19, GR for ANSI, 24 rows, the user number on line 26, the alias on line 36."""
    lines = [("COM1:" if remote else "COM0:"), "38400", "8", str(node), "38400", "Y", "Y", "Y", "Y",
             CALLER_REAL_NAME, "Springfield, IL", "555-555-5555", "555-555-5555", "X", str(SECURITY_LEVEL), "12",
             "01/02/26", str(MINUTES_LEFT * 60), str(MINUTES_LEFT), "GR", "24", "N", "", "0", "01/01/99",
             str(USER_NUMBER), "Z", "3", "7", "0", "0", "06/15/75", "/bbs/", "/bbs/", "Sam Sysop", CALLER_ALIAS,
             "00:00", "Y", "N", "Y", "7", "0", "01/01/26", "20:15", "21:30", "0", "0", "120", "345", "", "0", "9"]
    return _lines(lines, end)
