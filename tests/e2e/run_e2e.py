#!/usr/bin/env python3
"""End-to-end tests: the built door, run as a sysop would run it, on demo BBS trees.

Each test makes a BBS tree with BUILD/make_demo_bbs in a temporary directory, changes a
byte or a file where the case needs it, runs BUILD/talverin in the tree's door directory
and checks what the sysop sees (the final screen, written by TALVERIN_SCREEN_DUMP, or a
tmux pane), what the log gets (stderr), the exit code, the capture file and the door file
handed back to the BBS.

The modules tests/e2e/caller_*.py add the tests in which a caller is on the door's line
(a socket, a pty or a serial device), with BUILD/vterm_caller as the caller's terminal.

Usage: python3 tests/e2e/run_e2e.py --build BUILD [-k NAME ...]
"""

import argparse
import importlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path("build")

SCREEN_COLUMNS = 80
SQUARE = "\u25a0"  # code page 437 byte 0xFE
FATAL_LINE_WIDTH = 75
DASHES = "-" * FATAL_LINE_WIDTH
DOOR_FILE_BYTES = 1453
SECONDS_ALLOWED = slice(368, 372)
ALERT_FLAG_OFFSET = 760
DEFAULT_HEAP_BYTES = 524288
RUN_TIMEOUT_SECONDS = 60
OLD_MTIME = 946684800  # 2000-01-01: a door file still this old was not written back

# What the demo's twelve nodes show, name and activity as on the screen; node n shows entry
# (n - 1) mod 12.
DEMO_NODES = [
    ("John Doe", "Waiting for Call"),
    ("Mary Smith", "Reading Messages"),
    ("Bob Jones", "Upload: TALVERIN_DEMO_ARCHIVE_"),
    ("New Caller", "Newuser: Sam Wells"),
    ("Alice Walker", "Download: NODES.ARJ"),
    ("Carl Rivers", "Msg to: All"),
    ("Dana Brook", "Chatting with Sysop"),
    ("", "Node Inactive"),
    ("Maximilian Fair", "Scanning New Files"),
    ("Gus Porter", "Normal BBS Use/IDLE"),
    ("Hank Miller", "Node Inactive"),
    ("Zoë Ångström", "Viewing Bulletins"),  # code page 437 89h, 8Fh, 94h
]

# The demo's TALVERIN.INI colours.
SETTINGS_COLOURS = {"bracket": "@X09", "label": "@X0B", "value": "@X0E", "number": "@X1F"}
TITLE_COLOUR = "@X0F"
BAR_ATTRIBUTE = 0x1F  # white on blue
ALERT_NAME_ATTRIBUTE = 0x80 | 0x10 | 0x0E  # blinking yellow on blue

ESC = b"\x1b"
BACKGROUND_SEQUENCES = {
    "0": b"[0m", "1": b"[0;34;44m", "2": b"[0;34;42m", "3": b"[0;34;46m",
    "4": b"[0;34;41m", "5": b"[0;34;45m", "6": b"[0;34;43m", "7": b"[0;34;47m",
}
FOREGROUND_SEQUENCES = {
    "0": b"[30m", "1": b"[34m", "2": b"[32m", "3": b"[36m", "4": b"[31m", "5": b"[35m",
    "6": b"[33m", "7": b"[37m", "8": b"[1;30m", "9": b"[1;34m", "A": b"[1;32m",
    "B": b"[1;36m", "C": b"[1;31m", "D": b"[1;35m", "E": b"[1;33m", "F": b"[0;1m",
}


class ColourCodes:
    """What a run of @X colour codes does: the bytes an ANSI caller gets, and the local
    attribute of the characters after each code. The background goes out only when it
    differs from the last one sent; a bright foreground A to F forgets that one."""

    def __init__(self):
        self.sent_background = None
        self.attribute = 0x07

    def apply(self, code):
        background, foreground = code[2], code[3]
        sent = b""
        if background != self.sent_background and background in BACKGROUND_SEQUENCES:
            self.sent_background = background
            sent += ESC + BACKGROUND_SEQUENCES[background]
            self.attribute = (self.attribute & 0x8F) | int(background) << 4
        if foreground in FOREGROUND_SEQUENCES:
            self.attribute = (self.attribute & 0x70) | int(foreground, 16)
            if foreground in "ABCDEF":
                self.sent_background = " "
            sent += ESC + FOREGROUND_SEQUENCES[foreground]
        return sent


