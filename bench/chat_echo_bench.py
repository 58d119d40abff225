#!/usr/bin/env python3
"""Chat echo latency: from a caller's key on a loopback socket to its echo.

Runs the door on a tmux terminal (the sysop's console) with COM1 listening on 127.0.0.1
and node 1's name holding the pause character, so that the door waits for a key; the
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
from pathlib import Path

from caller_bench_support import (PAUSE, Arrivals, BenchError, SysopTerminal, Tree, Workspace, check_build,
                                  connect, read_until)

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
        read_until(connection, received, key, f"the echo of key {index + 1}")
        times.append((time.perf_counter() - started) * 1000.0)
        received.clear()
    return times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def measure(build, workspace, keys):
    tree = Tree(build, workspace / "chat")
    tree.write_node(1, b"Jo" + PAUSE + b"hn Doe")
    sysop = SysopTerminal(build, tree, "listen:0")
    try:
        with connect(sysop.caller_address()) as connection:
            received = bytearray()
            read_until(connection, received, PROMPT, "the pause prompt")
            sysop.keys("F1")
            read_until(connection, received, GREETING, "the chat's greeting")
            time.sleep(SETTLE_SECONDS)  # the sysop's colour code follows the greeting
            connection.settimeout(SETTLE_SECONDS)
            try:
                connection.recv(65536)
            except TimeoutError:
                pass
            times = echo_times(connection, keys)
            connection.sendall(CLEAR_LINE + END_CHAT)
            Arrivals(connection)  # the rest of the listing, until the door closes the line
        sysop.finish()
    finally:
        sysop.kill()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--keys", type=int, default=DEFAULT_KEYS, help="keys to time")
    arguments = parser.parse_args()
    build = Path(arguments.build).resolve()
    try:
        check_build(build)
        with Workspace() as workspace:
            times = measure(build, workspace, arguments.keys)
    except (OSError, BenchError) as error:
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
