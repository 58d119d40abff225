"""The serial card behind the caller's line: which COM port and address the door finds
it at, each UART model, a port with no card, a configured IRQ that is not the card's, the
line speed when characters are paced, and a run-time error in the middle of a session.
"""

import os
import select
import time

from tests.e2e.caller import raw_session, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.listing import SQUARE, listing_output, node_line_text
from tests.harness.build import require_programs, sanitized_build
from tests.harness.door import BackgroundDoor, log_without_announcement
from tests.harness.line import connect
from tests.harness.records import CARRIER_LOST, CONFIG_PORT_IRQ, poke, set_baud_rate, set_com_port
from tests.harness.waits import wait_until


NO_CARD_LINE = f"{SQUARE} Failed to open port: 8906"
# A door whose port would not open ran no session: DOS's "not ready".
PORT_FAILED_EXIT_CODE = 21
# A hang-up is noticed within this, whatever the port's interrupts do; the sanitizers make
# the door several times slower. A door that never notices is given up on after a while.
NOTICE_SECONDS = 1.0
SANITIZED_NOTICE_SECONDS = 3.0
GIVE_UP_SECONDS = 10
BITS_PER_CHARACTER = 10  # start bit, 8 data bits, stop bit
PACE_TOLERANCE = 0.98


class UartModelTest(CallerTestCase):
    def test_every_uart_model_runs_a_session(self):
        for model in ("8250B", "16450", "16550", "16550A"):
            with self.subTest(model):
                tree = remote_tree(self)
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                started = time.monotonic()
                run, received = raw_session(self, tree, line=f"listen:0,uart={model}")
                self.assert_handed_back(tree, original, run, time.monotonic() - started)
                self.assert_stream_is_listing(received)


class ComPortTest(CallerTestCase):
    def test_com_port_of_the_configuration_with_its_standard_address(self):
        for com in (2, 5, 8):
            with self.subTest(f"COM{com}"):
                tree = remote_tree(self)
                set_com_port(tree, com)
                run, received = raw_session(self, tree, com=com)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_stream_is_listing(received)

    def test_com3_and_com4_follow_the_machine_layout(self):
        cases = [
            # machine, COM port, card options, the door finds the card
            ("at", 3, "", True),
            ("at", 4, "", True),
            ("ps2", 3, "", True),
            ("ps2", 4, "", True),
            # A card where the other machine's layout puts that port is not found.
            ("at", 3, ",base=3220,irq=3", False),
            ("at", 4, ",base=3228,irq=3", False),
            ("ps2", 3, ",base=3E8,irq=4", False),
            ("ps2", 4, ",base=2E8,irq=3", False),
        ]
        for machine, com, options, found in cases:
            with self.subTest(f"{machine} COM{com}{options}"):
                tree = remote_tree(self)
                set_com_port(tree, com)
                tree.age_door_file()
                if found:
                    run, received = raw_session(self, tree, line="listen:0" + options, com=com,
                                                TALVERIN_MACHINE=machine)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assert_stream_is_listing(received)
                    self.assertTrue(tree.door_file_written())
                else:
                    # A loopback plug needs no caller, so the door gets to the port at once.
                    run = tree.run(**{f"TALVERIN_COM{com}": "loop" + options, "TALVERIN_MACHINE": machine})
                    self.assert_no_card(tree, run, com)

    def test_port_without_a_card(self):
        cases = [
            ("no card at all", {}),
            ("a card on another COM port", {"TALVERIN_COM2": "loop"}),
            ("the card at another address", {"TALVERIN_COM1": "loop,base=2F8"}),
        ]
        for case, environment in cases:
            with self.subTest(case):
                tree = remote_tree(self)
                tree.age_door_file()
                self.assert_no_card(tree, tree.run(**environment))

    def assert_no_card(self, tree, run, com=1):
        """One line on the local console, and in the log the same naming the port, the
        file that names it and the setting; exit code 21, the door file not written back."""
        self.assertEqual(run.returncode, PORT_FAILED_EXIT_CODE, run.stderr)
        self.assertEqual(log_without_announcement(run),
                         [f"{NO_CARD_LINE} (COM{com}, as {tree.config_file} names it: no UART answers there; "
                          f"TALVERIN_COM{com} gives the door its card)"])
        self.assertIn(NO_CARD_LINE, run.screen.text())
        self.assertFalse(tree.door_file_written())


