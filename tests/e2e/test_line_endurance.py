"""A node is never held by its line, whatever the caller does: a hang-up is seen within a
second whatever the queues hold (a telnet caller who floods requests without reading, a
caller who typed far ahead of a door that does not read, one who flooded the line with data
before he hung up, also on a busy machine); a caller who closes the pipe he reads has hung
up; a caller who stops reading holds the node no longer than the end's wait for him and a
second; a termination signal ends the door within a second even when the caller's output
is blocked, and a second one at once, and a hang-up signal on a line the BBS handed over
at once; a signal sent while the door starts ends it the documented way; a file size limit
never kills it.
"""

import errno
import os
import select
import signal
import socket
import subprocess
import time

from tests.e2e.caller import pause_every_line, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.test_line_trust import TELNET_DO, TELNET_IAC, TELNET_NAWS, TELNET_TTYPE, TELNET_WILL, \
    flood_without_reading
from tests.harness.build import program, require_programs, sanitized_build
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS, BackgroundDoor
from tests.harness.line import connect, read_until
from tests.harness.records import CARRIER_LOST, DOOR_FILE_BYTES, SECONDS_ALLOWED, read_i32, set_baud_rate
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until

# A hang-up is noticed within this; the door file, written when the door notices, shows it.
# The sanitizers make the door several times slower.
NOTICE_SECONDS = 1.0
SANITIZED_NOTICE_SECONDS = 3.0
# How long a caller floods the line before he hangs up.
FLOOD_SECONDS = 2.0
# The end's wait for what is still queued toward the caller: 100 BIOS ticks.
HAND_OVER_WAIT_SECONDS = 100 / 18.2065
# A caller who reads nothing, with this much time: his output fills every queue at once.
STOPPED_CALLER_SECONDS = 5
# What the door takes from its start to its session clock's, and to its exit after the end.
START_AND_EXIT_SECONDS = 0.5
# The door gone after the BBS said, by SIGHUP, that its caller has gone.
END_AFTER_HANG_UP_SIGNAL_SECONDS = 0.5
# The door gone after a termination signal, and after a second one.
END_AFTER_SIGNAL_SECONDS = 1.0
END_AFTER_SECOND_SIGNAL_SECONDS = 0.15
# A paced listing at this rate takes some fifteen seconds: a door that does not notice the
# hang-up is still writing it long after NOTICE_SECONDS.
SLOW_BAUD = 1200
SIGNALS_AT_START_RUNS = 20
# tests/e2e/library_held_at_start.cpp, built beside the door.
HELD_LIBRARY = "library_held_at_start.so"
PAUSE_PROMPT = b"Space to Resume"
# More than the door's input queue and the UART take together.
TYPED_AHEAD_BYTES = 16 * 1024


def ended_within(door, seconds):
    """Whether the door's process ended within seconds from now."""
    try:
        door.process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def notice_seconds():
    return SANITIZED_NOTICE_SECONDS if sanitized_build() else NOTICE_SECONDS


