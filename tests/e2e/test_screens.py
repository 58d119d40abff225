"""What the caller's terminal and the sysop's screen show: the colour codes on both, cell
by cell (libvterm as the caller's terminal, the screen dump as the sysop's screen), and
the sysop's own screen on a terminal taller than 25 rows, with its status bar, and what
the sysop's xterm is asked to do while the door runs; a pause prompt where nobody could
answer it."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

from tests.e2e.caller import raw_session, remote_tree
from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import DEMO_NODES, PAUSE_PROMPT, node_line_text
from tests.harness.records import write_node, write_settings
from tests.harness.terminal import Terminal
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import RUN_TIMEOUT_SECONDS, SCREEN_COLUMNS, DemoTree

FOREGROUNDS = "0123456789ABCDEF"
UPLOAD = 10  # an activity with a parameter field of 22 characters
NAME_CODES, PARAMETER_CODES = 3, 4  # colour codes, each with one character, that fit each field
# The demo's colours, with the labels dim as a sysop may set them.
SETTINGS = [b"@X09", b"@X03", b"@X0E", b"@X1F"]


def every_ordered_pair():
    """The 16 foregrounds as a sequence in which each ordered pair of them, a foreground
    after itself included, follows once (a de Bruijn sequence, its first digit again at
    its end)."""
    sequence, digits = [], [0, 0, 0]

    # The standard construction from Lyndon words: t the next place, p the period so far.
    def extend(t, p):
        if t > 2:
            if 2 % p == 0:
                sequence.extend(digits[1 : p + 1])
            return
        digits[t] = digits[t - p]
        extend(t + 1, p)
        for digit in range(digits[t - p] + 1, len(FOREGROUNDS)):
            digits[t] = digit
            extend(t + 1, t)

    extend(1, 1)
    return [FOREGROUNDS[digit] for digit in sequence + sequence[:1]]


def coded(foregrounds):
    """Each foreground as a colour code on black followed by its digit, shown in it."""
    return "".join(f"@X0{foreground}{foreground}" for foreground in foregrounds).encode()


def pair_nodes(sequence):
    """The sequence cut into node records' fields, a user's name and an upload's file
    name; each field starts with the foreground that ended the field before, so every
    pair of the sequence stands inside one field."""
    fields, start, sizes = [], 0, (NAME_CODES, PARAMETER_CODES)
    while start < len(sequence) - 1:
        size = sizes[len(fields) % 2]
        fields.append(sequence[start : start + size])
        start += size - 1
    if len(fields) % 2:
        fields.append(fields[-1][-1:])
    return [(coded(name), coded(parameter)) for name, parameter in zip(fields[0::2], fields[1::2])]


def pairs_in(fields):
    return {(field[i], field[i + 1]) for field in fields for i in range(len(field) - 1)}


class ColourAgreementTest(DoorTestCase):
    def test_both_screens_show_every_foreground_after_every_other_alike(self):
        sequence = every_ordered_pair()
        nodes = pair_nodes(sequence)
        fields = [bytes(field[3 :: 5]).decode() for node in nodes for field in node]
        self.assertEqual(len(pairs_in(fields)), len(FOREGROUNDS) ** 2)

        tree = remote_tree(self, "--no-status-bar", "--nodes", str(len(nodes)))
        write_settings(tree, SETTINGS)
        for number, (name, parameter) in enumerate(nodes, start=1):
            write_node(tree, number, name, status_code=UPLOAD, parameter=parameter)
        rows = len(nodes) + 3  # the title, an empty line, the list and the cursor's row
        run, received = raw_session(self, tree, TALVERIN_ROWS=str(rows))
        self.assertEqual(run.returncode, 0, run.stderr)
        caller = Terminal(SCREEN_COLUMNS, rows, utf8=False)
        caller.feed(received)

        differing = []
        for row in range(1, rows):
            shown = run.screen.row(row)
            self.assertEqual("".join(caller.cell(row - 1, column)[0] for column in range(SCREEN_COLUMNS)), shown)
            for column in range(len(shown.rstrip())):
                sysop_foreground = run.screen.attributes_of(row)[column] & 0x0F
                caller_foreground = caller.cell(row - 1, column)[1]
                if sysop_foreground != caller_foreground:
                    differing.append((row, column + 1, shown[column], sysop_foreground, caller_foreground))
        self.assertTrue(run.screen.row(1).startswith("Talverin 1.0"), run.screen.text())
        self.assertEqual(differing, [], f"{len(differing)} cells (row, column, character, sysop, caller)")


class LabelColourTest(DoorTestCase):
    def test_a_label_colour_cut_short_never_takes_in_the_status_label(self):
        """The label colour ends the node line's first text, so one cut short is dropped
        there (or, a lone "@", shown there) on both screens, as the door has always done."""
        rest = "[John Doe       ] - "
        status = "Status [Waiting for Call              ]"
        cases = [
            (b"@X", "ode [01] - me " + rest + status),
            (b"@", "@ Node [01] - @NAME " + rest + "@" + status),
            (b"@X0", "Node [01] - ame " + rest + status),
            (b"@X0B", " Node [01] - Name " + rest + status),
        ]
        for label, shown in cases:
            with self.subTest(label):
                tree = remote_tree(self, "--nodes", "1")
                write_settings(tree, [SETTINGS[0], label, *SETTINGS[2:]])
                run, received = raw_session(self, tree)
                self.assertEqual(run.returncode, 0, run.stderr)
                caller = Terminal(SCREEN_COLUMNS, 25, utf8=False)
                caller.feed(received)
                caller_row = "".join(caller.cell(2, column)[0] for column in range(SCREEN_COLUMNS))
                self.assertEqual(caller_row.rstrip(), shown)
                self.assertEqual(run.screen.row(5).rstrip(), shown)


TALL_ROWS = 30
LARGEST_HEAP = "16777216"
LINE_TIMEOUT_SECONDS = 10
BEFORE_THE_PAUSE = " Node ["


class TallScreenTest(DoorTestCase):
    def test_list_scrolls_the_whole_tall_screen_once_the_bar_is_off(self):
        """Every node line pauses before its number; at the first pause F10 turns the bar
        off, then each pause is answered in turn. The list then fills the terminal's 30 rows
        in order, scrolled as one window."""
        nodes = TALL_ROWS + 2
        tree = DemoTree(self, "--pause", "--nodes", str(nodes))
        sysop = SysopTerminal(self, tree, rows=TALL_ROWS, TALVERIN_ROWS=str(TALL_ROWS), TALVERIN_HEAP=LARGEST_HEAP)
        sysop.wait_for(PAUSE_PROMPT.rstrip())
        self.assertEqual(sysop.texts()[0][75:], " 16mb")
        sysop.keys("F10")
        for number in range(1, nodes):
            sysop.keys("Space")
            sysop.wait_for(node_line_text(number), LINE_TIMEOUT_SECONDS)
        rows = [text.rstrip() for text in sysop.texts()]
        expected = [node_line_text(number) for number in range(nodes - TALL_ROWS + 1, nodes)]
        self.assertEqual(rows, expected + [BEFORE_THE_PAUSE + PAUSE_PROMPT.rstrip()])
        self.assertEqual(sysop.cursor(), (len(BEFORE_THE_PAUSE + PAUSE_PROMPT) + 1, TALL_ROWS))
        sysop.keys("Space")
        self.assertEqual(sysop.finish().returncode, 0)

    def test_memory_field_fits_its_five_columns(self):
        cases = [("999999", r"9\d\dkb"), ("1000000", "  1mb"), (LARGEST_HEAP, " 16mb"), ("524288", r"5\d\dkb")]
        tree = DemoTree(self)
        for heap, shown in cases:
            with self.subTest(heap):
                run = tree.run(TALVERIN_HEAP=heap)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.screen.row(1)[75:], f"^{shown}$")


SAVE_META_MODES = b"\x1b[?1036;1039s"
SEND_ESCAPE_WITH_META = b"\x1b[?1036;1039h"
RESTORE_META_MODES = b"\x1b[?1036;1039r"
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


class XtermTerminal:
    """The door with its console on a new pty that says it is an xterm, as the sysop's
    xterm would run it; every byte the door sends that terminal is kept."""

    def __init__(self, owner, tree):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.master = master
        owner.addCleanup(os.close, master)
        env = tree.door_environment(TALVERIN_CONSOLE="tty", TERM="xterm-256color", LANG="C.UTF-8")
        self.process = subprocess.Popen(tree.door_command(), cwd=tree.door_directory, env=env, stdin=slave,
                                        stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(slave)
        owner.addCleanup(self.kill)
        self.received = b""

    def read_until(self, wanted, timeout):
        deadline = time.monotonic() + timeout
        while wanted not in self.received and time.monotonic() < deadline:
            if not self.read_some(deadline):
                break
        return wanted in self.received

    def read_to_end(self, timeout=RUN_TIMEOUT_SECONDS):
        deadline = time.monotonic() + timeout
        while self.read_some(deadline):
            pass
        return self.process.wait(max(deadline - time.monotonic(), 0))

    def read_some(self, deadline):
        ready, _, _ = select.select([self.master], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # the door has ended and closed its side
            return False
        self.received += chunk
        return bool(chunk)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class XtermAltKeysTest(DoorTestCase):
    def test_alt_sends_escape_while_the_door_runs_and_the_modes_return_at_every_end(self):
        for name, options, stop in [("the list's end", (), None), ("a SIGTERM at a pause", ("--pause",), signal.SIGTERM)]:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                terminal = XtermTerminal(self, tree)
                self.assertTrue(terminal.read_until(SEND_ESCAPE_WITH_META, LINE_TIMEOUT_SECONDS), terminal.received)
                if stop:
                    self.assertTrue(terminal.read_until(b"Space to Resume", LINE_TIMEOUT_SECONDS), terminal.received)
                    terminal.process.send_signal(stop)
                code = terminal.read_to_end()
                self.assertEqual(code, 128 + stop if stop else 0)
                received = terminal.received
                saved = received.index(SAVE_META_MODES)
                set_at = received.index(SEND_ESCAPE_WITH_META)
                restored = received.rindex(RESTORE_META_MODES)
                self.assertLess(saved, set_at)
                # Set before the screen is drawn, put back once curses has left it.
                self.assertLess(set_at, received.index(b"Talverin 1.0"))
                self.assertLess(received.rindex(LEAVE_ALTERNATE_SCREEN), restored)
                self.assertEqual(received.count(RESTORE_META_MODES), 1)
                self.assertNotIn(SEND_ESCAPE_WITH_META, received[restored:])


# Far below the inactivity limit of five minutes that a prompt nobody answers would wait out.
UNANSWERABLE_END_SECONDS = 10


class NobodyToAnswerTest(DoorTestCase):
    def test_local_session_without_a_console_lists_everything_at_once(self):
        """A local session with no sysop's console (so no keyboard at the PC) and the
        pause character in the number colour: no prompt waits, the whole list is shown."""
        tree = DemoTree(self, "--pause")
        started = time.monotonic()
        run = tree.run(TALVERIN_CONSOLE="none")
        self.assertLess(time.monotonic() - started, UNANSWERABLE_END_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        rows = [run.screen.row(5 + i).rstrip() for i in range(len(DEMO_NODES))]
        self.assertEqual(rows, [node_line_text(number) for number in range(1, len(DEMO_NODES) + 1)])
        self.assertNotIn("Pause", run.screen.text())
