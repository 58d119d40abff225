"""What the caller's line owes the BBS and the caller whatever the caller does: a telnet
caller who floods option requests and never reads cannot grow the door; a caller who hangs
up on a paced line lets the door end at once and the BBS hears of the lost carrier; the
last characters of a paced session reach the caller; and a line that waits for its caller
waits only when the door opens the port, so a local session never waits.
"""

import errno
import select
import signal
import socket
import struct
import time

from tests.e2e.caller import pause_every_line, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.listing import ANSI_RESET
from tests.harness.build import require_programs
from tests.harness.door import ANNOUNCEMENT, ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS, BackgroundDoor
from tests.harness.line import connect, read_until_closed
from tests.harness.records import CARRIER_LOST, set_baud_rate
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until


TELNET_IAC, TELNET_WILL, TELNET_DO = 0xFF, 0xFB, 0xFD
TELNET_TTYPE, TELNET_NAWS = 24, 31

# A caller who never reads may push this much before the test counts the door as one that
# reads without end; the kernel's buffers and the door's queues hold far less.
FLOOD_LIMIT_BYTES = 64 * 1024 * 1024
FLOOD_HELD_SECONDS = 2
FLOOD_TIMEOUT_SECONDS = 30
# "A few MB": what the door may grow by while the flood lasts.
RESIDENT_GROWTH_LIMIT_KB = 8 * 1024

# How soon a door whose caller hung up must be done; a paced listing at 1200 baud takes
# some fifteen seconds.
HANG_UP_END_SECONDS = 3
SLOW_BAUD = 1200


def resident_kb(process):
    """VmRSS of a running process, in kB."""
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS in /proc status")


def flood_without_reading(connection, chunk):
    """Sends chunk again and again and reads nothing, until the door no longer takes any
    (for FLOOD_HELD_SECONDS) or FLOOD_LIMIT_BYTES went out; returns the bytes sent."""
    connection.setblocking(False)
    sent = 0
    held_since = time.monotonic()
    deadline = held_since + FLOOD_TIMEOUT_SECONDS
    while sent < FLOOD_LIMIT_BYTES and time.monotonic() < deadline:
        _, writable, _ = select.select([], [connection], [], 0.1)
        moved = 0
        if writable:
            try:
                moved = connection.send(chunk)
            except BlockingIOError:
                moved = 0
            except OSError as error:
                if error.errno in (errno.ECONNRESET, errno.EPIPE):
                    break
                raise
        if moved:
            sent += moved
            held_since = time.monotonic()
        elif time.monotonic() - held_since >= FLOOD_HELD_SECONDS:
            break
    return sent


class TelnetFloodTest(CallerTestCase):
    def test_a_caller_who_floods_option_requests_and_never_reads_cannot_grow_the_door(self):
        """The door waits at a pause prompt (in the settings file's number colour) while the caller asks for
        options it refuses, never reading a refusal."""
        tree = remote_tree(self)
        pause_every_line(tree)
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0,telnet")
        with connect(door.caller_address()) as connection:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            # Let the door reach its prompt before the flood starts.
            time.sleep(0.5)
            before = resident_kb(door.process)
            requests = bytes([TELNET_IAC, TELNET_DO, TELNET_TTYPE, TELNET_IAC, TELNET_WILL, TELNET_NAWS]) * 4096
            sent = flood_without_reading(connection, requests)
            self.assertIsNone(door.process.poll(), door.stderr())
            after = resident_kb(door.process)
        self.assertLess(sent, FLOOD_LIMIT_BYTES, "the door read on and on from a caller who never reads")
        self.assertLess(after - before, RESIDENT_GROWTH_LIMIT_KB, f"{before} kB before the flood, {after} kB after")


class PacedHangUpTest(CallerTestCase):
    def test_a_caller_who_hangs_up_lets_a_paced_door_end_at_once(self):
        tree = remote_tree(self)
        set_baud_rate(tree, SLOW_BAUD)
        tree.age_door_file()
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0,pace")
        with connect(door.caller_address()) as connection:
            wait_until(lambda: connection.recv(64), SESSION_TIMEOUT_SECONDS, "the listing to begin")
            # Gone at once, as a dropped call is: a reset, not an orderly close.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        hung_up = time.monotonic()
        run = door.finish()
        self.assertLess(time.monotonic() - hung_up, HANG_UP_END_SECONDS, "the door sent its listing to nobody")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(tree.door_file_written())
        self.assertEqual(tree.door_file.read_bytes()[CARRIER_LOST], 1, "the door file does not say the carrier was lost")


class PacedTailTest(CallerTestCase):
    def test_the_last_characters_of_a_paced_session_reach_the_caller(self):
        """The final characters (the listing's last CR LF, the ANSI reset) are still in the
        UART when the door closes the port; on a real line they still go out."""
        for model in ("16450", "16550A"):
            with self.subTest(model):
                tree = remote_tree(self)
                set_baud_rate(tree, 38400)
                door = BackgroundDoor(self, tree, TALVERIN_COM1=f"listen:0,pace,uart={model}")
                with connect(door.caller_address()) as connection:
                    received = read_until_closed(connection)
                run = door.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(received.endswith(b"\r\n" + ANSI_RESET), received[-80:])
                self.assert_stream_is_listing(received)


class LazyCallerWaitTest(CallerTestCase):
    def test_a_local_session_on_a_waiting_line_never_waits(self):
        for line in ("listen:0", "listen:0,telnet", "pty"):
            with self.subTest(line):
                tree = DemoTree(self)
                tree.age_door_file()
                run = tree.run(TALVERIN_COM1=line)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIsNone(ANNOUNCEMENT.search(run.stderr), run.stderr)
                self.assertTrue(tree.door_file_written())
                self.assert_listing(run.screen, 3)

    def test_a_remote_session_still_waits_for_its_caller_and_serves_him(self):
        tree = remote_tree(self)
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
        address = door.caller_address()
        time.sleep(0.5)
        self.assertIsNone(door.process.poll(), "the door went on without its caller")
        with connect(address) as connection:
            received = read_until_closed(connection)
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_stream_is_listing(received)

    def test_a_signal_ends_the_wait_for_a_caller(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(number).name):
                tree = remote_tree(self)
                door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
                door.caller_address()
                door.process.send_signal(number)
                started = time.monotonic()
                run = door.finish(timeout=ANNOUNCE_TIMEOUT_SECONDS)
                self.assertLess(time.monotonic() - started, 1.5)
                self.assertEqual(run.returncode, 128 + number, run.stderr)


def setUpModule():
    require_programs()
