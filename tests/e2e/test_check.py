"""`talverin --check [NODE]` as a sysop runs it before the BBS does: the built door on demo
trees, each broken in one way, the check naming what is wrong in a line of its own and
exiting 1 where no session would start; a sound tree checks clean, and the check changes
nothing in the tree."""

import fcntl
import os
import pty
import re
import socket
import subprocess
import unittest

from tests.harness.build import program, require_programs
from tests.harness.records import CONFIG_PORT_IRQ
from tests.harness.tree import RUN_TIMEOUT_SECONDS, DemoTree

# A remote tree's caller on any free port, so that no test waits on another's.
REMOTE_LINE = {"TALVERIN_COM1": "listen:0,telnet"}
CHECK_LINE = re.compile(r"^(ok|warning|failure) +(.+?): (.*)$")
SUMMARY = re.compile(r"^(\d+) failures?, (\d+) warnings?: ")


def write_settings(tree, lines):
    tree.settings_file.write_bytes(b"\r\n".join(lines) + b"\r\n")


def check(tree, args=("--check",), door=None, **environment):
    """The check's lines as (verdict, subject, text), and its exit code."""
    command = [str(program(door))] if door else tree.door_command([])
    done = tree.run_command(command + list(args), **environment)
    lines = done.stdout.splitlines()
    parsed = [CHECK_LINE.match(line) for line in lines[:-1]]
    unparsed = [line for line, match in zip(lines, parsed) if match is None]
    if unparsed or not lines or not SUMMARY.match(lines[-1]):
        raise AssertionError(f"not check lines: {unparsed or lines}")
    return [match.groups() for match in parsed], done.returncode


class TreeWithCommand(DemoTree):
    """A demo tree on which any command runs as the door does: in the door's directory, with
    the tree's environment."""

    def run_command(self, command, **environment):
        env = self.door_environment(**environment)
        return subprocess.run(command, cwd=self.door_directory, env=env, capture_output=True, text=True,
                              timeout=RUN_TIMEOUT_SECONDS)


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


def setUpModule():
    require_programs()
