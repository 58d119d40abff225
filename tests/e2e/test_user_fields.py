"""What BBS users put into NODE.<n> (their names, the detail of what they are doing) as a
real caller on a socket and the sysop's screen dump get it: colour codes work, but nothing
there clears a screen, pauses the list or reaches the caller's terminal as a control code.
"""
from tests.e2e.caller import raw_session, remote_tree
from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import DEMO_NODES, ESC, node_line_text
from tests.harness.build import require_programs
from tests.harness.records import write_node


MESSAGE_TO = 25
HOSTILE_NAME = b"@cls@\x01\x1b[2J@X0CA"  # the 15 characters the line shows
HOSTILE_PARAMETER = b"\x1b]0;owned\x07@CLS:A1@\x7f"
# As the caller gets them: each control byte a "?", the clear tokens as text, the colour
# code carried out (its background sent again after the demo's bright @X0E, then red).
NAME_SENT = b"@CLS@??[2J" + ESC + b"[0m" + ESC + b"[1;31mA"
PARAMETER_SENT = b"?]0;owned?@CLS@?" + b" " * 3


class UserFieldsTest(DoorTestCase):
    def test_user_fields_neither_clear_nor_pause_nor_control_the_caller(self):
        tree = remote_tree(self, "--nodes", "3")
        write_node(tree, 1, HOSTILE_NAME)
        write_node(tree, 2, b"Mary Smith", status_code=MESSAGE_TO, parameter=HOSTILE_PARAMETER)
        run, received = raw_session(self, tree)
        # The list ran to its end without a key: no field paused it.
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(DEMO_NODES[2][1].encode("cp437") + ESC, received)
        self.assertNotIn(ESC + b"[2J", received)
        self.assertNotIn(b"\x01", received)
        self.assertNotIn(b"\x07", received)
        # The bracket's bold @X09 makes the name's colour send its background again.
        self.assertIn(b"[" + ESC + b"[0m" + ESC + b"[1;33m" + NAME_SENT + ESC, received)
        self.assertIn(b"Msg to: " + PARAMETER_SENT + ESC, received)
        # The sysop's screen was not cleared either: the title still stands above the list.
        self.assertTrue(run.screen.row(3).startswith("Talverin 1.0"), run.screen.text())
        self.assertTrue(run.screen.row(7).startswith(node_line_text(3)), run.screen.text())


def setUpModule():
    require_programs()
