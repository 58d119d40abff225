"""What the benchmark scripts share beyond the test harness (tests/harness, which this
puts on the import path): the build they run, a door that must end well, a caller
reading on a socket until the line closes, and the listing as such a caller gets it.
"""

import os
import sys
import time
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY))

from tests.harness.build import HarnessError, require_programs, use_build  # noqa: E402
from tests.harness.door import BackgroundDoor  # noqa: E402
from tests.harness.line import connect  # noqa: E402

WAIT_SECONDS = 60


def use_built_programs(build):
    """Runs the programs of this build directory; HarnessError when one is not built."""
    use_build(build)
    require_programs()


def spawn_quietly(argv, environment):
    """Starts argv with its standard output and error on /dev/null; its process id."""
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        return os.posix_spawn(argv[0], argv, environment,
                              file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    finally:
        os.close(null)


def check_exit(status):
    exit_code = os.waitstatus_to_exitcode(status)
    if exit_code != 0:
        raise RuntimeError(f"the door ended with exit code {exit_code} in {os.getcwd()}")


def timed_run_ms(argv, environment):
    """Wall milliseconds of one run of the door, from spawn to exit, in the current
    directory (posix_spawn has no working-directory action here)."""
    started = time.perf_counter()
    _, status, _ = os.wait4(spawn_quietly(argv, environment), 0)
    elapsed_ms = (time.perf_counter() - started) * 1000.0
    check_exit(status)
    return elapsed_ms


def check_ended_well(run):
    if run.returncode != 0:
        raise HarnessError(f"the door ended with exit code {run.returncode}: {run.stderr}")


class Arrivals:
    """What a caller received until the line closed: the bytes, when the first and the
    last of them arrived, and how many came in the first read."""

    def __init__(self, connection):
        self.data = bytearray()
        self.first = self.last = None
        self.first_size = 0
        connection.settimeout(WAIT_SECONDS)
        while chunk := connection.recv(1 << 20):
            self.last = time.perf_counter()
            if self.first is None:
                self.first, self.first_size = self.last, len(chunk)
            self.data += chunk
        if self.first is None:
            raise HarnessError("the caller received nothing")

    @property
    def seconds(self):
        return self.last - self.first

    def bytes_per_second(self):
        """The rate after the first read: what arrived after it, over the time it took."""
        if self.last == self.first:
            raise HarnessError(f"all {len(self.data)} bytes came in one read, too few to time: list more nodes")
        return (len(self.data) - self.first_size) / self.seconds


def listing_arrivals(scope, tree, line_setting):
    """Runs the door with its caller on TALVERIN_COM1=line_setting, takes the whole
    listing as a caller would and gives its arrivals."""
    door = BackgroundDoor(scope, tree, TALVERIN_COM1=line_setting, TALVERIN_SCREEN_DUMP=None)
    try:
        with connect(door.caller_address(WAIT_SECONDS), WAIT_SECONDS, no_delay=True) as connection:
            arrivals = Arrivals(connection)
        check_ended_well(door.finish(WAIT_SECONDS))
    finally:
        door.kill()
    return arrivals
