#!/usr/bin/env python3
"""Unpaced line throughput: a long colour-coded listing to a caller on a loopback socket.

Makes a remote demo BBS whose node lines carry as many colour codes as their fields hold
(the settings colours and codes in the node names and activity texts, each of which
becomes two ANSI sequences), so that the door writes several megabytes through its colour
translation, UART and line. A caller on 127.0.0.1 reads until the door closes the line;
the rate is the bytes received over the time from the first to the last byte. On the same
run the same bytes go through a plain loopback socket from another process, read the same
way. The door's rate, the plain copy's and their ratio are printed beside the target. It
only reports.

Usage: python3 bench/line_throughput_bench.py --build BUILD [--nodes N] [--runs N]
"""

import argparse
import socket
import statistics
import subprocess
import sys

from bench_support import Arrivals, listing_arrivals, use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.records import write_node, write_settings
from tests.harness.tree import DemoTree

DEFAULT_NODES = 10000
DEFAULT_RUNS = 5
TARGET_MB_PER_SECOND = 10.0
MB = 1e6
UPLOAD_STATUS = 10  # "Upload: " and 22 characters of the parameter

# Each code has a background other than the last one sent and a bright foreground, which
# makes the next code send its background again: two sequences a code.
SETTINGS_COLOURS = [b"@X1A", b"@X2B", b"@X3C", b"@X4D"]
NAME = b"@X5E@X6A@X7Bxyz"  # the 15 characters of a name that a line shows
PARAMETER = b"@X1C@X2D@X3E@X4A@X5Bab"  # the 22 characters of an upload's file name

SENDER = """
import socket, sys
data = open(sys.argv[1], "rb").read()
host, port = sys.argv[2].rsplit(":", 1)
with socket.create_connection((host, int(port))) as connection:
    for start in range(0, len(data), 65536):
        connection.sendall(data[start : start + 65536])
"""


def make_heavy_tree(scope, nodes):
    tree = DemoTree(scope, "--remote", "--nodes", "1")
    write_settings(tree, SETTINGS_COLOURS)
    for number in range(1, nodes + 1):
        write_node(tree, number, NAME, UPLOAD_STATUS, PARAMETER)
    return tree


def plain_copy(data_path):
    """The same bytes from another process over a loopback socket."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        address = "127.0.0.1:%d" % listener.getsockname()[1]
        sender = subprocess.Popen([sys.executable, "-c", SENDER, str(data_path), address])
        try:
            connection, _ = listener.accept()
            with connection:
                arrivals = Arrivals(connection)
        finally:
            sender.wait(60)
    return arrivals


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--nodes", type=int, default=DEFAULT_NODES, help="node lines in the listing")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="runs of each copy")
    arguments = parser.parse_args()
    try:
        use_built_programs(arguments.build)
        with Scope() as scope:
            tree = make_heavy_tree(scope, arguments.nodes)
            door_rates, plain_rates, sizes = [], [], set()
            for run in range(arguments.runs):
                arrivals = listing_arrivals(scope, tree, "listen:0")
                sizes.add(len(arrivals.data))
                door_rates.append(arrivals.bytes_per_second() / MB)
                data_path = tree.root / "listing.bin"
                data_path.write_bytes(arrivals.data)
                copy = plain_copy(data_path)
                if copy.data != arrivals.data:
                    raise HarnessError("the plain copy did not arrive whole")
                plain_rates.append(copy.bytes_per_second() / MB)
    except (OSError, HarnessError, subprocess.SubprocessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1

    door_rate, plain_rate = statistics.median(door_rates), statistics.median(plain_rates)
    verdict = "met" if door_rate >= TARGET_MB_PER_SECOND else "not met"
    print(f"Unpaced listing to a caller on a loopback socket: {arguments.nodes} coloured node lines, "
          f"{max(sizes) / MB:.2f} MB, median of {arguments.runs} runs")
    print(f"  door, first to last byte   {door_rate:9.1f} MB/s   (fastest {max(door_rates):.1f}, "
          f"slowest {min(door_rates):.1f})")
    print(f"  plain socket copy          {plain_rate:9.1f} MB/s")
    print(f"  door / plain copy          {door_rate / plain_rate:9.4f}")
    print(f"  target: at least {TARGET_MB_PER_SECOND:g} MB/s: {verdict}")
    if len(sizes) != 1:
        print(f"  note: the runs sent different byte counts: {sorted(sizes)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