def demo_node(number):
    return DEMO_NODES[(number - 1) % len(DEMO_NODES)]


def node_line_pieces(number):
    """The node line as (colour, text) pieces, in the order the line is composed."""
    name, activity = demo_node(number)
    return [
        ("label", " Node "), ("bracket", "["), ("number", f"{number:02d}"), ("bracket", "] - "),
        ("label", "Name "), ("bracket", "["), ("value", name.ljust(15)), ("bracket", "] - "),
        ("label", "Status "), ("bracket", "["), ("value", activity.ljust(30)), ("bracket", "]"),
    ]


def node_line_text(number):
    return "".join(text for _, text in node_line_pieces(number))


def listing_output(nodes, ansi):
    """For the lines after the title: the bytes the caller gets, and each node line's
    local attributes, one per character."""
    codes = ColourCodes()
    title_bytes = codes.apply(TITLE_COLOUR) if ansi else b""
    sent = b"\r\n"  # the empty line after the title
    attributes = []
    for number in range(1, nodes + 1):
        line_attributes = []
        for colour, text in node_line_pieces(number):
            if ansi:
                sent += codes.apply(SETTINGS_COLOURS[colour])
            sent += text.encode("cp437")
            line_attributes += [codes.attribute] * len(text)
        sent += b"\r\n"
        attributes.append(bytes(line_attributes))
    return title_bytes, sent, attributes


class Screen:
    """A screen dump: rows of text, rows of attribute bytes, the cursor (column, row)."""

    def __init__(self, dump):
        lines = dump.split("\n")
        rows = lines.index("")
        self.rows = lines[:rows]
        self.attributes = [bytes.fromhex(line) for line in lines[rows + 1 : 2 * rows + 1]]
        cursor = re.fullmatch(r"cursor (\d+) (\d+)", lines[2 * rows + 1])
        if cursor is None or any(len(row) != SCREEN_COLUMNS for row in self.rows):
            raise AssertionError("not a screen dump:\n" + dump)
        if any(len(row) != SCREEN_COLUMNS for row in self.attributes):
            raise AssertionError("attribute rows are not 80 bytes:\n" + dump)
        self.cursor = (int(cursor.group(1)), int(cursor.group(2)))

    def row(self, number):
        return self.rows[number - 1]

    def attributes_of(self, number):
        return self.attributes[number - 1]

    def text(self):
        return "\n".join(row.rstrip() for row in self.rows)


class DoorRun:
    def __init__(self, returncode, stderr, screen):
        self.returncode = returncode
        self.stderr = stderr
        self._screen = screen

    @property
    def screen(self):
        if self._screen is None:
            raise AssertionError(f"the door wrote no screen dump (exit code {self.returncode}): {self.stderr}")
        return self._screen

    def log_lines(self):
        return self.stderr.splitlines()


