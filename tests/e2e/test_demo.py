"""`make demo` and `make demo-sysop` as a newcomer meets them: tools/run-demo.sh on a
terminal played by tmux, with the built door and demo tool, writing its demo BBS into a
build directory of its own."""

import shlex
import shutil
import subprocess
import unittest
from pathlib import Path

from tests.harness.build import build_directory, require_programs, temporary_directory
from tests.harness.door import SESSION_TIMEOUT_SECONDS
from tests.harness.tmux import Tmux
from tests.harness.waits import wait_until

SOURCE = Path(__file__).resolve().parents[2]
ROWS = 40
DEMO_NODES = 12
PAUSE_PROMPT = "(Pause)...Space to Resume:"
# The demo's TALVERIN.INI: brackets light blue, the node number yellow on blue.
LIGHT_BLUE, YELLOW, BLUE = 9, 14, 1


class DemoTerminal(Tmux):
    """tools/run-demo.sh with these options on an 80 x 40 terminal; its exit status is
    printed after it as `demo-exit=N`."""

    def __init__(self, owner, *options, terminal_type=None):
        # A build directory of the test's own, whose programs are the build's: the demo
        # writes its tree there, fresh, as it does in build/.
        self.build = temporary_directory(owner, "talverin-demo-")
        for name in ("talverin", "make_demo_bbs"):
            (self.build / name).symlink_to(build_directory() / name)
        # TERM as a terminal emulator other than tmux sets it.
        term = f"TERM={shlex.quote(terminal_type)} " if terminal_type else ""
        command = (f"cd {shlex.quote(str(SOURCE))} && {term}LANG=C.UTF-8 tools/run-demo.sh "
                   f"{shlex.quote(str(self.build))} {' '.join(options)}; echo demo-exit=$?")
        super().__init__(owner, self.build, command, rows=ROWS)

    def wait_for(self, text):
        def shown():
            return any(text in row for row in self.texts())
        wait_until(shown, SESSION_TIMEOUT_SECONDS, f"{text!r} on the terminal:\n" + "\n".join(self.texts()))

    def whole_text(self):
        """Every row, history too, run together: a line that wrapped reads whole."""
        return "".join(self.texts(history=True))

    def node_row(self, number):
        prefix = f" Node [{number:02d}]"
        (row,) = [cells for cells in self.cells() if "".join(c for c, _, _ in cells).startswith(prefix)]
        return row


class MakeDemoTest(unittest.TestCase):
    def test_make_demo_shows_every_node_in_colour_and_ends_on_its_own(self):
        terminal = DemoTerminal(self)
        terminal.wait_for("demo-exit=0")
        shown = "\n".join(terminal.texts())
        self.assertNotIn(PAUSE_PROMPT, shown)
        for number in range(1, DEMO_NODES + 1):
            row = terminal.node_row(number)
            # " Node [01]": the bracket in its colour, the number in its own.
            self.assertEqual(row[6][1], LIGHT_BLUE)
            self.assertEqual([(fg, bg) for _, fg, bg in row[7:9]], [(YELLOW, BLUE)] * 2, number)
        self.assertIn("Zoë Ångström", shown)
        self.assertIn(f"Door file: {terminal.build}/demo-bbs/BBS/DOORS/ZQDOOR.1", shown)
        self.assertIn(f"make demo-sysop BUILD={terminal.build}", shown)

    def test_make_demo_sysop_stops_before_each_node_for_the_sysops_keys(self):
        terminal = DemoTerminal(self, "--sysop")
        for number in range(1, DEMO_NODES + 1):
            terminal.wait_for(f" Node [{PAUSE_PROMPT}")
            terminal.keys("Space")
            terminal.wait_for(f" Node [{number:02d}]")
        terminal.wait_for("demo-exit=0")
        self.assertNotIn("demo-sysop", "\n".join(terminal.texts()))


def described_here(terminal_type):
    return subprocess.run([shutil.which("infocmp") or "infocmp", terminal_type], capture_output=True).returncode == 0


class TerminalDescriptionTest(unittest.TestCase):
    """The demo on a terminal whose TERM this machine has no description of (Debian's base
    terminfo lacks today's terminals), and on one that cannot be drawn on at all."""

    def test_a_terminal_without_a_description_is_drawn_as_xterm_and_the_sysop_is_told_once(self):
        # Today's terminals where ncurses-term is not installed, and a name no database has.
        cases = [name for name in ("alacritty", "xterm-kitty", "foot") if not described_here(name)]
        for terminal_type in [*cases, "talverin-nowhere-term"]:
            with self.subTest(terminal_type):
                terminal = DemoTerminal(self, terminal_type=terminal_type)
                terminal.wait_for("demo-exit=0")
                for number in range(1, DEMO_NODES + 1):
                    row = terminal.node_row(number)
                    self.assertEqual([(fg, bg) for _, fg, bg in row[7:9]], [(YELLOW, BLUE)] * 2, number)
                note = f"TERM={terminal_type}: this machine has no description of that terminal"
                self.assertEqual(terminal.whole_text().count(note), 1, terminal.whole_text())
                self.assertIn("drawn as xterm-256color; ncurses-term brings", terminal.whole_text())
                self.assertIn(f"Door file: {terminal.build}/demo-bbs/BBS/DOORS/ZQDOOR.1", terminal.whole_text())

    def test_a_terminal_that_cannot_place_the_cursor_stops_the_demo_with_the_fix_named(self):
        terminal = DemoTerminal(self, terminal_type="dumb")
        terminal.wait_for("demo-exit=125")
        shown = terminal.whole_text()
        self.assertIn("talverin: TALVERIN_CONSOLE: TERM=dumb cannot place the cursor", shown)
        self.assertIn("TALVERIN_CONSOLE=none", shown)
        self.assertIn("The door did not start (exit code 125)", shown)
        self.assertNotIn("Door file:", shown)


def setUpModule():
    require_programs()
