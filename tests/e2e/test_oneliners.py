"""The one-liners door, talverin-oneliners: the wall's latest lines shown in a local session
and to a caller on a socket, a line added with the editing keys and shown again, the sysop's
chat during the input, the caller hanging up and the time running out there, twenty doors
adding to one wall at once, and a wall another program holds locked.
"""

import datetime
import fcntl
import os
import re
import select
import subprocess
import time

from tests.e2e.caller import ANY_PORT_LISTENER, VtermCaller
from tests.e2e.door_test_case import DoorTestCase, door_file_matches_but
from tests.harness.build import program, require_programs, require_tools
from tests.harness.door import SESSION_TIMEOUT_SECONDS, BackgroundDoor, log_without_announcement
from tests.harness.records import CARRIER_LOST
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree

ONELINERS_PROGRAM = "talverin-oneliners"
TITLE = "The wall - the latest one-liners"
ADD_PROMPT = "Add one? (Y/N)"
SAY_PROMPT = "Say it:"
EMPTY_WALL = "Nobody has written on the wall yet."
BUSY = "The wall is busy; your line was not added."
CALLER = "Martha Quinlan"
CHAT_GREETING = "This is Sysop, How can I help you?"
CHAT_ENDED = "Ending Chat."
SYSOP_FIRST_ROW = 3  # below the status bar
LINES_SHOWN = 15
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} talverin-oneliners\[\d+\]: (.*)$")


def wall_entry(number):
    return f"01/0{1 + number % 9}/27 Caller {number}: line {number}"


def today():
    return datetime.date.today().strftime("%m/%d/%y")


class OnelinersTree(DemoTree):
    """A demo BBS with the one-liners door in its door directory's place."""

    def door_command(self, args=None):
        return [str(program(ONELINERS_PROGRAM)), *(args if args is not None else [str(self.node)])]

    @property
    def wall(self):
        return self.door_directory / "ONELINER.TXT"

    def write_wall(self, count):
        self.wall.write_bytes(b"".join(wall_entry(n).encode() + b"\r\n" for n in range(1, count + 1)) + b"\x1a")

    def wall_lines(self, wall=None):
        return (wall or self.wall).read_bytes().decode("cp437").split("\r\n")


def logged(tree):
    texts = []
    for line in (tree.root / "door.log").read_text(encoding="utf-8").splitlines():
        found = LOG_LINE.match(line)
        if found is None:
            raise AssertionError(f"not a line of the one-liners door's log: {line!r}")
        texts.append(found.group(1))
    return texts


class OnelinersTestCase(DoorTestCase):
    @classmethod
    def setUpClass(cls):
        require_programs(ONELINERS_PROGRAM, "vterm_caller")

    def remote_session(self, tree, *steps, **environment):
        tree.age_door_file()
        self.original = tree.door_file.read_bytes()
        door = BackgroundDoor(self, tree, TALVERIN_COM1=ANY_PORT_LISTENER, **environment)
        view = VtermCaller(self, door.caller_address(), *steps).view()
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(log_without_announcement(run), [])
        self.assertTrue(tree.door_file_written(), "the door file was not written back")
        return view, run


class LocalOnelinersTest(OnelinersTestCase):
    def test_local_session_shows_the_latest_lines_and_adds_nothing(self):
        """Headless, nobody can answer: the wall is shown and nothing is added."""
        cases = [
            # name, lines on the wall, rows shown
            ("a full wall", 20, [wall_entry(n) for n in range(6, 21)]),
            ("a short wall", 3, [wall_entry(n) for n in range(1, 4)]),
            ("no wall", None, [EMPTY_WALL]),
        ]
        for name, count, rows in cases:
            with self.subTest(name):
                tree = OnelinersTree(self)
                if count is not None:
                    tree.write_wall(count)
                before = tree.wall.read_bytes() if count is not None else None
                run = tree.run(TALVERIN_LOG=str(tree.root / "door.log"))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.screen.row(SYSOP_FIRST_ROW).rstrip(), TITLE, run.screen.text())
                shown = [run.screen.row(SYSOP_FIRST_ROW + 2 + i).rstrip() for i in range(len(rows) + 1)]
                self.assertEqual(shown, rows + [""], run.screen.text())
                self.assertEqual(tree.wall.read_bytes() if tree.wall.exists() else None, before)
                self.assertEqual(logged(tree), [f'node=1 caller="{CALLER}" line=local end=normal exit=0'])

    def test_a_wall_named_in_its_setting(self):
        tree = OnelinersTree(self)
        shared = tree.root / "shared-wall.txt"
        shared.write_bytes(b"01/01/27 Elsewhere: from the shared wall\r\n")
        run = tree.run(ONELINERS=str(shared))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("01/01/27 Elsewhere: from the shared wall", run.screen.text())

    def test_sysop_chat_during_the_input_redraws_the_line(self):
        require_tools("tmux")
        tree = OnelinersTree(self)
        tree.write_wall(2)
        sysop = SysopTerminal(self, tree, TALVERIN_LOG=str(tree.root / "door.log"))
        sysop.wait_for(ADD_PROMPT)
        sysop.keys("y")
        sysop.wait_for(SAY_PROMPT)
        sysop.keys("Hellp", "BSpace", "o")
        sysop.wait_for(f"{SAY_PROMPT} Hello")
        sysop.keys("F1")
        sysop.wait_for(CHAT_GREETING)
        sysop.keys("Escape")
        sysop.wait_for(CHAT_ENDED)
        # The line again, below what the chat wrote, and the input goes on.
        rows = sysop.wait_for("Hello")
        self.assertGreater([n for n, row in enumerate(rows) if row.rstrip() == "Hello"][-1],
                           [n for n, row in enumerate(rows) if CHAT_ENDED in row][-1], "\n".join(rows))
        sysop.keys(" wall", "Enter")
        run = sysop.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(tree.wall_lines()[-2:], [f"{today()} {CALLER}: Hello wall", ""])
        self.assertIn(f"node=1 door: one-liner added: {today()} {CALLER}: Hello wall", logged(tree))


