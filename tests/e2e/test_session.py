"""A session with both sides at the keys: the sysop's terminal played by tmux, a caller
on a socket typing through vterm_caller. The door only reads keys while a text it writes
holds the pause character, so each test puts one into a colour text of the settings file
or a sysop macro (a user's name or activity never pauses), and acts while the prompt
waits; the caller's screen, the sysop's screen and the door file are checked afterwards.
"""

import time

from tests.e2e.caller import ANY_PORT_LISTENER, VtermCaller, remote_tree
from tests.e2e.door_test_case import DoorTestCase, door_file_matches_but
from tests.e2e.listing import (DEMO_NODES, PAUSE_PROMPT, SETTINGS_COLOURS, TITLE_COLOUR, CodedText, coded_node_line,
                               node_line_text)
from tests.harness.build import require_programs, require_tools
from tests.harness.records import (ALERT_FLAG, CARRIER_LOST, PAUSE, SECONDS_ALLOWED, SYSOP_CHATTED, poke, read_i32,
                                   set_macro, write_settings)
from tests.harness.tmux import SysopTerminal


PROMPT_SHOWN = "Space to Resume"
CALLER_FIRST_ROW = 1  # the caller sees no status bar
SYSOP_FIRST_ROW = 3
# The number colour holds only the pause character, so a one-node list pauses once, before
# the node's number, and the number then shows in the prompt's last colour. The bracket
# colour before it is bold (8 to F), so that the prompt's first code sends its background
# again, which resets the caller's bold.
PAUSED_COLOURS = dict(SETTINGS_COLOURS, bracket="@X0C", number=PAUSE.decode("cp437"))
BEFORE_THE_PAUSE = " Node ["
# The last piece of the one node's line: seen once the listing has run to its end.
LISTING_END = "Status [" + DEMO_NODES[0][1]
GREETING = "This is Sysop, How can I help you?"
CHAT_ENDED = "Ending Chat."
SYSOP_CHAT_ATTRIBUTE = 0x02  # green on black
CALLER_CHAT_ATTRIBUTE = 0x05  # magenta on black
ENDING_ATTRIBUTE = 0x07
CHAT_LINE_LIMIT = 79
# Rows from the chat's cursor down to "Ending Chat.", which follows "\r\n\n": the
# caller's terminal moves down on both line feeds; the sysop's screen takes a new row
# at the CR of colour-coded text and ignores its line feeds.
ENDING_GAP = {"caller": 2, "sysop": 1}


def paused_tree(test, *options):
    """A remote demo tree of one node whose line pauses before the node number."""
    tree = remote_tree(test, "--nodes", "1", *options)
    write_settings(tree, [PAUSED_COLOURS[colour].encode("cp437") for colour in ("bracket", "label", "value", "number")])
    return tree


def paused_listing_rows():
    """The node line's cells after its pause has been answered and erased."""
    writer = CodedText()
    writer.write(TITLE_COLOUR)
    return [writer.write(coded_node_line(1, colours=PAUSED_COLOURS))]


def chat_rows(typed):
    """The screen rows a chat line typed without Enter fills: a word that would run past
    the 79th character moves, with the character that broke the line, to the next row."""
    rows, line = [""], ""
    for character in typed:
        line += character
        if len(line) <= CHAT_LINE_LIMIT:
            rows[-1] += character
        elif line.endswith(" ") or " " not in line:
            line = ""
            rows[-1] += character
        else:
            space = line.rindex(" ")
            rows[-1] = rows[-1][:space]
            line = line[space + 1 :]
            rows.append(line)
    return rows


class SessionTestCase(DoorTestCase):
    def start(self, *caller_steps, tree=None):
        """The door on the sysop's terminal with the paused one-node list (unless tree
        comes ready), and the caller connected, running caller_steps."""
        require_tools("tmux")
        if tree is None:
            tree = paused_tree(self)
        self.tree = tree
        self.original = tree.door_file.read_bytes()
        tree.age_door_file()
        self.started = time.monotonic()
        self.sysop = SysopTerminal(self, tree, TALVERIN_COM1=ANY_PORT_LISTENER)
        self.caller = VtermCaller(self, self.sysop.caller_address(), *caller_steps)
        return self.sysop

    def finish(self):
        view = self.caller.view()
        run = self.sysop.finish()
        self.spent = time.monotonic() - self.started
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(self.tree.door_file_written(), "the door file was not written back")
        return view, run

    def assert_seconds_left(self, written):
        allowed = read_i32(self.original, SECONDS_ALLOWED.start)
        left = read_i32(written, SECONDS_ALLOWED.start)
        self.assertTrue(allowed - self.spent - 2 <= left <= allowed, f"{left} of {allowed}")

    def assert_cells(self, screen, row, cells, sysop_side, what):
        text = "".join(character for character, _, _ in cells)
        self.assertEqual(screen.row(row)[: len(text)], text, what)
        attributes = bytes(local if sysop_side else caller for _, caller, local in cells)
        self.assertEqual(screen.attributes_of(row)[: len(text)].hex(), attributes.hex(), f"colours of {what}")

    def assert_whole_listing_after_pause(self, view, run):
        rows = paused_listing_rows()
        for number, cells in enumerate(rows, start=1):
            self.assert_cells(view, CALLER_FIRST_ROW + 1 + number, cells, False, f"caller's node {number}")
            self.assert_cells(run.screen, SYSOP_FIRST_ROW + 1 + number, cells, True, f"sysop's node {number}")
        self.assertNotIn(PROMPT_SHOWN, view.text())
        self.assertNotIn(PROMPT_SHOWN, run.screen.text())

    def assert_session_ended_at_the_pause(self, view, run):
        """Nothing after the pause reached either screen, and the caller's line was closed."""
        self.assertEqual(view.closed, "far")
        for screen in (view, run.screen):
            self.assertNotIn("Name [", screen.text())
            self.assertNotIn("Status", screen.text())


