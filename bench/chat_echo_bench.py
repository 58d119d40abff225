#!/usr/bin/env python3
"""Chat echo latency: from a caller's key on a loopback socket to its echo.

Runs the door on a tmux terminal (the sysop's console) with COM1 listening on 127.0.0.1
on a one-node tree whose settings put the pause character before the node number, so
that the door waits for a key at its only line (a user's name never pauses); the
sysop opens the chat with F1; then the caller sends letters one at a time, each as soon
as the echo of the one before has arrived, and times each from the send to the arrival
of its echo. Letters only, so that every key echoes as itself. Afterwards the caller
clears the line and types EXIT, and the listing runs to its end. Prints the median, the
99th percentile and the slowest key beside the targets. It only reports.

Usage: python3 bench/chat_echo_bench.py --build BUILD [--keys N]
"""

import argparse
import statistics
import string
import sys
import time

from bench_support import WAIT_SECONDS, Arrivals, check_ended_well, use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.line import connect, read_until
from tests.harness.records import PAUSE, set_number_colour
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree

DEFAULT_KEYS = 1000
TARGET_MEDIAN_MS = 1.0
TARGET_P99_MS = 5.0
PROMPT = b"Space to Resume"
GREETING = b"How can I help you?\r\n"
CLEAR_LINE = b"\x18"  # Ctrl+X
END_CHAT = b"EXIT\r"
SETTLE_SECONDS = 0.2


def echo_times(connection, keys):
    """Milliseconds from each key's send to its echo."""
    received, times = bytearray(), []
    letters = string.ascii_lowercase.encode()
    for index in range(keys):
        key = letters[index % len(letters) : index % len(letters) + 1]
        started = time.perf_counter()
        connection.sendall(key)
        read_until(connection, key, WAIT_SECONDS, received)
        times.append((time.perf_counter() - started) * 1000.0)
        received.clear()
    return times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def measure(scope, keys):
    tree = DemoTree(scope, "--remote", "--nodes", "1")
    set_number_colour(tree, PAUSE)
    sysop = SysopTerminal(scope, tree, linger=WAIT_SECONDS, TALVERIN_COM1="listen:0", TALVERIN_SCREEN_DUMP=None)
    try:
        with connect(sysop.caller_address(WAIT_SECONDS), WAIT_SECONDS, no_delay=True) as connection:
            received = bytearray()
            read_until(connection, PROMPT, WAIT_SECONDS, received)
            sysop.keys("F1")
            read_until(connection, GREETING, WAIT_SECONDS, received)
            time.sleep(SETTLE_SECONDS)  # the sysop's colour code follows the greeting
            connection.settimeout(SETTLE_SECONDS)
            try:
                connection.recv(65536)
            except TimeoutError:
                pass
            times = echo_times(connection, keys)
            connection.sendall(CLEAR_LINE + END_CHAT)
            Arrivals(connection)  # the rest of the listing, until the door closes the line
        check_ended_well(sysop.finish(WAIT_SECONDS))
    finally:
        sysop.kill()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--keys", type=int, default=DEFAULT_KEYS, help="keys to time")
    arguments = parser.parse_args()
    try:
        use_built_programs(arguments.build)
        with Scope() as scope:
            times = measure(scope, arguments.keys)
    except (OSError, HarnessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    median, p99 = statistics.median(times), percentile(times, 0.99)
    print(f"Chat echo, caller on a loopback socket, sysop console in tmux: {len(times)} keys")
    print(f"  median   {median:7.3f} ms   target under {TARGET_MEDIAN_MS:g} ms: "
          f"{'met' if median < TARGET_MEDIAN_MS else 'not met'}")
    print(f"  99th     {p99:7.3f} ms   target under {TARGET_P99_MS:g} ms: "
          f"{'met' if p99 < TARGET_P99_MS else 'not met'}")
    print(f"  fastest  {min(times):7.3f} ms   slowest {max(times):.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