class HangUpTest(CallerTestCase):
    def assert_hang_up_noticed(self, tree, door, hung_up, within=NOTICE_SECONDS):
        """The door file written back with the carrier lost, within `within` seconds of the hang-up."""
        wait_until(tree.door_file_written, SESSION_TIMEOUT_SECONDS, "the door file to be written back")
        noticed = time.monotonic() - hung_up
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertLess(noticed, within, "the door did not notice the hang-up")
        self.assertEqual(tree.door_file.read_bytes()[CARRIER_LOST], 1, "the door file does not say the carrier was lost")
        return noticed

    def test_a_telnet_caller_who_floods_without_reading_and_hangs_up_frees_the_node(self):
        """His refusals fill the queue toward him, his requests are left unread; his hang-up
        is still a hang-up."""
        tree = remote_tree(self)
        pause_every_line(tree)
        tree.age_door_file()
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0,telnet")
        connection = connect(door.caller_address())
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        time.sleep(0.5)
        requests = bytes([TELNET_IAC, TELNET_DO, TELNET_TTYPE, TELNET_IAC, TELNET_WILL, TELNET_NAWS]) * 4096
        flood_without_reading(connection, requests)
        self.assertIsNone(door.process.poll(), door.stderr())
        connection.close()
        self.assert_hang_up_noticed(tree, door, time.monotonic())

    def test_a_caller_who_typed_far_ahead_of_a_door_that_does_not_read_is_seen_to_hang_up(self):
        """The door writes a paced listing and reads no key, so his input piles up behind a
        full queue; the end of it is seen all the same, on a socket and on pipes."""
        for line in ("listen:0,pace", "stdio,pace"):
            with self.subTest(line):
                tree = remote_tree(self)
                set_baud_rate(tree, SLOW_BAUD)
                tree.age_door_file()
                if line.startswith("stdio"):
                    door = BackgroundDoor(self, tree, stdin=subprocess.PIPE, stdout=subprocess.PIPE, TALVERIN_COM1=line)
                    sending, reading = door.process.stdin, door.process.stdout
                    read_until_fd(reading.fileno(), b"Talverin 1.0")
                    os.set_blocking(sending.fileno(), False)
                    send_what_fits(lambda data: os.write(sending.fileno(), data), TYPED_AHEAD_BYTES)
                    sending.close()
                else:
                    door = BackgroundDoor(self, tree, TALVERIN_COM1=line)
                    connection = connect(door.caller_address())
                    self.addCleanup(connection.close)
                    read_until(connection, b"Talverin 1.0")
                    connection.setblocking(False)
                    send_what_fits(connection.send, TYPED_AHEAD_BYTES)
                    connection.shutdown(socket.SHUT_WR)
                    reading = connection
                hung_up = time.monotonic()
                # He still reads, so nothing the door writes fails.
                drain = Drain(reading)
                self.addCleanup(drain.stop)
                self.assert_hang_up_noticed(tree, door, hung_up)

    def test_a_caller_who_floods_data_and_hangs_up_is_seen_to_go_within_a_second(self):
        """He reads the first page, sends as much as the line takes, then closes: the end
        of his connection comes after all he sent, and the door sees it within a second
        (three under the sanitizers), also with its core shared with two busy loops."""
        for shared in (False, True):
            with self.subTest("core shared with two busy loops" if shared else "a core of its own"):
                tree = remote_tree(self)
                pause_every_line(tree)
                tree.age_door_file()
                door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
                if shared:
                    share_one_core(self, door.pid)
                connection = connect(door.caller_address())
                self.addCleanup(connection.close)
                read_until(connection, PAUSE_PROMPT)
                flood_for(connection, FLOOD_SECONDS)
                connection.close()
                self.assert_hang_up_noticed(tree, door, time.monotonic(), notice_seconds())

    def test_a_caller_who_closes_the_pipe_he_reads_has_hung_up(self):
        for line in ("stdio", "stdio,pace"):
            with self.subTest(line):
                tree = remote_tree(self)
                pause_every_line(tree)
                set_baud_rate(tree, SLOW_BAUD)
                tree.age_door_file()
                door = BackgroundDoor(self, tree, stdin=subprocess.PIPE, stdout=subprocess.PIPE, TALVERIN_COM1=line)
                self.addCleanup(door.process.stdin.close)
                read_until_fd(door.process.stdout.fileno(), b"Talverin 1.0")
                door.process.stdout.close()
                self.assert_hang_up_noticed(tree, door, time.monotonic())


