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


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def lf(lines):
    return "".join(line + "\n" for line in lines).encode("cp437")


# Synchronet's DOOR32.SYS for a Standard I/O program (src/sbbs3/xtrn_sec.cpp,
# sbbs_t::xtrndat): LF, type 0 and handle -1, the version line with its two spaces,
# line 9 tleft/60.
SYNCHRONET_DOOR32 = ("DOOR32.SYS", lf([
    "0", "-1", "38400", "Synchronet BBS for Linux  Version 3.22a", "7", "Joseph Caller", "Joe Caller", "50",
    "45", "1", "3"]))

# WWIV's door.sys (bbs/dropfile.cpp): 52 lines, LF, COM1 without the colon, line 14 X,
# line 18 60 x minutes, a birth year since 1900.
WWIV_DOOR_SYS = ("door.sys", lf([
    "COM1", "38400", "8", "3", "38400", "Y", "N", "Y", "Y", "Joe Caller", "Springfield, IL", "555-1212",
    "Joseph Caller", "X", "30", "12", "01/02/26", "2700", "45", "GR", "25", "N", "", "0", "12/31/99", "7", "Z",
    "3", "7", "0", "0", "01/02/101", "/home/wwiv/", "/home/wwiv/data/", "Sam Sysop", "JOE CALLER", "20:15", "Y",
    "N", "Y", "7", "0", "01/01/26", "20:15", "21:30", "0", "0", "120", "345", "", "0", "9"]))

# Mystic's DORINFO1.DEF (mystic/bbs_doors.pas, Write_DORINFO): 13 lines from the alias, LF.
MYSTIC_DORINFO = ("DORINFO1.DEF", lf([
    "Mystic Test", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "Joe", "Caller", "Springfield", "1", "50",
    "45", "-1"]))

# WWIV's chain.txt (bbs/dropfile.cpp, create_chain_file): 37 lines, LF but line 20 CRLF,
# the seconds as "    2700.00".
WWIV_CHAIN = ("chain.txt", ("\n".join([
    "7", "Joe Caller", "Joseph Caller", "", "50", "M", "      0.00", "01/02/26", "80", "25", "30", "0", "0", "1",
    "1", "    2700.00", "/home/wwiv/gfiles", "/home/wwiv/data", "inst-003.log", "38400\r", "1", "Test BBS",
    "Sam Sysop", "72930", "270", "120", "3", "345", "7", "8N1", "38400", "0", "N", "N", "N", "0", "0"]) + "\n"
).encode("cp437"))


def enigma_bbsdev(rows=25, alias="Joe Caller", comm="local", charset="UTF-8"):
    """ENiGMA's BBSDEV.DRP (core/dropfile.js, getBbsDevBuffer, PR #796): 19 lines of
    UTF-8, CRLF, a local door unless told otherwise, no forced logoff."""
    return ("BBSDEV.DRP", "".join(line + "\r\n" for line in [
        "1.0", comm, "", alias, "42", "80", str(rows), "Y", "N", "", "", charset, "en-US",
        "ENiGMA\u00bd BBS 0.3.0", "Test BBS", "Sam", "30", "3", "N"]).encode("utf-8"))
