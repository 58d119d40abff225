"""The test cases' shared checks: the listing on a screen, the fatal-message screen, the
door file handed back, and the listing as a caller gets it."""

import unittest

from tests.e2e.listing import (ANSI_RESET, DASHES, DEMO_NODES, ESC, FATAL_LINE_WIDTH, caller_listing_attributes,
                               listing_output, node_line_text, split_title)
from tests.harness.build import require_programs
from tests.harness.door import log_without_announcement
from tests.harness.records import DOOR_FILE_BYTES, SECONDS_ALLOWED
from tests.harness.tree import SCREEN_COLUMNS


class DoorTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        require_programs()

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

    def assert_fatal_screen(self, run, first_row, message_lines, logged=None):
        """The banner, 75 dashes and the message on the screen from first_row on, and the
        failure as one line in the log: logged (a missing file by its host path), or the
        message's lines joined."""
        rows = [run.screen.row(first_row + i).rstrip() for i in range(2 + len(message_lines))]
        banner = rows[0]
        self.assertTrue(banner.strip(), run.screen.text())
        self.assertLessEqual(len(banner), FATAL_LINE_WIDTH)
        self.assertEqual(rows[1:], [DASHES, *message_lines], run.screen.text())
        self.assertEqual([line.rstrip() for line in run.log_lines()], [logged or " ".join(message_lines)])
        return banner

    def assert_door_file_as_read(self, original, written, seconds_spent):
        """Every byte back as read except secondsAllowed, which holds the seconds left."""
        self.assertEqual(len(written), DOOR_FILE_BYTES)
        self.assertEqual(written[: SECONDS_ALLOWED.start], original[: SECONDS_ALLOWED.start])
        self.assertEqual(written[SECONDS_ALLOWED.stop :], original[SECONDS_ALLOWED.stop : DOOR_FILE_BYTES])
        allowed = int.from_bytes(original[SECONDS_ALLOWED], "little", signed=True)
        left = int.from_bytes(written[SECONDS_ALLOWED], "little", signed=True)
        self.assertTrue(allowed - seconds_spent - 2 <= left <= allowed, f"{left} of {allowed}")


class CallerTestCase(DoorTestCase):
    def assert_stream_is_listing(self, received, nodes=len(DEMO_NODES), ansi=True):
        """Everything the caller got of a session that ended the orderly way."""
        title_codes, after_title, _ = listing_output(nodes, ansi)
        before, title, rest = split_title(received)
        self.assertEqual(before, title_codes)
        self.assertNotIn(ESC, title)
        self.assertEqual(rest, after_title + (ANSI_RESET if ansi else b""))

    def assert_caller_sees_listing(self, view, nodes=len(DEMO_NODES), ansi=True):
        """The title on the first row, then every node line in the colours the ANSI
        sequences give (light grey on black throughout for an ASCII caller)."""
        self.assertEqual(view.result, "ok", view.output)
        self.assertTrue(view.row(1).startswith("Talverin 1.0"), view.text())
        self.assertEqual(view.row(2).strip(), "")
        attributes = caller_listing_attributes(nodes)
        for number in range(1, nodes + 1):
            line = node_line_text(number)
            row = 2 + number
            self.assertEqual(view.row(row), line.ljust(SCREEN_COLUMNS), f"node {number}")
            expected = attributes[number - 1] if ansi else bytes([0x07] * len(line))
            self.assertEqual(view.attributes_of(row)[: len(line)].hex(), expected.hex(), f"colours of node {number}")
        self.assertEqual(view.cursor, (1, 3 + nodes))

    def assert_handed_back(self, tree, original, run, spent):
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(log_without_announcement(run), [])
        self.assertTrue(tree.door_file_written())
        self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)


def door_file_matches_but(test, original, written, changed_offsets):
    """Every byte of the door file back as read, except secondsAllowed and changed_offsets
    (a dict offset -> expected value)."""
    test.assertEqual(len(written), DOOR_FILE_BYTES)
    expected = bytearray(original[: DOOR_FILE_BYTES])
    for offset, value in changed_offsets.items():
        expected[offset] = value
    seconds = SECONDS_ALLOWED
    expected[seconds] = written[seconds]
    test.assertEqual(bytes(written).hex(), bytes(expected).hex())
