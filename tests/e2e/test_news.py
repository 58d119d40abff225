"""The news door, talverin-news, run as the lister is run: NEWS.TXT shown in a local
session and to a caller on a socket a screenful at a time, the caller going on or stopping
at the prompt, the caller hanging up and the time running out there, the sysop's keys at
it, no NEWS.TXT at all, and the door named after itself in its messages and its log.
"""

import re
import subprocess
import time
from pathlib import Path

from tests.e2e.caller import ANY_PORT_LISTENER, VtermCaller
from tests.e2e.door_test_case import DoorTestCase, door_file_matches_but
from tests.e2e.listing import SQUARE
from tests.harness.build import program, require_programs, require_tools
from tests.harness.door import BackgroundDoor, log_without_announcement
from tests.harness.records import CARRIER_LOST, SECONDS_ALLOWED, read_i32, set_macro
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree

NEWS_PROGRAM = "talverin-news"
LINES_PER_SCREEN = 23
PROMPT = "(More)...Space or Enter to go on, Q to stop:"
NO_NEWS = "No news today."
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} talverin-news\[\d+\]: (.*)$")
SYSOP_FIRST_ROW = 3  # below the status bar
CTRL_Z = b"\x1a"


def news_line(number):
    return f"News line {number}"


class NewsTree(DemoTree):
    """A demo BBS with the news door in its door directory's place."""

    def door_command(self, args=None):
        return [str(program(NEWS_PROGRAM)), *(args if args is not None else [str(self.node)])]

    @property
    def news_file(self):
        return self.door_directory / "NEWS.TXT"

    def write_news(self, count, after_end=b""):
        """count lines as the sysop writes them: CR LF, a Ctrl-Z at the end, then after_end."""
        lines = b"".join(news_line(number).encode() + b"\r\n" for number in range(1, count + 1))
        self.news_file.write_bytes(lines + CTRL_Z + after_end)


def logged(tree):
    """The session log's lines without their prefix, each checked to name the news door."""
    texts = []
    for line in (tree.root / "door.log").read_text(encoding="utf-8").splitlines():
        found = LOG_LINE.match(line)
        if found is None:
            raise AssertionError(f"not a line of the news door's log: {line!r}")
        texts.append(found.group(1))
    return texts


class NewsTestCase(DoorTestCase):
    @classmethod
    def setUpClass(cls):
        require_programs(NEWS_PROGRAM, "vterm_caller")

    def remote_session(self, tree, *steps, line=ANY_PORT_LISTENER, telnet=None, **environment):
        """The news door with its caller on a socket playing steps; the caller's view and the
        door's run."""
        tree.age_door_file()
        self.original = tree.door_file.read_bytes()
        self.started = time.monotonic()
        door = BackgroundDoor(self, tree, TALVERIN_COM1=line, **environment)
        view = VtermCaller(self, door.caller_address(), *steps, telnet=telnet).view()
        run = door.finish()
        self.spent = time.monotonic() - self.started
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(log_without_announcement(run), [])
        self.assertTrue(tree.door_file_written(), "the door file was not written back")
        return view, run