class SignalWithBlockedOutputTest(CallerTestCase):
    """The caller reads nothing: the door's output fills every queue toward him, and the
    end's flushes (what the UART holds, what the line holds) wait for a caller who takes
    nothing. The signal ends the session (128 + its number), or, when the program has
    ended it already, cuts the flushes short (0)."""

    def start_blocked(self):
        """The caller on a socket the BBS hands over, whose buffers hold a few kilobytes:
        the listing of 200 nodes does not fit."""
        tree = remote_tree(self, "--nodes", "200")
        self.original = tree.door_file.read_bytes()
        tree.age_door_file()
        caller, door_side = socket.socketpair()
        self.addCleanup(caller.close)
        self.addCleanup(door_side.close)
        door_side.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.started = time.monotonic()
        door = BackgroundDoor(self, tree, pass_fds=(door_side.fileno(),), TALVERIN_COM1=f"fd:{door_side.fileno()}")
        wait_until(lambda: select.select([caller], [], [], 0)[0], ANNOUNCE_TIMEOUT_SECONDS, "the listing to begin")
        time.sleep(0.5)
        self.assertIsNone(door.process.poll(), "the door's output was not blocked")
        return tree, door

    def assert_handed_back(self, tree, run):
        self.assertIn(run.returncode, (0, 143), run.stderr)
        written = tree.door_file.read_bytes()
        self.assertEqual(len(written), DOOR_FILE_BYTES)
        self.assertEqual(written[: SECONDS_ALLOWED.start], self.original[: SECONDS_ALLOWED.start])
        allowed = read_i32(self.original, SECONDS_ALLOWED.start)
        left = read_i32(written, SECONDS_ALLOWED.start)
        self.assertTrue(allowed - (time.monotonic() - self.started) - 2 <= left <= allowed, f"{left} of {allowed}")

    def seconds_to_end_after_signals(self, count):
        """SIGTERM count times, 50 ms apart, to a door whose output is blocked: the seconds
        from the last signal to its end, once the door file is checked."""
        tree, door = self.start_blocked()
        for _ in range(count - 1):
            door.process.send_signal(signal.SIGTERM)
            # Well within the quarter of a second that the first leaves the end's flushes.
            time.sleep(0.05)
        last = time.monotonic()
        door.process.send_signal(signal.SIGTERM)
        self.assertTrue(ended_within(door, SESSION_TIMEOUT_SECONDS), "the door did not end")
        spent = time.monotonic() - last
        self.assert_handed_back(tree, door.finish())
        return spent

    def test_a_signal_ends_the_door_within_a_second(self):
        self.assertLess(self.seconds_to_end_after_signals(1), END_AFTER_SIGNAL_SECONDS)

    def test_a_second_signal_ends_the_door_at_once(self):
        self.assertLess(self.seconds_to_end_after_signals(2), END_AFTER_SECOND_SIGNAL_SECONDS)

    def test_a_hang_up_signal_on_a_handed_over_line_lets_the_door_go_at_once(self):
        """On fd:N SIGHUP is the BBS saying that the caller has gone: the door file says
        the carrier was lost, and no wait at the end is for him."""
        tree, door = self.start_blocked()
        hung_up = time.monotonic()
        door.process.send_signal(signal.SIGHUP)
        self.assertTrue(ended_within(door, SESSION_TIMEOUT_SECONDS), "the door did not end")
        spent = time.monotonic() - hung_up
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_handed_back(tree, run)
        self.assertEqual(tree.door_file.read_bytes()[CARRIER_LOST], 1)
        self.assertLess(spent, END_AFTER_HANG_UP_SIGNAL_SECONDS)


class StoppedReaderTest(CallerTestCase):
    def test_a_caller_who_stops_reading_holds_the_node_only_for_the_end_s_wait_and_a_second(self):
        """He reads nothing from the start, so nothing moves: at the end of his time the
        door waits its hand-over wait for him, and then no flush waits for a caller who
        took nothing all that while. On a socket the BBS handed over and on a pty."""
        for line in ("fd", "pty"):
            with self.subTest(line):
                tree = remote_tree(self, "--nodes", "255", "--seconds", str(STOPPED_CALLER_SECONDS))
                if line == "fd":
                    caller, door_side = socket.socketpair()
                    self.addCleanup(caller.close)
                    for end in (caller, door_side):
                        end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
                        end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    started = time.monotonic()
                    door = BackgroundDoor(self, tree, pass_fds=(door_side.fileno(),),
                                          TALVERIN_COM1=f"fd:{door_side.fileno()}")
                    door_side.close()
                else:
                    door = BackgroundDoor(self, tree, TALVERIN_COM1="pty")
                    # The pty's caller opens it and never reads; his time starts then.
                    caller = os.open(door.caller_address(), os.O_RDWR | os.O_NOCTTY)
                    self.addCleanup(os.close, caller)
                    started = time.monotonic()
                run = door.finish()
                held = time.monotonic() - started - STOPPED_CALLER_SECONDS
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertLessEqual(read_i32(tree.door_file.read_bytes(), SECONDS_ALLOWED.start), 0)
                self.assertLess(held, HAND_OVER_WAIT_SECONDS + 1 + START_AND_EXIT_SECONDS,
                                "the node was held for a caller who took nothing")


