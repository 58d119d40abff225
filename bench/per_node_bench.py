#!/usr/bin/env python3
"""What the door's listing costs a node, beside a loop that only reads the same files.

Makes BBS trees of 1, 100, 1000 and 10,000 nodes (NODE.<n> files written as the BBS writes
them), on tmpfs (/dev/shm when there is one), and in one run times for each tree the door's
headless local listing and BUILD/file_read_loop, which opens, reads and closes the same node
files and does nothing else, alternated. The cost of a node is the slope of a least-squares
line through the median times; the door's slope, the loop's and their ratio are printed
beside the target. It only reports.

Usage: python3 bench/per_node_bench.py --build BUILD [--runs N] [--door PROGRAM]
--door times another build's talverin against this build's loop (a before and after).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_support import timed_run_ms, use_built_programs
from tests.harness.build import HarnessError, Scope, program
from tests.harness.records import write_node
from tests.harness.tree import DemoTree

NODE_COUNTS = (1, 100, 1000, 10000)
DEFAULT_RUNS = 15
TARGET_RATIO = 1.5
TMPFS = Path("/dev/shm")


def make_tree(scope, nodes):
    tree = DemoTree(scope, "--nodes", "1")
    for number in range(1, nodes + 1):
        write_node(tree, number, b"Caller %d" % number)
    return tree


def slope(points):
    """The least-squares slope of (x, y) points."""
    mean_x = statistics.fmean(x for x, _ in points)
    mean_y = statistics.fmean(y for _, y in points)
    return (sum((x - mean_x) * (y - mean_y) for x, y in points)
            / sum((x - mean_x) ** 2 for x, _ in points))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="timed runs of each program per tree")
    parser.add_argument("--door", help="the talverin to measure, by default this build's")
    arguments = parser.parse_args()
    if TMPFS.is_dir():
        tempfile.tempdir = str(TMPFS)
    home = os.getcwd()
    door_points, loop_points = [], []
    try:
        use_built_programs(arguments.build)
        loop = program("file_read_loop")
        if not loop.exists():
            raise HarnessError(f"{loop} is not built (configure with -DTALVERIN_BENCHMARKS=ON)")
        print(f"Cost of a node: the door's headless listing beside a loop reading the same files, on "
              f"{tempfile.gettempdir()}, {arguments.runs} alternated runs each")
        print(f"{'nodes':>6}  {'door ms':>8}  {'loop ms':>8}")
        for nodes in NODE_COUNTS:
            with Scope() as scope:
                tree = make_tree(scope, nodes)
                environment = tree.door_environment(TALVERIN_SCREEN_DUMP=None)
                door = [arguments.door or str(program("talverin")), "1"]
                reader = [str(loop), *(str(tree.node_file(n)) for n in range(1, nodes + 1))]
                os.chdir(tree.door_directory)
                timed_run_ms(door, environment)  # warm the page cache
                door_times, loop_times = [], []
                for _ in range(arguments.runs):
                    door_times.append(timed_run_ms(door, environment))
                    loop_times.append(timed_run_ms(reader, environment))
                os.chdir(home)
            door_points.append((nodes, statistics.median(door_times)))
            loop_points.append((nodes, statistics.median(loop_times)))
            print(f"{nodes:>6}  {door_points[-1][1]:>8.2f}  {loop_points[-1][1]:>8.2f}")
    except (OSError, RuntimeError, HarnessError, subprocess.CalledProcessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    finally:
        os.chdir(home)
    door_us, loop_us = slope(door_points) * 1000, slope(loop_points) * 1000
    ratio = door_us / loop_us
    print(f"per node: door {door_us:.2f} us, loop {loop_us:.2f} us, ratio {ratio:.2f} "
          f"(target <= {TARGET_RATIO:g}: {'met' if ratio <= TARGET_RATIO else 'not met'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