class WrongIrqTest(CallerTestCase):
    def test_a_caller_who_hangs_up_is_let_go_whatever_irq_the_configuration_names(self):
        """CONFIG names an IRQ that the card is not at (3 or 10 for COM1, whose card is at
        4): the port's interrupt never comes, the listing stops after its first
        characters, and the caller, with an hour left, hangs up. The door sees it within
        a second, the door file says so, and the node is free."""
        for irq in (3, 10):
            with self.subTest(f"IRQ {irq}"):
                tree = remote_tree(self, "--seconds", "3600")
                poke(tree.config_file, CONFIG_PORT_IRQ, irq)
                tree.age_door_file()
                door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
                with connect(door.caller_address()) as connection:
                    wait_until(lambda: select.select([connection], [], [], 0)[0], GIVE_UP_SECONDS,
                               "the first characters")
                    time.sleep(0.5)
                hung_up = time.monotonic()
                wait_until(tree.door_file_written, GIVE_UP_SECONDS, "the door to notice the hang-up")
                noticed = time.monotonic() - hung_up
                run = door.finish(GIVE_UP_SECONDS)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertLess(noticed, SANITIZED_NOTICE_SECONDS if sanitized_build() else NOTICE_SECONDS)
                self.assertEqual(tree.door_file.read_bytes()[CARRIER_LOST], 1)


class RunTimeErrorTest(CallerTestCase):
    def test_run_time_error_mid_session_still_closes_the_port(self):
        """The exit chain closes the port: what was queued reaches the caller, and the
        line is closed after it."""
        tree = remote_tree(self)
        os.truncate(tree.node_file(2), 50)
        tree.age_door_file()
        run, received = raw_session(self, tree)
        self.assertEqual(run.returncode, 100, run.stderr)
        report = [line for line in log_without_announcement(run) if line.startswith("Run-time error 100")]
        self.assertEqual(len(report), 1, run.stderr)
        self.assertFalse(tree.door_file_written())
        _, after_title, _ = listing_output(1, ansi=True)
        self.assertTrue(received.endswith(after_title), received[-300:])
        self.assertNotIn(node_line_text(2).encode("cp437"), received)


class PacedLineTest(CallerTestCase):
    def test_paced_line_is_never_faster_than_its_speed(self):
        """With pace the characters leave at the door file's line speed. A slow machine
        can only stretch the time, so only the lower bound is checked here; how close
        the rate comes is the pace benchmark's figure."""
        baud, nodes = 2400, 2
        tree = remote_tree(self, "--ascii", "--nodes", str(nodes))
        set_baud_rate(tree, baud)
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0,pace")
        arrivals = []
        with connect(door.caller_address()) as connection:
            while chunk := connection.recv(4096):
                arrivals.append((time.monotonic(), len(chunk)))
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        received = sum(size for _, size in arrivals)
        self.assertGreater(received, 100)
        # From the first arrival to the last, every byte of the later arrivals took a
        # character time, give or take the 2 % a real line's clock may be off and a
        # character at either end.
        later_bytes = received - arrivals[0][1]
        character_seconds = BITS_PER_CHARACTER / baud
        least_seconds = later_bytes * character_seconds * PACE_TOLERANCE - 2 * character_seconds
        self.assertGreaterEqual(arrivals[-1][0] - arrivals[0][0], least_seconds)


def setUpModule():
    require_programs("vterm_caller")

