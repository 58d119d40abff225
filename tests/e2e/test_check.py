"""`talverin --check [NODE]` as a sysop runs it before the BBS does: the built door on demo
trees, each broken in one way, the check naming what is wrong in a line of its own and
exiting 1 where no session would start; a sound tree checks clean, and the check changes
nothing in the tree."""

import fcntl
import os
import pty
import re
import select
import socket
import struct
import subprocess
import termios
import time
import unittest

from tests.e2e.bbs_drop_files import (MYSTIC_DORINFO, SYNCHRONET_DOOR32, WWIV_CHAIN, WWIV_DOOR_SYS, enigma_bbsdev,
                                      enigma_door32, lf, wwiv_door32)
from tests.harness.build import program, require_programs
from tests.harness.records import CONFIG_PORT_IRQ
from tests.harness.tree import RUN_TIMEOUT_SECONDS, DemoTree

# A remote tree's caller on any free port, so that no test waits on another's.
REMOTE_LINE = {"TALVERIN_COM1": "listen:0,telnet"}
CHECK_LINE = re.compile(r"^(ok|warning|failure) +(.+?): (.*)$")
SUMMARY = re.compile(r"^(\d+) failures?, (\d+) warnings?: ")


def write_settings(tree, lines):
    tree.settings_file.write_bytes(b"\r\n".join(lines) + b"\r\n")


def check(tree, args=("--check",), door=None, pass_fds=(), **environment):
    """The check's lines as (verdict, subject, text), and its exit code."""
    command = [str(program(door))] if door else tree.door_command([])
    done = tree.run_command(command + list(args), pass_fds=pass_fds, **environment)
    lines = done.stdout.splitlines()
    parsed = [CHECK_LINE.match(line) for line in lines[:-1]]
    unparsed = [line for line, match in zip(lines, parsed) if match is None]
    if unparsed or not lines or not SUMMARY.match(lines[-1]):
        raise AssertionError(f"not check lines: {unparsed or lines}")
    return [match.groups() for match in parsed], done.returncode


class TreeWithCommand(DemoTree):
    """A demo tree on which any command runs as the door does: in the door's directory, with
    the tree's environment."""

    def run_command(self, command, pass_fds=(), **environment):
        # Standard input is nobody's line, so that the hand-over rules choose as they do
        # for a BBS that hands over nothing.
        env = self.door_environment(**environment)
        return subprocess.run(command, cwd=self.door_directory, env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, pass_fds=pass_fds, timeout=RUN_TIMEOUT_SECONDS)


def tree_state(tree):
    """Every file of the tree with its size and time stamp, to show that the check wrote nothing."""
    state = {}
    for directory, _, files in os.walk(tree.root):
        for name in files:
            path = os.path.join(directory, name)
            status = os.stat(path)
            state[path] = (status.st_size, status.st_mtime_ns)
    return state


