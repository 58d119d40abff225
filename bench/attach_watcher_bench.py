#!/usr/bin/env python3
"""What a watcher that never reads costs the door: a long colour-coded listing to a caller
on a loopback socket, with a peer on the door's control socket that asks to watch and then
reads nothing, against the same listing with no watcher, run by run in turn.

The watcher connects as soon as the door's socket appears (the door opens it with the
session, before the listing) and holds the connection, unread, until the door ends, while
the listing scrolls the local screen all the time. The figures are the door's CPU time
(user and system, which other load on the machine does not change) and the time from the
caller's first byte to the last; the medians and their ratios are printed, the CPU time's
beside the target (at most 1.05). It only reports.

Usage: python3 bench/attach_watcher_bench.py --build BUILD [--nodes N] [--runs N]
"""

import argparse
import resource
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

from bench_support import WAIT_SECONDS, Arrivals, check_ended_well, use_built_programs
from line_throughput_bench import make_heavy_tree
from tests.harness.build import HarnessError, Scope
from tests.harness.door import BackgroundDoor
from tests.harness.line import connect

DEFAULT_NODES = 10000
DEFAULT_RUNS = 7
TARGET_RATIO = 1.05
WATCH_HELLO = bytes([1]) + struct.pack("<H", 6) + b"TVAT" + bytes([1, 2])


class SilentWatcher(threading.Thread):
    """Connects to the tree's node 1 socket once it appears, says it watches, and never reads."""

    def __init__(self, tree):
        super().__init__(daemon=True)
        self.tree = tree
        self.connected_at = None
        self.done = threading.Event()
        self.error = None

    def run(self):
        deadline = time.monotonic() + WAIT_SECONDS
        try:
            while (path := next(self.tree.attach_directory.glob("node1.*.sock"), None)) is None:
                if time.monotonic() > deadline:
                    raise HarnessError("the door's control socket never appeared")
                time.sleep(0.0005)
            with socket.socket(socket.AF_UNIX) as peer:
                peer.connect(str(path))
                peer.sendall(WATCH_HELLO)
                self.connected_at = time.perf_counter()
                self.done.wait(WAIT_SECONDS)
        except (OSError, HarnessError) as error:
            self.error = error


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def listing_seconds(scope, tree, watch):
    """The door's CPU seconds, the listing's seconds and its bytes."""
    cpu_before = children_cpu_seconds()
    door = BackgroundDoor(scope, tree, TALVERIN_COM1="listen:0", TALVERIN_SCREEN_DUMP=None)
    watcher = SilentWatcher(tree) if watch else None
    try:
        address = door.caller_address(WAIT_SECONDS)
        if watcher:
            watcher.start()
        with connect(address, WAIT_SECONDS, no_delay=True) as connection:
            arrivals = Arrivals(connection)
        check_ended_well(door.finish(WAIT_SECONDS))
    finally:
        door.kill()
        if watcher:
            watcher.done.set()
            watcher.join(WAIT_SECONDS)
    if watcher:
        if watcher.error or watcher.connected_at is None:
            raise HarnessError(f"the watcher did not attach: {watcher.error}")
        if watcher.connected_at > arrivals.first + arrivals.seconds / 10:
            raise HarnessError(f"the watcher attached too late in the listing to count: "
                               f"{watcher.connected_at - arrivals.first:.3f} s in, of {arrivals.seconds:.3f} s")
    return children_cpu_seconds() - cpu_before, arrivals.seconds, len(arrivals.data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--nodes", type=int, default=DEFAULT_NODES, help="node lines in the listing")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="runs with and without a watcher")
    arguments = parser.parse_args()
    try:
        use_built_programs(arguments.build)
        with Scope() as scope:
            tree = make_heavy_tree(scope, arguments.nodes)
            runs = {False: [], True: []}
            sizes = set()
            for _ in range(arguments.runs):
                for watch in (False, True):
                    cpu, seconds, size = listing_seconds(scope, tree, watch)
                    runs[watch].append((cpu, seconds))
                    sizes.add(size)
    except (OSError, HarnessError, subprocess.SubprocessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1

    def median(watch, figure):
        return statistics.median(run[figure] for run in runs[watch])

    cpu_ratio = median(True, 0) / median(False, 0)
    wall_ratio = median(True, 1) / median(False, 1)
    verdict = "met" if cpu_ratio <= TARGET_RATIO else "not met"
    print(f"A watcher that never reads: {arguments.nodes} coloured node lines to a loopback caller, "
          f"{max(sizes) / 1e6:.2f} MB, median of {arguments.runs} runs each, in turn")
    print("                              door CPU     first to last byte")
    print(f"  no watcher                  {median(False, 0) * 1000:7.1f} ms   {median(False, 1) * 1000:7.1f} ms")
    print(f"  a watcher that never reads  {median(True, 0) * 1000:7.1f} ms   {median(True, 1) * 1000:7.1f} ms")
    print(f"  watched / alone             {cpu_ratio:9.4f}   {wall_ratio:9.4f}")
    print(f"  target: door CPU at most {TARGET_RATIO:g} times: {verdict}")
    if len(sizes) != 1:
        print(f"  note: the caller got different byte counts: {sorted(sizes)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