class SignalAtStartTest(CallerTestCase):
    def assert_signal_held_at_a_fifo_ends_the_documented_way(self, where, environment_holding_at):
        """For each termination signal: the door held at start where it opens a FIFO that
        nobody writes yet (its environment from environment_holding_at(fifo)), the signal
        sent while it waits there, held back, then the FIFO opened so that it goes on. The
        door file was never read, so it is not written back."""
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                tree = DemoTree(self)
                tree.age_door_file()
                fifo = tree.root / "hold-fifo"
                os.mkfifo(fifo)
                door = BackgroundDoor(self, tree, **environment_holding_at(fifo))
                wait_until(lambda: blocked_in_open(door.pid), ANNOUNCE_TIMEOUT_SECONDS, f"the door to wait {where}")
                self.assertTrue(signal_held(door.pid, number), f"the signal is not held {where}")
                door.process.send_signal(number)
                time.sleep(0.05)
                # Without blocking: a door that the signal killed no longer waits for it.
                try:
                    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass
                run = door.finish()
                self.assertEqual(run.returncode, 128 + number, run.stderr)
                self.assertFalse(tree.door_file_written())

    def test_a_signal_while_the_door_starts_ends_it_the_documented_way(self):
        """Held where the door reads the time zone, before its handlers are in: TZ names
        the FIFO (an empty zone is UTC)."""
        self.assert_signal_held_at_a_fifo_ends_the_documented_way("in the time zone", lambda fifo: {"TZ": str(fifo)})

    def test_a_signal_while_the_libraries_start_is_held_for_the_door(self):
        """Held before main, where the libraries' start-up code runs: a library loaded
        before the door's own waits there. The door's own first code ran before it."""
        require_programs(HELD_LIBRARY)
        # The sanitizers' run time, in a sanitizer build, wants to be the first library;
        # here it cannot be. Other builds ignore the setting.
        asan_options = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        environment = {"LD_PRELOAD": str(program(HELD_LIBRARY)), "ASAN_OPTIONS": asan_options}
        self.assert_signal_held_at_a_fifo_ends_the_documented_way(
            "before main", lambda fifo: {**environment, "TALVERIN_TEST_HOLD_FIFO": str(fifo)})

    def test_a_signal_sent_at_once_to_a_door_started_with_it_blocked_ends_it_the_documented_way(self):
        """A BBS that blocks the signals before it starts the door (they stay blocked
        through the exec) leaves no moment at which one kills it: sent at once, before the
        door runs, the signal waits for the handlers, which take it although the door was
        started with it blocked. The door would wait for its caller for ever, so that it
        cannot end by itself before the signal."""
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                tree = remote_tree(self)
                tree.age_door_file()
                previous = signal.pthread_sigmask(signal.SIG_BLOCK, {number})
                try:
                    door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
                finally:
                    signal.pthread_sigmask(signal.SIG_SETMASK, previous)
                door.process.send_signal(number)
                run = door.finish(ANNOUNCE_TIMEOUT_SECONDS)
                self.assertEqual(run.returncode, 128 + number, run.stderr)
                self.assertFalse(tree.door_file_written())

    def test_many_signals_at_the_first_moment_the_door_runs_its_own_code(self):
        """From the moment the process shows the signal held or handled, each run ends
        by its orderly way (the local session may have ended by itself first: 0)."""
        tree = DemoTree(self)
        for run_number in range(SIGNALS_AT_START_RUNS):
            door = BackgroundDoor(self, tree)
            wait_until(lambda: signal_taken(door.pid), ANNOUNCE_TIMEOUT_SECONDS, "the door to take SIGTERM")
            door.process.send_signal(signal.SIGTERM)
            run = door.finish()
            self.assertIn(run.returncode, (0, 143), f"run {run_number}: {run.stderr}")


class SharedTerminal(SysopTerminal):
    """The door on the sysop's terminal in tmux with its standard error on that terminal
    too, as when the sysop runs it by hand."""

    def __init__(self, owner, tree, **environment):
        super().__init__(owner, tree, stderr_to_file=False, **environment)


class WaitNoticeTest(CallerTestCase):
    def test_where_a_line_waits_is_said_on_the_sysops_screen_and_leaves_no_stray_text(self):
        """Standard error is the console's terminal: the line is shown on the screen's
        last row while the door waits, and is gone from every row once the caller came."""
        for line in ("listen:0", "pty"):
            with self.subTest(line):
                tree = remote_tree(self)
                pause_every_line(tree)
                sysop = SharedTerminal(self, tree, TALVERIN_COM1=line)
                rows = sysop.wait_for("waiting for a caller on ")
                shown = [row for row in rows if "waiting for a caller on " in row]
                self.assertEqual(len(shown), 1, "\n".join(rows))
                self.assertIn("waiting for a caller on ", rows[-1], "the notice is not on the last row")
                place = shown[0].split("waiting for a caller on ", 1)[1].split()[0]
                if line == "pty":
                    caller = os.open(place, os.O_RDWR | os.O_NOCTTY)
                    self.addCleanup(os.close, caller)
                    read_until_fd(caller, PAUSE_PROMPT)
                else:
                    connection = connect(place)
                    self.addCleanup(connection.close)
                    read_until(connection, PAUSE_PROMPT)
                rows = sysop.wait_for(PAUSE_PROMPT.decode())
                self.assertFalse([row for row in rows if "waiting for a caller" in row], "\n".join(rows))
                self.assertIn("Talverin 1.0", "\n".join(rows))
                os.kill(sysop.door_pid(), signal.SIGTERM)
                self.assertEqual(sysop.exit_code(), 143)


