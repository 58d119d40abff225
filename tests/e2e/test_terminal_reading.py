"""The tests' own terminal (libvterm, read through ctypes) reads colours as a terminal
shows them: a fault here would make every colour check of a tmux pane or of the caller's
expected pen pass or fail for the wrong reason."""

import unittest

from tests.harness.terminal import Terminal, pane_cells


class TerminalReadingTest(unittest.TestCase):
    def test_cells_of_a_captured_pane_in_pc_colours(self):
        cases = [
            # name, a line of a pane, (character, foreground, background) of its first cell
            ("default colours", "a", ("a", 7, 0)),
            ("normal blue on blue", "\x1b[34;44mb", ("b", 1, 1)),
            ("bold makes yellow of brown", "\x1b[1;33mc", ("c", 14, 0)),
            ("a bright code", "\x1b[91md", ("d", 12, 0)),
            ("a 256-colour code below 16", "\x1b[38;5;12;48;5;4me", ("e", 9, 1)),
            ("reset after colours", "\x1b[31;42m\x1b[0mf", ("f", 7, 0)),
            ("a character beyond ASCII", "\u25a0", ("\u25a0", 7, 0)),
        ]
        for name, line, first in cases:
            with self.subTest(name):
                rows = pane_cells(line + "\n")
                self.assertEqual(len(rows), 1)
                self.assertEqual(rows[0][0], first)

    def test_rows_and_columns_stay_apart(self):
        rows = pane_cells("\x1b[44m" + "x" * 80 + "\ny\n", columns=80)
        self.assertEqual(["".join(cell[0] for cell in row).rstrip() for row in rows], ["x" * 80, "y"])
        self.assertEqual(rows[0][79], ("x", 7, 1))

    def test_pen_after_sgr_sequences_as_a_pc_attribute(self):
        cases = [
            ("power-on", b"", 0x07),
            ("blue background, bright yellow", b"\x1b[0;34;44m\x1b[1;33m", 0x1E),
            ("a reset, then bold: bright white on black", b"\x1b[44m\x1b[0;1m", 0x0F),
            ("green on red", b"\x1b[32;41m", 0x42),
        ]
        for name, sequences, attribute in cases:
            with self.subTest(name):
                terminal = Terminal(80, 1)
                terminal.feed(sequences)
                self.assertEqual(hex(terminal.pen_attribute()), hex(attribute))