def free_port_in_use():
    """A loopback port that a listener of this test holds."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    return listener


class CheckTest(unittest.TestCase):
    def assertReports(self, lines, verdict, subject, text):
        found = [line for line in lines if line[0] == verdict and subject in line[1] and text in line[2]]
        self.assertTrue(found, f"no {verdict} line for {subject!r} with {text!r} in:\n"
                        + "\n".join(" ".join(line) for line in lines))

    def test_a_sound_tree_checks_clean_and_the_check_changes_nothing(self):
        for options in ([], ["--remote", "--capture"], ["--dos-paths"], ["--dos-paths", "--bbs", "synchronet"],
                        ["--bbs", "wwiv"]):
            with self.subTest(options):
                tree = TreeWithCommand(self, *options)
                before = tree_state(tree)
                lines, code = check(tree, ("--check", "1"), TALVERIN_SCREEN_DUMP=None, **REMOTE_LINE)
                self.assertEqual(code, 0, lines)
                self.assertEqual([line for line in lines if line[0] != "ok"], [])
                self.assertEqual(tree_state(tree), before)
                self.assertReports(lines, "ok", "CONFIG.1", "10000 bytes, readable and writable")
                self.assertReports(lines, "ok", "TALVERIN.INI line 1", "the list shows 12 nodes")
                if "--bbs" in options:
                    kind = options[options.index("--bbs") + 1]
                    self.assertReports(lines, "ok", "TALVERIN.INI line 1", f"{kind}'s node files")
                self.assertReports(lines, "ok", "TALVERIN.INI line 5", "@X1E: yellow on blue on both screens")
                if "--remote" in options:
                    self.assertReports(lines, "ok", "TALVERIN_COM1", "would wait for its caller on 127.0.0.1:any free port")
                    self.assertReports(lines, "ok", "ZQCAP1.CAP", "made when the session starts")

    def test_each_broken_tree_is_named_by_what_is_wrong(self):
        def truncate(path, size):
            with open(path, "r+b") as file:
                file.truncate(size)

        def irq_3(tree):
            config = bytearray(tree.config_file.read_bytes())
            config[CONFIG_PORT_IRQ] = 3
            tree.config_file.write_bytes(bytes(config))

        def open_attach_directory(tree):
            tree.attach_directory.mkdir()
            tree.attach_directory.chmod(0o755)

        # (what is broken, options of the tree, how, environment, the line, exit code)
        cases = [
            ("SYSTEM unset", [], None, {"SYSTEM": None}, ("failure", "SYSTEM", "not set"), 1),
            ("no CONFIG", [], lambda t: t.config_file.unlink(), {},
             ("failure", "CONFIG.1", "the node's configuration: missing"), 1),
            ("a short CONFIG", [], lambda t: truncate(t.config_file, 100), {},
             ("failure", "CONFIG.1", "shorter than its 10000-byte record"), 1),
            ("a read-only door file", [], lambda t: t.door_file.chmod(0o444), {},
             ("failure", "ZQDOOR.1", "read-only"), 1),
            ("no NODE.1", [], lambda t: t.node_file(1).unlink(), {},
             ("failure", "NODE.1", "the first node's status: missing"), 1),
            ("a short NODE.3", [], lambda t: truncate(t.node_file(3), 50), {},
             ("failure", "NODE.3", "run-time error 100"), 1),
            ("a cut node file of Mystic's", ["--bbs", "mystic"], lambda t: truncate(t.bbs / "NODES" / "chat3.dat", 40),
             {}, ("warning", "mystic", "chat3.dat: 40 bytes, short of a whole 117-byte record"), 0),
            ("no node source", [], None, {"TALVERIN_NODES": "pcboard:/srv/bbs"},
             ("failure", "TALVERIN_NODES", "pcboard:/srv/bbs: not a node source"), 1),
            ("no TALVERIN.INI", [], lambda t: t.settings_file.unlink(), {},
             ("failure", "TALVERIN.INI", "the lister's settings: missing"), 1),
            ("LF line ends", [], lambda t: t.settings_file.write_bytes(t.settings_file.read_bytes().replace(b"\r", b"")),
             {}, ("failure", "TALVERIN.INI line 1", "LF alone"), 1),
            ("a remote caller without a card", ["--remote"], None, {"TALVERIN_COM1": None},
             ("failure", "TALVERIN_COM1", "not set, and the configuration names COM1"), 1),
            ("an IRQ the card does not raise", ["--remote"], irq_3, REMOTE_LINE,
             ("warning", "TALVERIN_COM1", "IRQ 3 and the card raises IRQ 4"), 0),
            ("a UNIX socket that is a file", ["--remote"], None, {"TALVERIN_COM1": "unix:/dev/null"},
             ("failure", "TALVERIN_COM1", "/dev/null is not a socket"), 1),
            ("a UNIX socket not there yet", ["--remote"], None, {"TALVERIN_COM1": "unix:/nonexistent/door.sock"},
             ("warning", "TALVERIN_COM1", "which is not there now: the BBS must listen there"), 0),
            ("a COM9", [], None, {"TALVERIN_COM9": "loop"},
             ("warning", "TALVERIN_COM9", "did you mean TALVERIN_COM1 to TALVERIN_COM8?"), 0),
            ("TALVERIN_LOGS", [], None, {"TALVERIN_LOGS": "/tmp/door.log"},
             ("warning", "TALVERIN_LOGS", "did you mean TALVERIN_LOG?"), 0),
            ("a bad setting", [], None, {"TALVERIN_ROWS": "99"}, ("failure", "TALVERIN_ROWS", "99"), 1),
            ("a log in no directory", [], None, {"TALVERIN_LOG": "/nonexistent/talverin/door.log"},
             ("failure", "TALVERIN_LOG", "cannot be made"), 1),
            ("a drive that is no directory", ["--dos-paths"], None, {"TALVERIN_DRIVE_C": "/nonexistent"},
             ("failure", "TALVERIN_DRIVE_C", "no directory"), 1),
            ("an attach directory open to others", [], open_attach_directory, {},
             ("warning", "TALVERIN_ATTACH", "has mode 0755; only its owner may use it"), 0),
            ("a relative attach directory", [], None, {"TALVERIN_ATTACH": "attach"},
             ("failure", "TALVERIN_ATTACH", "not off and not an absolute directory path"), 1),
        ]
        for name, options, breaks, environment, expected, code in cases:
            with self.subTest(name):
                tree = TreeWithCommand(self, *options)
                if breaks:
                    breaks(tree)
                lines, exit_code = check(tree, **environment)
                self.assertReports(lines, *expected)
                self.assertEqual(exit_code, code, lines)

    def test_a_door_file_another_door_holds_is_named(self):
        """A door running on the node holds its door file locked until it is written back."""
        tree = TreeWithCommand(self)
        with open(tree.door_file, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            lines, code = check(tree)
        self.assertReports(lines, "failure", "ZQDOOR.1", "another door holds the door file now")
        self.assertEqual(code, 1)
        lines, code = check(tree)
        self.assertEqual(code, 0, lines)

    def test_a_port_another_program_holds_fails_the_line(self):
        tree = TreeWithCommand(self, "--remote")
        with free_port_in_use() as listener:
            port = listener.getsockname()[1]
            lines, code = check(tree, TALVERIN_COM1=f"listen:{port},telnet")
        self.assertReports(lines, "failure", "TALVERIN_COM1", f"cannot listen on 127.0.0.1:{port}")
        self.assertEqual(code, 1)

    def test_each_colour_line_says_what_the_caller_and_the_sysop_see(self):
        tree = TreeWithCommand(self)
        write_settings(tree, [b"NODES", b"@X1F", b"@X87@X0B", b"@X1e", b"@X1E"])
        lines, code = check(tree, TALVERIN_DRIVE_C=None)
        self.assertEqual(code, 1)  # NODES is no directory here
        self.assertReports(lines, "warning", "line 2 (the bracket colour)",
                           "@X1F: the sysop sees white on blue, the caller white on the terminal's own background")
        self.assertReports(lines, "warning", "line 3 (the label colour)", "holds 2 codes")
        self.assertReports(lines, "warning", "line 3 (the label colour)",
                           "@X87: the sysop sees light grey on black, the caller white")
        self.assertReports(lines, "warning", "line 4 (the value colour)", "the caller blue on blue")
        self.assertReports(lines, "ok", "line 5 (the number colour)", "@X1E: yellow on blue on both screens")

    def test_the_node_is_checked_as_start_up_reads_it(self):
        tree = TreeWithCommand(self, "--node", "3")
        for args, expected, code in ((("--check", "3"), ("ok", "node", "3"), 0),
                                     (("--check", "0"), ("failure", "node", "not a node number"), 1),
                                     (("--check", "1", "2"), ("failure", "command line", "one node number"), 1)):
            with self.subTest(args):
                lines, exit_code = check(tree, args)
                self.assertReports(lines, *expected)
                self.assertEqual(exit_code, code, lines)

    def test_the_sysops_terminal_is_checked_by_its_description(self):
        """The console on a terminal device (a pty here), under TERM values this machine
        describes, lacks, or cannot draw on."""
        tree = TreeWithCommand(self)
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, terminal)
        device = os.ttyname(terminal)
        cases = [("xterm-256color", "ok", "drawn on this terminal as xterm-256color", 0),
                 ("talverin-nowhere", "warning", "this machine has no description of that terminal", 0),
                 ("dumb", "failure", "TERM=dumb cannot place the cursor", 1)]
        for term, verdict, text, code in cases:
            with self.subTest(term):
                lines, exit_code = check(tree, TALVERIN_CONSOLE=device, TERM=term)
                self.assertReports(lines, verdict, f"TALVERIN_CONSOLE={device}", text)
                self.assertEqual(exit_code, code, lines)

    def test_the_news_door_checks_what_every_door_shares_and_nothing_of_the_lister(self):
        tree = TreeWithCommand(self)
        lines, code = check(tree, ("--check", "1"), door="talverin-news")
        self.assertEqual(code, 0, lines)
        self.assertReports(lines, "ok", "CONFIG.1", "the node's configuration")
        self.assertEqual([line for line in lines if "TALVERIN.INI" in line[1]], [])


class CheckFromDropFileTest(CheckTest):
    """--check with the options of a session from a drop file: the drop file stands for
    SYSTEM, CONFIG.<n> and the door file, so none of them is checked (SYSTEM is unset)."""

    def drop_file_tree(self, files):
        tree = TreeWithCommand(self)
        directory = tree.root / "NODE3"
        directory.mkdir()
        for name, data in files:
            (directory / name).write_bytes(data)
        return tree, directory

    def assertOnlyDropFileRows(self, lines):
        self.assertEqual([line for line in lines if line[1] == "SYSTEM" or "CONFIG." in line[1]
                          or "ZQDOOR." in line[1]], [])

    def test_each_drop_file_is_checked_by_what_the_session_would_get(self):
        door32 = ["0", "-1", "38400", "BBS", "7", "Real", "Alias", "50", "45", "1", "3"]
        with_node = list(door32)
        with_node[10] = "three"
        serial = ["1", "2"] + door32[2:]
        # (what, files in NODE3, arguments after --check ({d}: NODE3), environment, lines, exit code)
        cases = [
            ("Synchronet's DOOR32.SYS, found in the node directory", [SYNCHRONET_DOOR32, WWIV_CHAIN],
             ["--dropfile", "{d}"], {},
             [("ok", "{d}/DOOR32.SYS", "DOOR32.SYS, found in {d}, the first there in the order BBSDEV.DRP, DOOR32.SYS"),
              ("ok", "node", "3 (the drop file's node line)"),
              ("ok", "caller", '"Joe Caller" shown, "Joseph Caller" beside it'),
              ("ok", "time", "2700 seconds left (minutes)"),
              ("ok", "screen", "ANSI, 24 rows (the default) x 80 columns (the default)"),
              ("ok", "line", "a local session (the drop file does not say how the caller is reached, and standard "
               "input is no caller's line)")], 0),
            ("WWIV's DOOR.SYS, local", [WWIV_DOOR_SYS], ["--dropfile", "{d}/door.sys", "--local"], {},
             [("ok", "{d}/door.sys", "DOOR.SYS; its reader takes it"),
              ("ok", "time", "2700 seconds left (seconds)"),
              ("ok", "screen", "25 rows (the drop file) x 80 columns (the default)"),
              ("ok", "line", "a local session (--local)")], 0),
            ("DOOR32.SYS's serial COM2 without a card", [("DOOR32.SYS", lf(serial))], ["--dropfile", "{d}"], {},
             [("failure", "TALVERIN_COM2", "not set, and the drop file names COM2 for this remote caller")], 1),
            ("Mystic's DORINFO1.DEF and the node on the command line", [MYSTIC_DORINFO],
             ["--dropfile", "{d}", "--local", "3"], {},
             [("ok", "{d}/DORINFO1.DEF", "DORINFO"), ("ok", "node", "3 (NODE on the command line"),
              ("ok", "character set", "code page 437 (the format does not say)")], 0),
            ("WWIV's CHAIN.TXT", [WWIV_CHAIN], ["--dropfile", "{d}/chain.txt", "--local"], {},
             [("ok", "screen", "ANSI, 25 rows (the drop file) x 80 columns (the drop file)"),
              ("ok", "node", "1 (no node line in the format and no NODE on the command line: node 1)")], 0),
            ("BBSDEV.DRP in the environment", [enigma_bbsdev()], [], {"BBSDEV_DRP": "{d}/BBSDEV.DRP"},
             [("ok", "{d}/BBSDEV.DRP", "BBSDEV.DRP"), ("ok", "character set", "UTF-8 (the drop file)"),
              ("ok", "line", "a local session (the drop file says there is no caller on a line)")], 0),
            ("the character set setting over the drop file", [enigma_bbsdev()], ["--dropfile", "{d}"],
             {"TALVERIN_CHARSET": "cp437"}, [("ok", "character set", "code page 437 (TALVERIN_CHARSET)")], 0),
            ("a UTF-8 caller handed over on standard input and output", [enigma_bbsdev(comm="stdio")],
             ["--dropfile", "{d}"], {},
             [("ok", "line", "the caller on standard input and output"),
              ("ok", "line", "handed over: the drop file puts the caller on standard input and output"),
              ("ok", "character set", "UTF-8 (the drop file)")], 0),
            ("the setting over that caller's UTF-8", [enigma_bbsdev(comm="stdio")], ["--dropfile", "{d}"],
             {"TALVERIN_CHARSET": "cp437"}, [("ok", "character set", "code page 437 (TALVERIN_CHARSET)")], 0),
            ("ENiGMA's constant 546 minutes, clamped", [("door32.sys", enigma_door32(node=3))],
             ["--dropfile", "{d}", "--local"], {},
             [("warning", "time", "14400 seconds left (untrusted): line 9: 546 minutes, more than the door trusts")],
             0),
            ("a node that is not a number", [("DOOR32.SYS", lf(with_node))], ["--dropfile", "{d}"], {},
             [("failure", "--dropfile", '{d}/DOOR32.SYS line 11: the node "three" is not a number')], 1),
            ("a directory holding none", [], ["--dropfile", "{d}"], {},
             [("failure", "--dropfile", "{d}: no drop file in this directory (BBSDEV.DRP, DOOR32.SYS")], 1),
            ("a socket number that is not open", [SYNCHRONET_DOOR32], ["--dropfile", "{d}", "--socket", "9"], {},
             [("warning", "line", "--socket 9 is not an open socket, and standard input is no caller's line")], 0),
            ("a drop file's socket that is not open", [("DOOR32.SYS", wwiv_door32(handle=9, node=3))],
             ["--dropfile", "{d}"], {},
             [("warning", "{d}/DOOR32.SYS line 2", "the caller's socket 9 is not an open socket now"),
              ("ok", "line", "a local session")], 0),
            ("--socket without a drop file", [], ["--socket", "9"], {"SYSTEM": "/"},
             [("failure", "command line", "--socket takes the caller of a drop file's session")], 1),
        ]
        for name, files, args, environment, expected, code in cases:
            with self.subTest(name):
                tree, directory = self.drop_file_tree(files)
                before = tree_state(tree)
                given = {key: value.format(d=directory) for key, value in environment.items()}
                lines, exit_code = check(tree, ["--check"] + [arg.format(d=directory) for arg in args],
                                         **{"SYSTEM": None, **given})
                for verdict, subject, text in expected:
                    self.assertReports(lines, verdict, subject.format(d=directory), text.format(d=directory))
                self.assertEqual(exit_code, code, lines)
                self.assertOnlyDropFileRows(lines)
                if not any(line[1] == "command line" for line in lines):  # else the check stops there
                    self.assertReports(lines, "ok", "TALVERIN.INI line 1", "the list shows 12 nodes")
                self.assertEqual(tree_state(tree), before)

    def test_a_handed_over_socket_is_named_with_its_telnet_and_why(self):
        tree, directory = self.drop_file_tree([])
        ours, doors = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(doors.close)
        handle = doors.fileno()
        (directory / "door32.sys").write_bytes(wwiv_door32(handle=handle, node=3))
        cases = [({}, "telnet on (\"WWIV 5.9.0.3982\" hands its doors the raw telnet connection)"),
                 ({"TALVERIN_TELNET": "no"}, "telnet off (TALVERIN_TELNET=no)")]
        for environment, telnet in cases:
            with self.subTest(environment):
                lines, code = check(tree, ["--check", "--dropfile", str(directory)], pass_fds=(handle,),
                                    SYSTEM=None, **environment)
                self.assertEqual(code, 0, lines)
                self.assertReports(lines, "ok", "line", f"the caller on descriptor {handle}")
                self.assertReports(lines, "ok", "line", f"handed over: {directory}/door32.sys line 2: {handle} is an "
                                   f"open socket; {telnet}")
        with free_port_in_use() as listener:
            port = listener.getsockname()[1]
            lines, code = check(tree, ["--check", "--dropfile", str(directory), "--connect", f"tcp:127.0.0.1:{port}"],
                                SYSTEM=None)
        self.assertEqual(code, 0, lines)
        self.assertReports(lines, "ok", "line", f"would connect to 127.0.0.1:{port}")
        self.assertReports(lines, "ok", "line", "handed over: --connect; telnet off")

    def test_a_pty_the_bbs_sized_gives_the_rows_and_columns_the_format_lacks(self):
        """Synchronet's standard I/O: DOOR32.SYS gives no screen size, the pty on the door's
        standard input and output does."""
        tree, directory = self.drop_file_tree([SYNCHRONET_DOOR32])
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        command = tree.door_command([]) + ["--check", "--dropfile", str(directory)]
        door = subprocess.Popen(command, cwd=tree.door_directory, env=tree.door_environment(SYSTEM=None),
                                stdin=terminal, stdout=terminal, stderr=subprocess.DEVNULL)
        os.close(terminal)
        output = b""
        deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], deadline - time.monotonic())
            try:
                chunk = os.read(controller, 4096) if ready else b""
            except OSError:  # the pty's other side closed with the door's end
                chunk = b""
            if not chunk:
                break
            output += chunk
        self.assertEqual(door.wait(timeout=RUN_TIMEOUT_SECONDS), 0, output)
        text = output.decode("utf-8").replace("\r\n", "\n")
        self.assertIn("line: handed over: standard input is a terminal; telnet off", text)
        self.assertIn("screen: ANSI, 30 rows (the terminal the BBS handed over) x 100 columns (the terminal the BBS "
                      "handed over)", text)

    def test_a_password_line_is_never_printed(self):
        tree, directory = self.drop_file_tree([])
        lines = WWIV_DOOR_SYS[1].decode().split("\n")[:52]
        lines[13] = "SECRETPW"
        for refused in (False, True):
            with self.subTest(refused=refused):
                if refused:
                    lines[19] = "XX"
                (directory / "DOOR.SYS").write_bytes(lf(lines))
                report, code = check(tree, ["--check", "--dropfile", str(directory), "--local"], SYSTEM=None)
                self.assertEqual(code, 1 if refused else 0, report)
                if refused:
                    self.assertReports(report, "failure", "--dropfile", "DOOR.SYS line 20")
                self.assertNotIn("SECRETPW", repr(report))


def setUpModule():
    require_programs()