class RemoteOnelinersTest(OnelinersTestCase):
    def test_caller_adds_a_line_with_the_editing_keys_and_sees_it_on_the_wall(self):
        tree = OnelinersTree(self, "--remote")
        tree.write_wall(LINES_SHOWN)
        view, _ = self.remote_session(tree, f"wait:{ADD_PROMPT}", "type:y", f"wait:{SAY_PROMPT}",
                                      "type:Helo\\bl\\x18Hello therx\\x7fe",
                                      f"wait:{SAY_PROMPT} Hello there", "snapshot", "type:\\r",
                                      f"wait:{CALLER}: Hello there", TALVERIN_LOG=str(tree.root / "door.log"))
        self.assertEqual(view.result, "ok", view.output)
        typed = view.snapshots[0]
        self.assertIn(f"{SAY_PROMPT} Hello there", typed.text())
        entry = f"{today()} {CALLER}: Hello there"
        self.assertEqual(tree.wall_lines()[-2:], [entry, ""])
        # Shown again: the latest fifteen, the oldest gone.
        self.assertEqual(view.row(3).rstrip(), wall_entry(2), view.text())
        self.assertEqual(view.row(3 + LINES_SHOWN - 1).rstrip(), entry, view.text())
        self.assertEqual(logged(tree), [f"node=1 door: one-liner added: {entry}",
                                        f'node=1 caller="{CALLER}" line=remote end=normal exit=0'])

    def test_no_or_an_empty_line_adds_nothing(self):
        for name, steps in [("no", ["type:n"]), ("an empty line", ["type:y", f"wait:{SAY_PROMPT}", "type:   \\r"])]:
            with self.subTest(name):
                tree = OnelinersTree(self, "--remote")
                tree.write_wall(2)
                before = tree.wall.read_bytes()
                view, _ = self.remote_session(tree, f"wait:{ADD_PROMPT}", *steps)
                self.assertEqual(view.closed, "far", view.output)
                self.assertEqual(tree.wall.read_bytes(), before)

    def test_hang_up_during_the_input_adds_nothing(self):
        tree = OnelinersTree(self, "--remote")
        tree.write_wall(2)
        before = tree.wall.read_bytes()
        self.remote_session(tree, f"wait:{ADD_PROMPT}", "type:y", f"wait:{SAY_PROMPT}", "type:half a li",
                            "hangup")
        self.assertEqual(tree.wall.read_bytes(), before)
        door_file_matches_but(self, self.original, tree.door_file.read_bytes(), {CARRIER_LOST: 1})

    def test_time_running_out_during_the_input_adds_nothing(self):
        tree = OnelinersTree(self, "--remote", "--seconds", "3")
        tree.write_wall(2)
        before = tree.wall.read_bytes()
        view, _ = self.remote_session(tree, f"wait:{ADD_PROMPT}", "type:y", f"wait:{SAY_PROMPT}", "type:half",
                                      TALVERIN_LOG=str(tree.root / "door.log"))
        self.assertEqual(view.closed, "far", view.output)
        self.assertEqual(tree.wall.read_bytes(), before)
        self.assertEqual(logged(tree), [f'node=1 caller="{CALLER}" line=remote end=time-up exit=0'])


