"""The sysop's terminal smaller than the door's 80x25 screen, played by tmux: its last row
says so, the rows and columns that fit are drawn, and the whole screen comes back when the
terminal grows. The demo tree's --pause stops every node line, so the door keeps its
screen still while the terminal changes size."""

from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import PAUSE_PROMPT
from tests.harness.build import require_tools
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until


PROMPT_SHOWN = "Space to Resume"
CALLER = "Ann Lee"
NODES = 20
SMALL = (70, 20)


def notice(columns, rows):
    return f"terminal is {columns}x{rows}; the door's screen is 80x25"


def rows_of(sysop):
    """The terminal's rows as text (capture-pane ends its last row with a line end too)."""
    texts = sysop.texts()
    return texts[:-1] if texts and texts[-1] == "" else texts


def reverse_video_row(sysop):
    """The text of the row that tmux shows in reverse video."""
    pane = sysop.capture()
    return next((line for line in pane.split("\n") if "\x1b[7m" in line), "")


def prompt_row(texts):
    return next((number for number, text in enumerate(texts, start=1) if PROMPT_SHOWN in text), 0)


class SmallTerminalTest(DoorTestCase):
    def start(self, columns=80, rows=25):
        require_tools("tmux")
        self.tree = DemoTree(self, "--pause", "--nodes", str(NODES), "--caller", CALLER)
        self.sysop = SysopTerminal(self, self.tree, columns=columns, rows=rows)
        return self.sysop

    def wait_for_screen(self, expected, what):
        try:
            wait_until(lambda: rows_of(self.sysop) == expected, 20, what)
        except AssertionError:
            self.assertEqual(rows_of(self.sysop), expected, what)

    def answer_every_pause(self):
        """Space at each prompt until the list has ended; the door ends with it."""
        def ended():
            if self.sysop.exit_path.exists():
                return True
            self.sysop.keys("Space")
            return False
        wait_until(ended, 40, "the listing to run to its end")
        run = self.sysop.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(" Node [20]", run.screen.text())
        self.assertNotIn(PROMPT_SHOWN, run.screen.text())

    def test_a_terminal_that_shrinks_says_so_and_gets_everything_back_when_it_grows(self):
        sysop = self.start()
        texts = sysop.wait_for(PROMPT_SHOWN)
        self.assertIn(CALLER, "\n".join(texts[:2]), "the demo's caller on the status bar")
        self.assertTrue(texts[prompt_row(texts) - 1].rstrip().endswith("Node [" + PAUSE_PROMPT.rstrip()))
        # Answer pauses until the prompt stands below what the small terminal shows.
        for _ in range(NODES):
            if prompt_row(texts) > SMALL[1]:
                break
            row = prompt_row(texts)
            sysop.keys("Space")
            texts = wait_until(lambda: (lambda now: now if prompt_row(now) > row else None)(sysop.texts()), 20,
                               "the next node's pause")
        self.assertGreater(prompt_row(texts), SMALL[1])
        whole = rows_of(sysop)
        self.assertEqual(len(whole), 25)

        sysop.resize(*SMALL)
        sysop.wait_for(notice(*SMALL))
        small = rows_of(sysop)
        self.assertIn(notice(*SMALL), reverse_video_row(sysop))
        self.assertEqual(len(small), SMALL[1])
        self.assertEqual(small[-1].rstrip(), notice(*SMALL), "the notice on the last row")
        self.assertEqual([row.rstrip() for row in small[:-1]],
                         [row[: SMALL[0]].rstrip() for row in whole[: SMALL[1] - 1]], "what fits, drawn")
        self.assertNotIn(PROMPT_SHOWN, "\n".join(small))

        sysop.resize(80, 25)
        self.wait_for_screen(whole, "the whole screen again once the terminal grew back")
        self.answer_every_pause()

    def test_a_terminal_one_row_short_from_the_start_says_so(self):
        sysop = self.start(rows=24)
        sysop.wait_for(PROMPT_SHOWN)
        texts = rows_of(sysop)
        self.assertEqual(len(texts), 24)
        self.assertEqual(texts[-1].rstrip(), notice(80, 24))
        sysop.resize(80, 25)
        wait_until(lambda: len(rows_of(sysop)) == 25 and notice(80, 24) not in "\n".join(rows_of(sysop)), 20,
                   "the notice to go once the terminal has all 25 rows")
        self.answer_every_pause()