class DemoTree:
    """A BBS tree written by make_demo_bbs, removed when the test ends."""

    def __init__(self, test, *options):
        self.root = Path(tempfile.mkdtemp(prefix="talverin-e2e-"))
        test.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        made = subprocess.run([str(BUILD / "make_demo_bbs"), str(self.root), *options],
                              capture_output=True, text=True, check=True)
        self.environment = dict(line.split("=", 1) for line in made.stdout.splitlines()
                                if re.match(r"[A-Z_]+=", line))
        self.node = int(options[options.index("--node") + 1]) if "--node" in options else 1
        self.bbs = self.root / "BBS"
        self.door_directory = self.root / "DOOR"

    @property
    def door_file(self):
        return self.bbs / "DOORS" / f"ZQDOOR.{self.node}"

    @property
    def config_file(self):
        return self.bbs / f"CONFIG.{self.node}"

    @property
    def capture_file(self):
        return self.bbs / "CAPTURE" / f"ZQCAP{self.node}.CAP"

    @property
    def settings_file(self):
        return self.door_directory / "TALVERIN.INI"

    def node_file(self, number):
        return self.bbs / "NODES" / f"NODE.{number}"

    def poke(self, path, offset, value):
        data = bytearray(path.read_bytes())
        data[offset] = value
        path.write_bytes(bytes(data))

    def age_door_file(self):
        """Dates the door file back, so that a write-back shows in its time stamp."""
        os.utime(self.door_file, (OLD_MTIME, OLD_MTIME))

    def door_file_written(self):
        return self.door_file.stat().st_mtime != OLD_MTIME

    @property
    def screen_dump(self):
        return self.root / "screen.txt"

    def door_environment(self, **environment):
        """The door's environment: the tree's settings, headless, the screen dumped to
        screen_dump (removed first); an environment value of None removes that variable."""
        if self.screen_dump.exists():
            self.screen_dump.unlink()
        env = {name: value for name, value in os.environ.items()
               if name == "PATH" or name.endswith("SAN_OPTIONS")}
        env.update(self.environment)
        env.update(TALVERIN_CONSOLE="none", TALVERIN_SCREEN_DUMP=str(self.screen_dump))
        env.update(environment)
        return {name: value for name, value in env.items() if value is not None}

    def dumped_screen(self):
        dump = self.screen_dump
        return Screen(dump.read_text(encoding="utf-8")) if dump.exists() else None

    def run(self, args=None, **environment):
        """Runs the door headless with the command-line arguments args (by default the
        node number); an environment value of None removes that variable."""
        env = self.door_environment(**environment)
        command = [str(BUILD / "talverin"), *(args if args is not None else [str(self.node)])]
        done = subprocess.run(command, cwd=self.door_directory, env=env, capture_output=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        return DoorRun(done.returncode, done.stderr.decode("utf-8", "replace"), self.dumped_screen())


class DoorTestCase(unittest.TestCase):
    maxDiff = None

    def assert_listing(self, screen, first_row, nodes=len(DEMO_NODES), ansi=True):
        """The title, an empty line and one line per node from first_row on, each in the
        settings file's colours (in ASCII mode the colour codes do nothing)."""
        _, _, attributes = listing_output(nodes, ansi)
        self.assertTrue(screen.row(first_row).startswith("Talverin 1.0"), screen.text())
        self.assertEqual(screen.row(first_row + 1).strip(), "", screen.text())
        for number in range(1, nodes + 1):
            row = first_row + 1 + number
            line = node_line_text(number)
            self.assertEqual(screen.row(row), line.ljust(SCREEN_COLUMNS), f"node {number}")
            self.assertEqual(screen.attributes_of(row)[: len(line)].hex(), attributes[number - 1].hex(),
                             f"attributes of node {number}")

    def assert_fatal_screen(self, run, first_row, message_lines):
        """The banner, 75 dashes and the message on the screen from first_row on, and the
        same lines in the log."""
        rows = [run.screen.row(first_row + i).rstrip() for i in range(2 + len(message_lines))]
        banner = rows[0]
        self.assertTrue(banner.strip(), run.screen.text())
        self.assertLessEqual(len(banner), FATAL_LINE_WIDTH)
        self.assertEqual(rows[1:], [DASHES, *message_lines], run.screen.text())
        self.assertEqual([line.rstrip() for line in run.log_lines()], rows)
        return banner

    def assert_door_file_as_read(self, original, written, seconds_spent):
        """Every byte back as read except secondsAllowed, which holds the seconds left."""
        self.assertEqual(len(written), DOOR_FILE_BYTES)
        self.assertEqual(written[: SECONDS_ALLOWED.start], original[: SECONDS_ALLOWED.start])
        self.assertEqual(written[SECONDS_ALLOWED.stop :], original[SECONDS_ALLOWED.stop : DOOR_FILE_BYTES])
        allowed = int.from_bytes(original[SECONDS_ALLOWED], "little", signed=True)
        left = int.from_bytes(written[SECONDS_ALLOWED], "little", signed=True)
        self.assertTrue(allowed - seconds_spent - 2 <= left <= allowed, f"{left} of {allowed}")


class ListingTest(DoorTestCase):
    def test_lists_every_node_in_the_settings_colours(self):
        cases = [
            ("host paths, status bar", (), 3),
            ("DOS paths through TALVERIN_DRIVE_C", ("--dos-paths",), 3),
            ("no status bar", ("--no-status-bar",), 1),
        ]
        for name, options, first_row in cases:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, "")
                self.assert_listing(run.screen, first_row)
                self.assertEqual(run.screen.cursor, (1, first_row + 2 + len(DEMO_NODES)))
                # Two lines spelt out, to pin the layout itself.
                self.assertEqual(run.screen.row(first_row + 2).rstrip(),
                                 " Node [01] - Name [John Doe       ] - Status [Waiting for Call              ]")
                self.assertEqual(run.screen.row(first_row + 10).rstrip(),
                                 " Node [09] - Name [Maximilian Fair] - Status [Scanning New Files            ]")

    def test_long_list_scrolls_under_the_status_bar(self):
        tree = DemoTree(self, "--nodes", "120")
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.screen.row(1).startswith("Martha Quinlan"), run.screen.text())
        shown = [run.screen.row(row).rstrip() for row in range(3, 25)]
        self.assertEqual(shown, [node_line_text(number) for number in range(99, 121)])
        self.assertEqual(run.screen.row(24).rstrip(),
                         " Node [120] - Name [Zoë Ångström   ] - Status [Viewing Bulletins             ]")
        self.assertEqual(run.screen.row(25).strip(), "")
        self.assertEqual(run.screen.cursor, (1, 25))

    def test_files_found_whatever_the_letter_case_on_disk(self):
        tree = DemoTree(self, "--dos-paths")
        for directory, subdirectories, files in os.walk(tree.root, topdown=False):
            for name in files + subdirectories:
                Path(directory, name).rename(Path(directory, name.lower()))
        door_files = tree.root / "bbs" / "doors"
        os.utime(door_files / "zqdoor.1", (OLD_MTIME, OLD_MTIME))
        tree.door_directory = tree.root / "door"
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_listing(run.screen, 3)
        self.assertEqual(os.listdir(door_files), ["zqdoor.1"])
        self.assertNotEqual((door_files / "zqdoor.1").stat().st_mtime, OLD_MTIME)


