"""The door's waits toward its caller: a caller who stops reading is ended at the end of
his time, a hang-up while output is held ends the session as carrier lost, a slow line
gets the whole listing before the door ends, an ANSI caller's terminal is left in its own
colours, and output that never moved is reported to the sysop, never to the caller.
"""

import select
import socket
import time

from tests.e2e.caller import VtermCaller, raw_session, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.listing import SQUARE
from tests.harness.build import require_programs
from tests.harness.door import BackgroundDoor
from tests.harness.records import CARRIER_LOST, CONFIG_PORT_IRQ, SECONDS_ALLOWED, poke, read_i32, set_baud_rate
from tests.harness.waits import wait_until

# Socket buffers as small as the kernel allows: the caller's side fills at once.
SMALL_BUFFER_BYTES = 1024
ALL_NODES = 255
# What a session of a few seconds may take to end: its time, the end's 100 ticks for what
# is queued, the host's bounded flush at exit.
END_BOUND_SECONDS = 25


def log_line_of(path):
    """The session's line of the log file, without its time stamp."""
    lines = [line for line in path.read_text(encoding="utf-8").splitlines() if "end=" in line]
    if len(lines) != 1:
        raise AssertionError(f"not one session line in the log: {lines}")
    return lines[0].split(": ", 1)[1]


class HeldOutputTest(CallerTestCase):
    def start_with_a_caller_who_never_reads(self, seconds):
        """The door on fd:N over a socket pair with small buffers, 255 nodes to list and
        this many seconds allowed; the caller's end, which nobody reads."""
        self.tree = remote_tree(self, "--nodes", str(ALL_NODES), "--seconds", str(seconds))
        self.log = self.tree.root / "session.log"
        caller, door_side = socket.socketpair()
        for end in (caller, door_side):
            end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SMALL_BUFFER_BYTES)
            end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_BUFFER_BYTES)
        self.addCleanup(caller.close)
        self.started = time.monotonic()
        door = BackgroundDoor(self, self.tree, pass_fds=(door_side.fileno(),), TALVERIN_LOG=str(self.log),
                              TALVERIN_COM1=f"fd:{door_side.fileno()}")
        door_side.close()
        return door, caller

    def test_a_caller_who_never_reads_is_ended_at_his_time(self):
        door, _ = self.start_with_a_caller_who_never_reads(5)
        run = door.finish(END_BOUND_SECONDS)
        spent = time.monotonic() - self.started
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertLess(spent, END_BOUND_SECONDS)
        self.assertIn("end=time-up", log_line_of(self.log))
        written = self.tree.door_file.read_bytes()
        self.assertIn(read_i32(written, SECONDS_ALLOWED.start), (-2, -1, 0))
        self.assertEqual(written[CARRIER_LOST], 0)
        self.assertIn("characters never reached the caller: the line took none of them.",
                      self.log.read_text(encoding="utf-8"))

    def test_a_hang_up_while_output_is_held_ends_the_session_as_carrier_lost(self):
        door, caller = self.start_with_a_caller_who_never_reads(3600)
        # The listing comes, fills both buffers, and stops.
        wait_until(lambda: select.select([caller], [], [], 0)[0], 10, "the listing to start")
        time.sleep(1)
        caller.close()
        hung_up = time.monotonic()
        run = door.finish(END_BOUND_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertLess(time.monotonic() - hung_up, 5)
        self.assertIn("end=carrier-lost", log_line_of(self.log))
        written = self.tree.door_file.read_bytes()
        self.assertEqual(written[CARRIER_LOST], 1)
        self.assertNotIn("never reached", run.stderr)


class EndOfSessionTest(CallerTestCase):
    def test_slow_line_gets_the_whole_listing_and_the_terminal_its_own_colours(self):
        """At 600 baud three nodes' lines take 11 seconds, twice what the end used to wait
        for them; the caller's terminal writes what comes next in its own colours."""
        nodes = 3
        tree = remote_tree(self, "--nodes", str(nodes))
        set_baud_rate(tree, 600)
        raw = tree.root / "received"
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0,pace")
        view = VtermCaller(self, door.caller_address(), raw=raw).view()
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_caller_sees_listing(view, nodes)
        self.assertEqual(view.pen, "default")
        self.assert_stream_is_listing(raw.read_bytes(), nodes)

    def test_a_port_whose_interrupt_never_comes_is_reported_to_the_sysop(self):
        """IRQ 10 in the configuration and no vector: the library keeps COM1's vector and
        unmasks IRQ 10, and the card's IRQ 4 never reaches the program. Three nodes' lines
        fit into the send buffer, so the door gets to its end."""
        report = "characters never reached the caller: COM1's interrupt never came. Check its IRQ and vector first."
        for with_log in (False, True):
            with self.subTest("session log" if with_log else "standard error"):
                tree = remote_tree(self, "--nodes", "3")
                poke(tree.config_file, CONFIG_PORT_IRQ, 10)
                log = tree.root / "session.log"
                environment = {"TALVERIN_LOG": str(log)} if with_log else {}
                run, received = raw_session(self, tree, **environment)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertLess(len(received), 20)
                self.assertNotIn(b"never reached", received)
                lines = log.read_text(encoding="utf-8").splitlines() if with_log else run.log_lines()
                reports = [line for line in lines if report in line]
                self.assertEqual(len(reports), 1, lines)
                self.assertIn(f"{SQUARE} ", reports[0])


def setUpModule():
    require_programs("vterm_caller")
