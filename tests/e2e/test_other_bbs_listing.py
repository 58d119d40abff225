"""The door on a tree of another BBS (make_demo_bbs --bbs): the caller gets every node's
line in the settings colours, as the sysop's screen shows it, and nothing of the failure
lines, which go to the log."""

import os
import re

from tests.e2e.caller import raw_session, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.harness.door import log_without_announcement

ANSI_SEQUENCE = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
FIRST_NODE_ROW = 3


def colour_sequences_of_node(received, number):
    """The ANSI sequences of the caller's line for that node, in order: the lines after the
    title and an empty one."""
    return ANSI_SEQUENCE.findall(received.split(b"\r\n")[1 + number])


class OtherBbsListingTest(CallerTestCase):
    def test_caller_gets_the_lines_the_screen_shows(self):
        _, records_received = raw_session(self, remote_tree(self, "--no-status-bar"))
        for kind in ("synchronet", "wwiv", "mystic"):
            with self.subTest(kind):
                tree = remote_tree(self, "--no-status-bar", "--bbs", kind)
                run, received = raw_session(self, tree)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(log_without_announcement(run), [])
                text = ANSI_SEQUENCE.sub(b"", received).decode("cp437")
                for index in range(12):
                    line = run.screen.row(FIRST_NODE_ROW + index).rstrip()
                    self.assertTrue(line.startswith(f" Node [{index + 1:02}]"), run.screen.text())
                    self.assertIn(line + "\r\n", text)
                # In the colours of the BBS's own records' lines.
                self.assertEqual(colour_sequences_of_node(received, 2), colour_sequences_of_node(records_received, 2))

    def test_a_bad_node_file_is_a_failure_line_for_the_sysop_only(self):
        tree = remote_tree(self, "--no-status-bar", "--bbs", "mystic")
        os.truncate(tree.bbs / "NODES" / "chat3.dat", 40)
        run, received = raw_session(self, tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(log_without_announcement(run),
                         [f"■ {tree.bbs / 'NODES'}\\chat3.dat: 40 bytes, short of a whole 117-byte record"])
        self.assertNotIn(b"chat3", received)
        self.assertIn(b"[04]", ANSI_SEQUENCE.sub(b"", received))
