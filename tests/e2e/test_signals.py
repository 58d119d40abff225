"""The BBS stopping a node: SIGTERM, SIGINT and SIGHUP end the door within a second,
whatever it is doing, the orderly way (the door file written back with the time left,
exit code 128 + the signal), also when a second signal follows the first at any gap; the
door started with standard descriptors closed; a host setting that cannot be used ("did
not start", exit code 125).
"""

import os
import random
import signal
import socket
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

from tests.e2e.caller import pause_every_line, remote_tree
from tests.e2e.door_test_case import DoorTestCase
from tests.harness.build import build_directory, require_programs
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, BackgroundDoor
from tests.harness.line import connect, read_until
from tests.harness.records import DOOR_FILE_BYTES, SECONDS_ALLOWED, read_i32, set_baud_rate
from tests.harness.signals import BLOCKING_NODES, SIGNAL_PAIRS, DoubleSignalTree
from tests.harness.tree import RUN_TIMEOUT_SECONDS, DemoTree
from tests.harness.waits import wait_until


# How long the door may take to end after the signal.
END_AFTER_SIGNAL_SECONDS = 1.0
PROMPT = b"Space to Resume"
# Doors told to stop twice, a random gap of up to MAX_GAP_SECONDS apart, this many at once.
DOUBLE_SIGNAL_RUNS = 200
DOUBLE_SIGNAL_JOBS = 5
MAX_GAP_SECONDS = 0.1


def read_rest(connection):
    """What the door still sent before it closed the line."""
    rest = bytearray()
    connection.settimeout(ANNOUNCE_TIMEOUT_SECONDS)
    try:
        while chunk := connection.recv(65536):
            rest += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return bytes(rest)


class SignalTestCase(DoorTestCase):
    def signal_and_time_the_end(self, door, number):
        """Sends the signal; the door's run and the seconds it took to end."""
        sent = time.monotonic()
        door.process.send_signal(number)
        try:
            door.process.wait(END_AFTER_SIGNAL_SECONDS * 5)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the door did not end after signal {number}: {door.stderr()}") from None
        return door.finish(), time.monotonic() - sent

    def assert_handed_back(self, tree, original, started):
        written = tree.door_file.read_bytes()
        self.assertTrue(tree.door_file_written(), "the door file was not written back")
        self.assertEqual(len(written), DOOR_FILE_BYTES)
        self.assertEqual(written[: SECONDS_ALLOWED.start], original[: SECONDS_ALLOWED.start])
        self.assertEqual(written[SECONDS_ALLOWED.stop :], original[SECONDS_ALLOWED.stop : DOOR_FILE_BYTES])
        allowed = read_i32(original, SECONDS_ALLOWED.start)
        left = read_i32(written, SECONDS_ALLOWED.start)
        spent = time.monotonic() - started
        self.assertTrue(allowed - spent - 2 <= left <= allowed, f"{left} of {allowed}")


class SignalEndTest(SignalTestCase):
    def start_remote(self, tree, line="listen:0"):
        self.original = tree.door_file.read_bytes()
        tree.age_door_file()
        self.started = time.monotonic()
        door = BackgroundDoor(self, tree, TALVERIN_COM1=line)
        connection = connect(door.caller_address())
        self.addCleanup(connection.close)
        return door, connection

    def test_signal_at_a_pause_prompt_ends_the_orderly_way(self):
        for number, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(signal.Signals(number).name):
                tree = remote_tree(self)
                pause_every_line(tree)
                door, connection = self.start_remote(tree)
                read_until(connection, PROMPT)
                run, spent = self.signal_and_time_the_end(door, number)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertLess(spent, END_AFTER_SIGNAL_SECONDS)
                self.assert_handed_back(tree, self.original, self.started)

    def test_signal_during_a_paced_listing_ends_without_sending_the_rest(self):
        for number, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            with self.subTest(signal.Signals(number).name):
                tree = remote_tree(self, "--nodes", "120")
                set_baud_rate(tree, 2400)
                door, connection = self.start_remote(tree, "listen:0,pace")
                received = read_until(connection, b"Mary Smith")
                run, spent = self.signal_and_time_the_end(door, number)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertLess(spent, END_AFTER_SIGNAL_SECONDS)
                self.assert_handed_back(tree, self.original, self.started)
                received += read_rest(connection)
                self.assertLess(received.count(b"Name "), 120, "the rest of the listing went out")

    def test_signal_during_the_drain_wait_at_the_end(self):
        """At 300 baud three nodes' lines fit into the send buffer at once, and take longer
        to go out than the end waits for them: the door is in that wait when told to stop."""
        tree = remote_tree(self, "--nodes", "3")
        set_baud_rate(tree, 300)
        door, connection = self.start_remote(tree, "listen:0,pace")
        read_until(connection, b"Talverin 1.0")
        wait_until(tree.door_file_written, ANNOUNCE_TIMEOUT_SECONDS, "the door file to be written back")
        run, spent = self.signal_and_time_the_end(door, signal.SIGTERM)
        self.assertEqual(run.returncode, 143, run.stderr)
        self.assertLess(spent, END_AFTER_SIGNAL_SECONDS)
        self.assert_handed_back(tree, self.original, self.started)

    def test_signal_while_waiting_for_the_caller_hands_nothing_back(self):
        tree = remote_tree(self)
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
        door.caller_address()
        run, spent = self.signal_and_time_the_end(door, signal.SIGTERM)
        self.assertEqual(run.returncode, 143, run.stderr)
        self.assertLess(spent, END_AFTER_SIGNAL_SECONDS)
        self.assertFalse(tree.door_file_written())
        self.assertEqual(tree.door_file.read_bytes(), original)