class StatusBarTest(DoorTestCase):
    def test_bar_shows_the_caller_in_the_bar_colours(self):
        cases = [
            # name, make_demo_bbs options, alert flag, flag letters, minutes left
            ("ANSI caller", (), 0, "Ascqf-", "60"),
            ("capture on, two minutes", ("--capture", "--seconds", "119"), 0, "AscQf-", "1"),
            ("ASCII caller with the alert on", ("--ascii",), 1, "ascqf-", "60"),
        ]
        for name, options, alert, flags, minutes in cases:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                tree.poke(tree.door_file, ALERT_FLAG_OFFSET, alert)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                first, second = run.screen.row(1), run.screen.row(2)
                self.assertEqual(first[:75], "Martha Quinlan".ljust(28) + " SecLvl:[100] " +
                                 f"Left: {minutes}".ljust(17) + f" Flags:[{flags}] ")
                self.assertRegex(first[75:], r"^ *[1-9][0-9]{0,2}kb$")
                self.assertLessEqual(int(first[75:].strip()[:-2]), DEFAULT_HEAP_BYTES // 1000)
                self.assertEqual(second, "Springfield, demo caller".ljust(28) + " CnfAxs:[GEN] " +
                                 "UL:1235(12)".ljust(19) + "DL:5678(34)".ljust(19))
                name_attribute = ALERT_NAME_ATTRIBUTE if alert else BAR_ATTRIBUTE
                expected = bytes([name_attribute] * 28 + [BAR_ATTRIBUTE] * 52 + [BAR_ATTRIBUTE] * 80)
                self.assertEqual((run.screen.attributes_of(1) + run.screen.attributes_of(2)).hex(), expected.hex())
                self.assert_listing(run.screen, 3, ansi="--ascii" not in options)


class StartUpFailureTest(DoorTestCase):
    def test_each_failure_shows_the_banner_and_ends_with_exit_code_0(self):
        system_lines = [f"{SQUARE} You Must have enviroment SYSTEM set to point to your bbs path!",
                        f"{SQUARE} Example: SET SYSTEM=C:\\BBS\\"]
        cases = [
            # name, arguments, environment, file to remove, message lines
            ("no argument", [], {}, None, ["Usage  : DOORNAME <Node Number>"]),
            ("node 0", ["0"], {}, None, [f"{SQUARE} Invalid Node Number!"]),
            ("node 256", ["256"], {}, None, [f"{SQUARE} Invalid Node Number!"]),
            ("node 12x", ["12x"], {}, None, [f"{SQUARE} Invalid Node Number!"]),
            ("SYSTEM unset", ["1"], {"SYSTEM": None}, None, system_lines),
            ("SYSTEM empty", ["1"], {"SYSTEM": ""}, None, system_lines),
            ("CONFIG missing", ["3"], {"SYSTEM": "c:\\bbs"}, None,
             [f"{SQUARE} File Not Found: C:\\BBS\\\\CONFIG.3"]),
            ("ZQDOOR missing", ["1"], {}, "door_file", [f"{SQUARE} File Not Found: C:\\BBS\\DOORS\\ZQDOOR.1"]),
        ]
        banners = set()
        for name, args, environment, removed, message in cases:
            with self.subTest(name):
                tree = DemoTree(self, "--dos-paths")
                if removed:
                    getattr(tree, removed).unlink()
                else:
                    tree.age_door_file()
                run = tree.run(args, **environment)
                self.assertEqual(run.returncode, 0, run.stderr)
                banners.add(self.assert_fatal_screen(run, 1, message))
                if not removed:
                    self.assertFalse(tree.door_file_written())
        self.assertEqual(len(banners), 1, banners)


class MissingFileTest(DoorTestCase):
    def test_missing_file_screen_then_door_file_handed_back(self):
        cases = [("TALVERIN.INI", "settings_file"), ("NODE.1", None)]
        for name, removed in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                path = getattr(tree, removed) if removed else tree.node_file(1)
                path.unlink()
                shown = name if removed else tree.environment["SYSTEM"] + "/NODES\\NODE.1"
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                started = time.monotonic()
                run = tree.run()
                spent = time.monotonic() - started
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.screen.row(1).startswith("Martha Quinlan"), run.screen.text())
                self.assert_fatal_screen(run, 3, [f"{SQUARE} File Not Found: {shown}"])
                self.assertTrue(tree.door_file_written())
                self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)


