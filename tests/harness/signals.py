"""A door told to stop twice, a gap apart, while its caller reads nothing: what a BBS and
a pty both send when a caller drops. One run gives what the door left: its exit code,
the door file, the temporary files beside it and the session log's line."""

import re
import select
import signal
import socket
import time
from dataclasses import dataclass

from .door import ANNOUNCE_TIMEOUT_SECONDS, BackgroundDoor
from .records import DOOR_FILE_BYTES, SECONDS_ALLOWED, read_i32
from .waits import wait_until

# The caller's socket takes a few kilobytes: a listing of this many nodes blocks on it.
BLOCKING_NODES = 200
SOCKET_BUFFER_BYTES = 4096
# After the listing's first bytes, long enough for every queue toward the caller to fill.
BLOCK_SETTLE_SECONDS = 0.02
# The door is gone well within this after its first signal; a run that takes longer fails.
END_DEADLINE_SECONDS = 5.0
SESSION_LINE = re.compile(r" end=(\S+)(?: signal=(\S+))?(?: error=\S+)? exit=(\d+)$")


@dataclass
class DoubleSignalRun:
    returncode: int
    record_back: bool  # the door file written back whole, the time left in it
    strays: list  # names of temporary files left beside the door file
    session_line: str  # the session log's line, "" when none was written
    seconds_to_end: float  # from the first signal

    def problems(self, first, second):
        """What is wrong with this run's end, as short texts; none when all held."""
        found = []
        if not self.record_back:
            found.append("record not back")
        if self.strays:
            found.append("stray " + ", ".join(self.strays))
        expected = expected_ends(first, second)
        if self.returncode not in expected:
            found.append(f"exit code {self.returncode}")
            return found
        ended = SESSION_LINE.search(self.session_line)
        if ended is None:
            return found + [f"no session line: {self.session_line!r}"]
        if (ended.group(1), ended.group(2), int(ended.group(3))) != expected[self.returncode]:
            found.append(f"log says {ended.group(0).strip()}")
        return found


def expected_ends(first, second):
    """The exit codes that the door may end with, each with what its session line says
    (end, signal, exit): the end of the signal the door took first. That is the first one
    sent, unless both were pending before the door ran, when the system hands them over
    lowest number first. On a handed-over line a hang-up is the caller's (carrier lost,
    exit 0), whose end a stop after it may still make its own."""
    def end_of(number):
        if number == signal.SIGHUP:
            return 0, ("carrier-lost", None, 0)
        return 128 + number, ("signal", signal.Signals(number).name, 128 + number)

    return dict(end_of(number) for number in (first, second) if number is not None)


class DoubleSignalTree:
    """One demo tree that the runs use in turn: its door file is put back as it was
    before each run."""

    def __init__(self, owner, tree):
        self.owner = owner
        self.tree = tree
        self.original = tree.door_file.read_bytes()
        self.log = tree.root / "session.log"

    def strays(self):
        """Files named as the door file's temporaries are: ZQDOOR.<n>.XXXXXXXX."""
        prefix = self.tree.door_file.name + "."
        return sorted(path.name for path in self.tree.door_file.parent.iterdir() if path.name.startswith(prefix))

    def record_back(self, started):
        if not self.tree.door_file_written():
            return False
        written = self.tree.door_file.read_bytes()
        if len(written) != DOOR_FILE_BYTES:
            return False
        if written[: SECONDS_ALLOWED.start] != self.original[: SECONDS_ALLOWED.start]:
            return False
        allowed = read_i32(self.original, SECONDS_ALLOWED.start)
        left = read_i32(written, SECONDS_ALLOWED.start)
        return allowed - (time.monotonic() - started) - 2 <= left <= allowed

    def run(self, first, second, gap_seconds):
        """The door started with its caller on a handed-over socket that it fills, the
        first signal once its output is blocked, the second (if any) gap_seconds later."""
        # What an earlier run left is that run's fault, reported with it.
        for name in self.strays():
            (self.tree.door_file.parent / name).unlink()
        self.tree.door_file.write_bytes(self.original)
        self.tree.age_door_file()
        if self.log.exists():
            self.log.unlink()
        caller, door_side = socket.socketpair()
        try:
            door_side.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SOCKET_BUFFER_BYTES)
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SOCKET_BUFFER_BYTES)
            started = time.monotonic()
            door = BackgroundDoor(self.owner, self.tree, pass_fds=(door_side.fileno(),),
                                  TALVERIN_COM1=f"fd:{door_side.fileno()}", TALVERIN_LOG=str(self.log),
                                  TALVERIN_SCREEN_DUMP=None)
            wait_until(lambda: select.select([caller], [], [], 0)[0], ANNOUNCE_TIMEOUT_SECONDS, "the listing to begin")
            time.sleep(BLOCK_SETTLE_SECONDS)
            signalled = time.monotonic()
            door.process.send_signal(first)
            if second is not None:
                sleep_precisely(gap_seconds)
                door.process.send_signal(second)
            returncode = door.finish(END_DEADLINE_SECONDS).returncode
            seconds_to_end = time.monotonic() - signalled
        finally:
            caller.close()
            door_side.close()
        lines = self.log.read_text(encoding="utf-8", errors="replace").splitlines() if self.log.exists() else []
        session_lines = [line for line in lines if " end=" in line]
        return DoubleSignalRun(returncode, self.record_back(started), self.strays(),
                               session_lines[-1] if session_lines else "", seconds_to_end)


def sleep_precisely(seconds):
    """A sleep that ends close to its time also for gaps of a millisecond or less."""
    deadline = time.monotonic() + seconds
    if seconds > 0.002:
        time.sleep(seconds - 0.002)
    while time.monotonic() < deadline:
        pass


# The pairs a BBS and the system send: the BBS's stop twice, a stop and an interrupt, and
# on a handed-over line the hang-up (carrier loss there) with a stop or a second hang-up.
SIGNAL_PAIRS = (
    (signal.SIGTERM, signal.SIGTERM),
    (signal.SIGTERM, signal.SIGINT),
    (signal.SIGHUP, signal.SIGHUP),
    (signal.SIGHUP, signal.SIGTERM),
    (signal.SIGINT, signal.SIGHUP),
)