class DoubleSignalTest(DoorTestCase):
    def test_a_second_signal_at_any_gap_never_costs_the_record(self):
        """Output blocked, then two signals 0 to 100 ms apart (the pairs a BBS and the
        system send): every run hands the door file back whole, leaves no temporary file
        beside it and logs how it ended. A second signal only shortens the waits after."""
        random_start = random.randrange(1 << 32)
        trees = [DoubleSignalTree(self, remote_tree(self, "--nodes", str(BLOCKING_NODES)))
                 for _ in range(DOUBLE_SIGNAL_JOBS)]

        def runs_of(job):
            chance = random.Random(random_start + job)
            failures = []
            for _ in range(job, DOUBLE_SIGNAL_RUNS, DOUBLE_SIGNAL_JOBS):
                first, second = chance.choice(SIGNAL_PAIRS)
                gap = chance.uniform(0, MAX_GAP_SECONDS)
                if problems := trees[job].run(first, second, gap).problems(first, second):
                    failures.append(f"{signal.Signals(first).name} then {signal.Signals(second).name} "
                                    f"{gap * 1000:.1f} ms later: {'; '.join(problems)}")
            return failures

        with ThreadPoolExecutor(DOUBLE_SIGNAL_JOBS) as pool:
            failures = [failure for found in pool.map(runs_of, range(DOUBLE_SIGNAL_JOBS)) for failure in found]
        self.assertEqual(failures, [], f"{len(failures)} of {DOUBLE_SIGNAL_RUNS} runs (random start {random_start})")


class StandardDescriptorTest(SignalTestCase):
    def run_with_closed(self, tree, descriptor):
        """The door run by a shell that closes one standard descriptor first."""
        env = tree.door_environment()
        command = f'exec "$0" {tree.node} {descriptor}>&-'
        done = subprocess.run(["sh", "-c", command, str(build_directory() / "talverin")], cwd=tree.door_directory,
                              env=env, capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
        return done.returncode

    def test_closed_standard_descriptor_is_never_a_bbs_file(self):
        cases = [
            # name, closed descriptor, NODE.2 cut short (a run-time error 100 reported), exit code
            ("stderr closed, run-time error", 2, True, 100),
            ("stderr closed", 2, False, 0),
            ("stdin closed", 0, False, 0),
            ("stdout closed", 1, True, 100),
        ]
        for name, descriptor, cut, code in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                if cut:
                    os.truncate(tree.node_file(2), 50)
                files = sorted((tree.bbs / "NODES").iterdir()) + [tree.config_file]
                before = {path: path.read_bytes() for path in files}
                door_file = tree.door_file.read_bytes()
                self.assertEqual(self.run_with_closed(tree, descriptor), code)
                self.assertEqual({path: path.read_bytes() for path in files}, before)
                written = tree.door_file.read_bytes()
                self.assertEqual(len(written), DOOR_FILE_BYTES)
                self.assertEqual(written[: SECONDS_ALLOWED.start], door_file[: SECONDS_ALLOWED.start])


class DidNotStartTest(DoorTestCase):
    def test_unusable_host_setting_ends_with_exit_code_125(self):
        cases = [
            ("bad video", {"TALVERIN_VIDEO": "hercules"}, "talverin: TALVERIN_VIDEO="),
            ("bad line", {"TALVERIN_COM1": "nowhere:1"}, "talverin: TALVERIN_COM1="),
        ]
        for name, environment, report in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                tree.age_door_file()
                run = tree.run(**environment)
                self.assertEqual(run.returncode, 125, run.stderr)
                self.assertTrue(run.stderr.startswith(report), run.stderr)
                self.assertFalse(tree.door_file_written())


def setUpModule():
    require_programs()