class FileErrorTest(DoorTestCase):
    def test_file_error_ends_with_its_run_time_error_code(self):
        def read_only(path):
            path.chmod(0o444)

        def cut_to(size):
            return lambda path: os.truncate(path, size)

        cases = [
            # name, file, change, exit code, node lines listed before the error
            ("read-only NODE.2", lambda tree: tree.node_file(2), read_only, 5, 1),
            ("short NODE.2", lambda tree: tree.node_file(2), cut_to(50), 100, 1),
            ("short CONFIG", lambda tree: tree.config_file, cut_to(5000), 100, 0),
        ]
        for name, file_of, change, code, listed in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                change(file_of(tree))
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                run = tree.run()
                self.assertEqual(run.returncode, code, run.stderr)
                report = [line for line in run.log_lines() if line.startswith(f"Run-time error {code}")]
                self.assertEqual(len(report), 1, run.stderr)
                self.assertIn(report[0], run.screen.text())
                if listed:
                    self.assertIn(node_line_text(1), run.screen.text())
                self.assertNotIn(node_line_text(2), run.screen.text())
                self.assertFalse(tree.door_file_written())
                self.assertEqual(tree.door_file.read_bytes(), original)


class CaptureTest(DoorTestCase):
    def test_capture_file_holds_what_the_caller_gets(self):
        cases = [
            ("ANSI, new file", (), b""),
            ("ASCII, new file", ("--ascii",), b""),
            ("ANSI, appended", (), b"An earlier session\r\n"),
        ]
        for name, options, earlier in cases:
            with self.subTest(name):
                tree = DemoTree(self, "--capture", *options)
                if earlier:
                    tree.capture_file.write_bytes(earlier)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                title_codes, after_title, _ = listing_output(len(DEMO_NODES), ansi="--ascii" not in options)
                captured = tree.capture_file.read_bytes()
                self.assertTrue(captured.startswith(earlier + title_codes + b"Talverin 1.0"), captured[:80])
                title, line_end, rest = captured[len(earlier) + len(title_codes):].partition(b"\r\n")
                self.assertEqual(line_end, b"\r\n")
                self.assertNotIn(ESC, title)
                self.assertEqual(rest, after_title)