class PausePromptTest(SessionTestCase):
    def test_prompt_in_the_number_colour_is_answered_from_either_side(self):
        cases = [
            # name, caller's steps, the sysop's key
            ("caller's Enter", ("wait:" + PROMPT_SHOWN, "quiet:200", "snapshot", r"send:\r"), None),
            ("caller's Space", ("wait:" + PROMPT_SHOWN, "quiet:200", "snapshot", "send: "), None),
            ("sysop's Enter", (), "Enter"),
            ("sysop's Space", (), "Space"),
        ]
        for case, steps, sysop_key in cases:
            with self.subTest(case):
                sysop = self.start(*steps)
                shown = sysop.wait_for(PROMPT_SHOWN)
                # Output stops at the prompt, which stands where the line was paused.
                paused_row = [row for row in shown if PROMPT_SHOWN in row][0]
                self.assertTrue(paused_row.rstrip().endswith(BEFORE_THE_PAUSE + PAUSE_PROMPT.rstrip()), paused_row)
                if sysop_key:
                    self.assertNotIn("Status", "\n".join(shown))
                    sysop.keys(sysop_key)
                view, run = self.finish()
                if not sysop_key:
                    stopped = view.snapshots[0]
                    self.assertEqual(stopped.row(3).rstrip(), BEFORE_THE_PAUSE + PAUSE_PROMPT.rstrip())
                    self.assertEqual(stopped.cursor, (len(BEFORE_THE_PAUSE) + 1 + len(PAUSE_PROMPT), 3))
                self.assert_whole_listing_after_pause(view, run)
                door_file_matches_but(self, self.original, self.tree.door_file.read_bytes(), {})

    def test_prompt_in_a_settings_colour_text(self):
        """The value colour holds only the pause character: the line stops before the
        name and again before the activity."""
        tree = remote_tree(self, "--nodes", "1")
        write_settings(tree, [b"@X09", b"@X0B", PAUSE, b"@X1F"])
        name_prompt, status_prompt = "Name [" + PAUSE_PROMPT, "Status [" + PAUSE_PROMPT
        self.start("wait:" + name_prompt, "quiet:200", "snapshot", "send: ",
                   "wait:" + status_prompt, "quiet:200", "snapshot", r"send:\r", tree=tree)
        view, run = self.finish()
        first, second = view.snapshots
        self.assertNotIn("Status", first.text())
        self.assertIn("Name [John Doe       ] - Status [" + PAUSE_PROMPT.rstrip(), second.text())
        line = node_line_text(1)
        self.assertEqual(view.row(3).rstrip(), line)
        self.assertEqual(run.screen.row(5).rstrip(), line)

    def test_prompt_in_a_sysop_macro(self):
        """Shift+F1 sends macro 1 into the waiting session; its pause character stops
        output again, and its answer lets the listing run to its end."""
        tree = paused_tree(self)
        set_macro(tree, 1, b"@X0EHello" + PAUSE)
        macro_prompt = "Hello" + PAUSE_PROMPT
        sysop = self.start("wait:" + macro_prompt, "quiet:200", "snapshot", "send: ", tree=tree)
        sysop.wait_for(PROMPT_SHOWN)
        sysop.keys("S-F1")
        view, run = self.finish()
        stopped = view.snapshots[0]
        self.assertIn(BEFORE_THE_PAUSE + PAUSE_PROMPT + macro_prompt.rstrip(), stopped.text().replace("\n", ""))
        self.assertNotIn("Status", stopped.text())
        self.assertIn(LISTING_END, view.text())
        self.assertIn(LISTING_END, run.screen.text())