class SharedWallTest(OnelinersTestCase):
    """Doors on several BBS nodes adding to one wall: each caller on standard input, his
    keys typed ahead."""

    def start_door(self, tree, wall, **environment):
        door = BackgroundDoor(self, tree, stdin=subprocess.PIPE, stdout=subprocess.PIPE, TALVERIN_COM1="stdio",
                              ONELINERS=str(wall), **environment)
        door.received = b""
        return door

    def wait_for(self, door, text):
        """Reads what the caller gets until it holds text (the door throws away keys typed
        before its port is open, as a serial port's opening does)."""
        deadline = time.monotonic() + SESSION_TIMEOUT_SECONDS
        while text.encode() not in door.received:
            self.assertLess(time.monotonic(), deadline, f"{text!r} never came: {door.received!r}")
            if select.select([door.process.stdout], [], [], 0.1)[0]:
                chunk = os.read(door.process.stdout.fileno(), 65536)
                self.assertTrue(chunk, f"the door ended before {text!r}: {door.received!r}")
                door.received += chunk

    def type(self, door, keys):
        door.process.stdin.write(keys.encode())
        door.process.stdin.flush()

    def answer_up_to_the_line(self, door):
        self.wait_for(door, ADD_PROMPT)
        self.type(door, "y")
        self.wait_for(door, SAY_PROMPT)

    def finish_door(self, door):
        """The door ends by itself once the line is added; the caller then hangs up."""
        deadline = time.monotonic() + SESSION_TIMEOUT_SECONDS
        while door.process.poll() is None and time.monotonic() < deadline:
            if select.select([door.process.stdout], [], [], 0.1)[0]:
                door.received += os.read(door.process.stdout.fileno(), 65536)
        door.process.stdin.close()
        door.process.stdout.close()
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_twenty_doors_adding_at_once_lose_and_tear_no_line(self):
        """No wall yet: the first lines also race to create it."""
        trees = [OnelinersTree(self, "--remote") for _ in range(20)]
        wall = trees[0].root / "WALL.TXT"
        texts = [f"node {number:02} says " + chr(ord("a") + number) * 40 for number in range(20)]
        doors = [self.start_door(tree, wall) for tree in trees]
        for door in doors:
            self.answer_up_to_the_line(door)
        for door, text in zip(doors, texts):
            self.type(door, text + "\r")
        for door in doors:
            self.finish_door(door)
        lines = trees[0].wall_lines(wall)
        self.assertEqual(lines[-1], "")
        self.assertEqual(sorted(lines[:-1]), sorted(f"{today()} {CALLER}: {text}" for text in texts))

    def test_a_wall_another_program_holds_is_waited_for_then_given_up(self):
        cases = [
            # name, seconds the lock is held, the line added
            ("held a second", 1.0, True),
            ("held throughout", None, False),
        ]
        for name, held_seconds, added in cases:
            with self.subTest(name):
                tree = OnelinersTree(self, "--remote")
                tree.write_wall(1)
                before = tree.wall.read_bytes()
                with open(tree.wall, "rb+") as holder:
                    fcntl.flock(holder, fcntl.LOCK_EX)
                    door = self.start_door(tree, tree.wall, TALVERIN_LOG=str(tree.root / "door.log"))
                    self.answer_up_to_the_line(door)
                    self.type(door, "patience\r")
                    if held_seconds is not None:
                        time.sleep(held_seconds)
                        fcntl.flock(holder, fcntl.LOCK_UN)
                    run = self.finish_door(door)
                lines = tree.wall_lines()
                if added:
                    self.assertEqual(lines[-2:], [f"{today()} {CALLER}: patience", ""])
                else:
                    self.assertEqual(tree.wall.read_bytes(), before)
                    self.assertIn(BUSY, run.screen.text())
                    self.assertIn("node=1 door: the wall stayed busy: a one-liner was not added", logged(tree))


class OnelinersProgramTest(OnelinersTestCase):
    def test_named_after_itself_in_help_and_version(self):
        def door(*args):
            return subprocess.run([str(program(ONELINERS_PROGRAM)), *args], capture_output=True, text=True,
                                  env={"PATH": "/usr/bin:/bin"}, timeout=60)

        version = door("--version")
        self.assertEqual((version.returncode, version.stdout), (0, "talverin-oneliners 1.0\n"))
        helped = door("--help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertTrue(helped.stdout.startswith("Usage: talverin-oneliners NODE\n"), helped.stdout)
        self.assertIn("ONELINER.TXT", helped.stdout)
        self.assertIn("docs/man/talverin-oneliners.1", helped.stdout)


def setUpModule():
    require_programs(ONELINERS_PROGRAM)