class DoorFileTest(DoorTestCase):
    def test_door_file_comes_back_as_read_with_the_time_left(self):
        for extra_bytes in (0, 2000 - DOOR_FILE_BYTES):
            with self.subTest(f"{DOOR_FILE_BYTES + extra_bytes} bytes"):
                tree = DemoTree(self, "--seconds", "1800")
                with tree.door_file.open("ab") as door_file:
                    door_file.write(b"\xa5" * extra_bytes)
                original = tree.door_file.read_bytes()
                started = time.monotonic()
                run = tree.run()
                spent = time.monotonic() - started
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)

    def test_remote_session_without_a_serial_card_ends_at_the_port(self):
        tree = DemoTree(self, "--remote")
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        line = f"{SQUARE} Failed to open port: 8906"
        self.assertEqual(run.log_lines(), [line])
        self.assertIn(line, run.screen.text())
        self.assertFalse(tree.door_file_written())
        self.assertEqual(tree.door_file.read_bytes(), original)


SGR_SEQUENCE = re.compile(r"(\x1b\[[0-9;]*m)")
ANSI_TO_PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]


def pane_cells(pane):
    """A tmux pane captured with -p -e as rows of (character, foreground, background) in
    PC colours: bold or a bright code makes a bright foreground, the terminal's default
    colours count as light grey on black."""
    foreground, background, bold = 7, 0, False
    rows = []
    for line in pane.split("\n"):
        cells = []
        for token in SGR_SEQUENCE.split(line):
            if not SGR_SEQUENCE.fullmatch(token):
                shown = foreground + 8 if bold and foreground < 8 else foreground
                cells += [(character, shown, background) for character in token]
                continue
            codes = [int(code) if code else 0 for code in token[2:-1].split(";")]
            while codes:
                code = codes.pop(0)
                if code == 0:
                    foreground, background, bold = 7, 0, False
                elif code in (1, 22):
                    bold = code == 1
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    foreground = ANSI_TO_PC_COLOUR[code % 10] + (8 if code >= 90 else 0)
                elif 40 <= code <= 47:
                    background = ANSI_TO_PC_COLOUR[code % 10]
                elif code in (38, 48) and codes[:1] == [5]:
                    colour = codes[1]
                    colour = ANSI_TO_PC_COLOUR[colour % 8] + (8 if colour >= 8 else 0)
                    if code == 38:
                        foreground = colour
                    else:
                        background = colour & 7
                    codes = codes[2:]
                elif code == 39:
                    foreground = 7
                elif code == 49:
                    background = 0
        rows.append(cells)
    return rows