class SessionEndTest(SessionTestCase):
    def test_sysop_hang_up_keys_end_the_session(self):
        for key in ("M-h", "M-x"):
            with self.subTest(key):
                sysop = self.start()
                sysop.wait_for(PROMPT_SHOWN)
                sysop.keys(key)
                view, run = self.finish()
                self.assert_session_ended_at_the_pause(view, run)
                written = self.tree.door_file.read_bytes()
                door_file_matches_but(self, self.original, written, {})
                self.assert_seconds_left(written)

    def test_page_down_to_no_time_left_ends_at_once(self):
        seconds = 250
        tree = paused_tree(self, "--seconds", str(seconds))
        sysop = self.start(tree=tree)
        sysop.wait_for(PROMPT_SHOWN)
        sysop.keys("NPage")
        view, run = self.finish()
        self.assert_session_ended_at_the_pause(view, run)
        self.assertNotIn("Warning", view.text())
        # The time left is below 0 now, and the BBS gets it back so, since it charges what
        # it passed less what comes back: 250 - 300, less the seconds the session took.
        left = read_i32(tree.door_file.read_bytes(), SECONDS_ALLOWED.start)
        self.assertTrue(seconds - 300 - 10 <= left <= seconds - 300, left)

    def test_carrier_loss_at_the_prompt(self):
        self.start("wait:" + PROMPT_SHOWN, "hangup")
        view, run = self.finish()
        self.assertEqual(view.closed, "near")
        self.assertNotIn("Status", run.screen.text())
        written = self.tree.door_file.read_bytes()
        door_file_matches_but(self, self.original, written, {CARRIER_LOST: 1})
        self.assert_seconds_left(written)


class ChatTest(SessionTestCase):
    def test_both_sides_chat_in_their_colours_until_exit(self):
        tree = paused_tree(self)
        poke(tree.door_file, ALERT_FLAG, 1)
        # Each side starts its line once the other's Enter has been echoed, so that the
        # two lines do not mix.
        sysop = self.start("wait:Hello caller", "quiet:300", r"send:hi sysop\r",
                           "wait:bye now", "quiet:300", r"send:exit\r", tree=tree)
        sysop.wait_for(PROMPT_SHOWN)
        sysop.keys("F1")
        sysop.wait_for(GREETING)
        sysop.keys("Hello caller", "Enter")
        sysop.wait_for_line("hi sysop")
        sysop.keys("bye now", "Enter")
        view, run = self.finish()

        lines = [("Hello caller", SYSOP_CHAT_ATTRIBUTE), ("hi sysop", CALLER_CHAT_ATTRIBUTE),
                 ("bye now", SYSOP_CHAT_ATTRIBUTE), ("exit", CALLER_CHAT_ATTRIBUTE)]
        for screen, side in ((view, "caller"), (run.screen, "sysop")):
            greeting = self.row_starting(screen, GREETING, side)
            rows = [(greeting + offset, text, attribute) for offset, (text, attribute) in enumerate(lines, start=1)]
            # Enter after exit, then the ending message.
            rows.append((greeting + len(lines) + 1 + ENDING_GAP[side], CHAT_ENDED, ENDING_ATTRIBUTE))
            for row, text, attribute in rows:
                self.assertEqual(screen.row(row).rstrip(), text, f"{side}'s row {row}:\n{screen.text()}")
                self.assertEqual(screen.attributes_of(row)[: len(text)].hex(), bytes([attribute] * len(text)).hex(),
                                 f"{side}'s colours of {text!r}")
        # The chat answered the pause: the listing ran on to its end.
        self.assertIn(LISTING_END, view.text())
        door_file_matches_but(self, self.original, tree.door_file.read_bytes(), {SYSOP_CHATTED: 1, ALERT_FLAG: 0})

    def row_starting(self, screen, text, side):
        rows = [number for number, row in enumerate(screen.rows, start=1) if row.startswith(text)]
        self.assertEqual(len(rows), 1, f"{text!r} on the {side}'s screen:\n{screen.text()}")
        return rows[0]

    def test_sysop_ends_the_chat_with_f1_or_esc(self):
        for key in ("F1", "Escape"):
            with self.subTest(key):
                sysop = self.start()
                sysop.wait_for(PROMPT_SHOWN)
                sysop.keys("F1")
                sysop.wait_for(GREETING)
                sysop.keys(key)
                view, run = self.finish()
                for screen, side in ((view, "caller"), (run.screen, "sysop")):
                    greeting = self.row_starting(screen, GREETING, side)
                    ending = greeting + 1 + ENDING_GAP[side]
                    self.assertEqual(screen.row(ending).rstrip(), CHAT_ENDED, screen.text())
                self.assertIn(LISTING_END, view.text())
                door_file_matches_but(self, self.original, self.tree.door_file.read_bytes(), {SYSOP_CHATTED: 1})

    def test_long_chat_line_wraps_at_a_word(self):
        typed = ("the caller types a line that is longer than the screen is wide, so that the last "
                 "word moves down")
        sysop = self.start("wait:" + GREETING, "send:" + typed, "wait:moves down", r"send:\rexit\r")
        sysop.wait_for(PROMPT_SHOWN)
        sysop.keys("F1")
        view, run = self.finish()
        expected = chat_rows(typed)
        self.assertEqual(len(expected), 2)
        for screen, side in ((view, "caller"), (run.screen, "sysop")):
            greeting = self.row_starting(screen, GREETING, side)
            shown = [screen.row(greeting + offset).rstrip() for offset in (1, 2)]
            self.assertEqual(shown, expected, f"{side}'s screen:\n{screen.text()}")


def setUpModule():
    require_programs("vterm_caller")