class LocalNewsTest(NewsTestCase):
    def test_local_session_shows_the_file_and_hands_back(self):
        tree = NewsTree(self)
        tree.news_file.write_bytes(b"@X0EToday@X07 on the BBS\r\nThe second line\r\n" + CTRL_Z
                                   + b"Not shown\r\n")
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        run = tree.run(TALVERIN_LOG=str(tree.root / "door.log"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        rows = [run.screen.row(SYSOP_FIRST_ROW + i).rstrip() for i in range(3)]
        self.assertEqual(rows, ["Today on the BBS", "The second line", ""], run.screen.text())
        self.assertNotIn("Not shown", run.screen.text())
        self.assertEqual(run.screen.attributes_of(SYSOP_FIRST_ROW)[:9].hex(), "0e" * 5 + "07" * 4)
        self.assertTrue(tree.door_file_written())
        self.assert_door_file_as_read(original, tree.door_file.read_bytes(), 10)
        self.assertEqual(logged(tree), ['node=1 caller="Martha Quinlan" line=local end=normal exit=0'])

    def test_no_news_file_is_a_short_notice_not_an_error(self):
        tree = NewsTree(self)
        tree.age_door_file()
        run = tree.run(TALVERIN_LOG=str(tree.root / "door.log"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.screen.row(SYSOP_FIRST_ROW).rstrip(), NO_NEWS, run.screen.text())
        self.assertTrue(tree.door_file_written())
        self.assertEqual(logged(tree), ['node=1 caller="Martha Quinlan" line=local end=normal exit=0'])

    def test_started_as_the_lister_is_with_the_kits_start_up_screens(self):
        tree = NewsTree(self)
        tree.write_news(3)
        run = tree.run(["0"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.log_lines()[-1:], [f"{SQUARE} Invalid Node Number!"])
        self.assertNotIn(news_line(1), run.screen.text())

    def test_sysop_keys_work_at_the_prompt(self):
        require_tools("tmux")
        cases = [
            # name, key, the news goes on, the end logged
            ("a macro answers it", "S-F1", True, "end=normal"),
            ("the hang-up key ends the session", "M-h", False, "end=hang-up-key"),
        ]
        for name, key, goes_on, end in cases:
            with self.subTest(name):
                tree = NewsTree(self)
                tree.write_news(LINES_PER_SCREEN + 2)
                set_macro(tree, 1, b"Hi")
                sysop = SysopTerminal(self, tree, TALVERIN_LOG=str(tree.root / "door.log"))
                sysop.wait_for(PROMPT)
                sysop.keys(key)
                run = sysop.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                # Going on, the next line starts a row of its own.
                rows = [row.rstrip() for row in run.screen.rows]
                self.assertEqual(news_line(LINES_PER_SCREEN + 1) in rows, goes_on, run.screen.text())
                self.assertEqual(news_line(LINES_PER_SCREEN + 2) in rows, goes_on, run.screen.text())
                self.assertEqual(logged(tree), [f'node=1 caller="Martha Quinlan" line=local {end} exit=0'])


class RemoteNewsTest(NewsTestCase):
    def test_telnet_caller_reads_a_screenful_at_a_time(self):
        tree = NewsTree(self, "--remote")
        tree.write_news(LINES_PER_SCREEN + 7)
        view, _ = self.remote_session(tree, f"wait:{PROMPT}", "snapshot", "send: ",
                                      f"wait:{news_line(LINES_PER_SCREEN + 7)}",
                                      line=f"{ANY_PORT_LISTENER},telnet", telnet="accept")
        self.assertEqual(view.result, "ok", view.output)
        first = view.snapshots[0]
        self.assertEqual([first.row(number).rstrip() for number in range(1, LINES_PER_SCREEN + 1)],
                         [news_line(number) for number in range(1, LINES_PER_SCREEN + 1)])
        self.assertEqual(first.row(LINES_PER_SCREEN + 1).rstrip(), PROMPT)
        # Answered, the prompt is erased and the rest follows where it stood.
        self.assertNotIn(PROMPT, view.text())
        self.assertEqual(view.row(view.find_row(news_line(LINES_PER_SCREEN + 1))).rstrip(),
                         news_line(LINES_PER_SCREEN + 1))
        self.assertIsNone(view.find_row(news_line(LINES_PER_SCREEN + 8)))
        self.assert_door_file_as_read(self.original, tree.door_file.read_bytes(), self.spent)

    def test_caller_goes_on_or_stops_at_the_prompt(self):
        cases = [
            # name, what the caller types at the prompt, the next screen shown
            ("Enter", "\\r", True),
            ("Q", "q", False),
            ("Esc", "\\e", False),
            ("a cursor key, then Space", "\\e[A \\e[B ", True),
        ]
        for name, keys, goes_on in cases:
            with self.subTest(name):
                tree = NewsTree(self, "--remote")
                tree.write_news(LINES_PER_SCREEN + 2)
                view, _ = self.remote_session(tree, f"wait:{PROMPT}", f"type:{keys}")
                self.assertEqual(view.closed, "far", view.output)
                self.assertEqual(view.find_row(news_line(LINES_PER_SCREEN + 1)) is not None, goes_on, view.text())
                self.assertNotIn(PROMPT, view.text())

    def test_time_running_out_at_the_prompt_ends_the_session(self):
        """A caller who never answers the prompt: his time runs out at it. (A local session
        without a console has nobody who could answer, so its prompt does not wait.)"""
        tree = NewsTree(self, "--remote", "--seconds", "2")
        tree.write_news(LINES_PER_SCREEN + 5)
        view, _ = self.remote_session(tree, f"wait:{PROMPT}", TALVERIN_LOG=str(tree.root / "door.log"))
        self.assertEqual(view.closed, "far", view.output)
        self.assertIsNotNone(view.find_row(news_line(LINES_PER_SCREEN)), view.text())
        self.assertIsNone(view.find_row(news_line(LINES_PER_SCREEN + 1)), view.text())
        self.assertIn(read_i32(tree.door_file.read_bytes(), SECONDS_ALLOWED.start), (-2, -1, 0))
        self.assertEqual(logged(tree), ['node=1 caller="Martha Quinlan" line=remote end=time-up exit=0'])

    def test_hang_up_at_the_prompt(self):
        tree = NewsTree(self, "--remote")
        tree.write_news(LINES_PER_SCREEN + 2)
        view, run = self.remote_session(tree, f"wait:{PROMPT}", "hangup")
        self.assertEqual(view.closed, "near")
        self.assertNotIn(news_line(LINES_PER_SCREEN + 1), run.screen.text())
        written = tree.door_file.read_bytes()
        door_file_matches_but(self, self.original, written, {CARRIER_LOST: 1})


class NewsProgramTest(NewsTestCase):
    def test_named_after_itself_in_help_version_and_messages(self):
        def news(*args, **environment):
            return subprocess.run([str(program(NEWS_PROGRAM)), *args], capture_output=True, text=True,
                                  env={"PATH": "/usr/bin:/bin", **environment}, timeout=60)

        version = news("--version")
        self.assertEqual((version.returncode, version.stdout), (0, "talverin-news 1.0\n"))
        helped = news("--help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertTrue(helped.stdout.startswith("Usage: talverin-news NODE\n"), helped.stdout)
        self.assertIn("NEWS.TXT", helped.stdout)
        self.assertIn("TALVERIN_COM<N>", helped.stdout)
        # Uninstalled, the pages are the source tree's.
        self.assertIn("\nManual: man -l " + str(Path(__file__).resolve().parents[2] / "docs/man/talverin-news.1") + "\n",
                      helped.stdout)
        bad = news("1", TALVERIN_VIDEO="hercules")
        self.assertEqual(bad.returncode, 125)
        self.assertTrue(bad.stderr.startswith("talverin-news: TALVERIN_VIDEO"), bad.stderr)


def setUpModule():
    require_programs(NEWS_PROGRAM)