class SysopTerminalTest(DoorTestCase):
    """The sysop's console on a real terminal, played by tmux, looked at after the door
    has ended."""

    def run_in_tmux(self, tree):
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (tools/install-deps.sh installs it)")
        tmux = ["tmux", "-L", f"talverin-e2e-{os.getpid()}", "-f", "/dev/null"]
        exit_code = tree.root / "exit-code"
        settings = {**tree.environment, "TALVERIN_CONSOLE": "tty", "LANG": "C.UTF-8"}
        script = (f"cd {shlex.quote(str(tree.door_directory))} && "
                  + " ".join(f"{name}={shlex.quote(value)}" for name, value in settings.items())
                  + f" {shlex.quote(str(BUILD / 'talverin'))} {tree.node}; "
                  + f"echo $? > {shlex.quote(str(exit_code))}.new; mv {shlex.quote(str(exit_code))}.new "
                  + f"{shlex.quote(str(exit_code))}; sleep {RUN_TIMEOUT_SECONDS}")
        subprocess.run(tmux + ["new-session", "-d", "-s", "door", "-x", "80", "-y", "25", script], check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
        while not exit_code.exists():
            if time.monotonic() > deadline:
                self.fail("the door did not end in tmux")
            time.sleep(0.05)
        # From the start of the history: the door's top row may have scrolled into it
        # when the final screen was written out after the door's own.
        pane = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-S", "-", "-t", "door"], capture_output=True,
                              text=True, check=True).stdout
        return int(exit_code.read_text()), pane_cells(pane)

    @staticmethod
    def row_text(cells):
        return "".join(character for character, _, _ in cells).rstrip()

    def test_listing_stays_on_the_terminal_in_its_colours(self):
        tree = DemoTree(self)
        code, rows = self.run_in_tmux(tree)
        self.assertEqual(code, 0)
        texts = [self.row_text(row) for row in rows]
        top = [row for row, text in enumerate(texts) if text.startswith("Martha Quinlan")]
        self.assertTrue(top, "\n".join(texts))
        rows, texts = rows[top[-1] :], texts[top[-1] :]
        self.assertEqual([(fg, bg) for _, fg, bg in rows[0][:28]], [(15, 1)] * 28)
        self.assertTrue(texts[2].startswith("Talverin 1.0"), "\n".join(texts))
        _, _, attributes = listing_output(len(DEMO_NODES), ansi=True)
        for number in range(1, len(DEMO_NODES) + 1):
            line = node_line_text(number)
            self.assertEqual(texts[3 + number], line)
            shown = [(fg, bg) for _, fg, bg in rows[3 + number][: len(line)]]
            self.assertEqual(shown, [(a & 0x0F, a >> 4 & 7) for a in attributes[number - 1]], f"node {number}")

    def test_square_of_a_fatal_message_on_the_terminal(self):
        tree = DemoTree(self)
        tree.settings_file.unlink()
        code, rows = self.run_in_tmux(tree)
        self.assertEqual(code, 0)
        texts = [self.row_text(row) for row in rows]
        message = f"{SQUARE} File Not Found: TALVERIN.INI"
        self.assertIn(message, texts)
        self.assertEqual(texts[texts.index(message) - 1], DASHES)


def setUpModule():
    for program in ("talverin", "make_demo_bbs"):
        if not (BUILD / program).is_file():
            raise AssertionError(f"{BUILD / program} is not built")


def caller_modules():
    """The modules of tests/e2e/caller_*.py, in which a real caller is on the door's line.
    They import this module by its name, so it is registered under that name first, and
    they share its BUILD."""
    sys.modules.setdefault("run_e2e", sys.modules[__name__])
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    return [importlib.import_module(path.stem)
            for path in sorted(Path(__file__).resolve().parent.glob("caller_*.py"))]


def main():
    global BUILD
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("-k", dest="patterns", action="append",
                        help="only the tests whose name holds this text (may be repeated)")
    arguments = parser.parse_args()
    BUILD = Path(arguments.build).resolve()
    loader = unittest.TestLoader()
    if arguments.patterns:
        loader.testNamePatterns = [f"*{pattern}*" for pattern in arguments.patterns]
    suite = loader.loadTestsFromModule(sys.modules[__name__])
    for module in caller_modules():
        suite.addTests(loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    failed = {getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors}
    failed |= {test.id() for test in result.unexpectedSuccesses}
    passed = result.testsRun - len(failed) - len(result.skipped)
    print(f"{max(passed, 0)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