class FileSizeLimitTest(CallerTestCase):
    def test_a_file_at_the_file_size_limit_is_a_failed_write_not_a_killed_door(self):
        """The capture file reaches the limit, or the door file's write-back does (the
        limit below its 1453 bytes): the write comes up short, a run-time error 101 as the
        door reports every short write."""
        for name, options, limit in (("capture", ("--capture",), 1024), ("door file", (), 1000)):
            with self.subTest(name):
                tree = DemoTree(self, *options)
                done = subprocess.run(["prlimit", f"--fsize={limit}", "--", *tree.door_command()],
                                      cwd=tree.door_directory, env=tree.door_environment(), capture_output=True,
                                      timeout=SESSION_TIMEOUT_SECONDS)
                self.assertGreaterEqual(done.returncode, 0, f"killed by signal {-done.returncode}")
                self.assertEqual(done.returncode, 101, done.stderr)


def blocked_in_open(pid):
    """Whether the process waits in the opening of a FIFO."""
    try:
        with open(f"/proc/{pid}/wchan") as wchan:
            return wchan.read() in ("wait_for_partner", "fifo_open")
    except OSError:
        return False


def signal_held(pid, number):
    """Whether the signal is blocked in the process."""
    with open(f"/proc/{pid}/status") as status:
        blocked = next(line for line in status if line.startswith("SigBlk:")).split(":", 1)[1]
    return bool(int(blocked, 16) & (1 << (number - 1)))


def signal_taken(pid):
    """Whether SIGTERM is blocked or handled in the process (or the process has ended)."""
    bit = 1 << (signal.SIGTERM - 1)
    try:
        with open(f"/proc/{pid}/status") as status:
            masks = dict(line.split(":", 1) for line in status if line.startswith(("SigBlk", "SigCgt")))
    except OSError:
        return True
    return any(int(value, 16) & bit for value in masks.values())


def share_one_core(test, pid):
    """The process runs on one core with two busy loops, which it shares them with."""
    core = max(os.sched_getaffinity(0))
    for _ in range(2):
        loop = subprocess.Popen(["sh", "-c", "while :; do :; done"], preexec_fn=lambda: os.sched_setaffinity(0, {core}))
        test.addCleanup(stop_process, loop)
    os.sched_setaffinity(pid, {core})


def stop_process(process):
    process.kill()
    process.wait()


def flood_for(connection, seconds):
    """Sends as much as the door takes for this long, reading nothing; returns the bytes sent."""
    connection.setblocking(False)
    chunk = b"x" * 65536
    sent = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not select.select([], [connection], [], 0.1)[1]:
            continue
        try:
            sent += connection.send(chunk)
        except BlockingIOError:
            pass
    return sent


def send_what_fits(send, count):
    """Sends up to count bytes without blocking; stops when the door takes no more."""
    sent = 0
    deadline = time.monotonic() + ANNOUNCE_TIMEOUT_SECONDS
    while sent < count and time.monotonic() < deadline:
        try:
            moved = send(b"x" * min(4096, count - sent))
        except BlockingIOError:
            if sent:
                break
            time.sleep(0.01)
            continue
        except OSError as error:
            if error.errno in (errno.EPIPE, errno.ECONNRESET):
                break
            raise
        sent += moved
    return sent


def read_until_fd(descriptor, wanted, timeout=ANNOUNCE_TIMEOUT_SECONDS):
    received = bytearray()
    deadline = time.monotonic() + timeout
    while wanted not in received:
        left = deadline - time.monotonic()
        if left < 0:
            raise AssertionError(f"{wanted!r} never came; got {bytes(received[-200:])!r}")
        if select.select([descriptor], [], [], min(left, 0.2))[0]:
            chunk = os.read(descriptor, 65536)
            if not chunk:
                raise AssertionError(f"the door closed the line before {wanted!r}")
            received += chunk
    return received


class Drain:
    """Reads whatever the door sends, in a thread, until the door closes the line."""

    def __init__(self, source):
        import threading
        self.descriptor = source.fileno()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            try:
                if select.select([self.descriptor], [], [], 0.05)[0] and not os.read(self.descriptor, 65536):
                    return
            except OSError:
                return

    def stop(self):
        self.stopped.set()
        self.thread.join(1)


def setUpModule():
    require_programs()
