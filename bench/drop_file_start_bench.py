#!/usr/bin/env python3
"""What starting from a drop file costs beside starting from the BBS records.

Makes one demo BBS tree, gives its node directory a DOOR32.SYS (as Synchronet writes it),
and runs BUILD/talverin headless and local, alternately from the BBS records (the node
number, SYSTEM, CONFIG.1 and ZQDOOR.1, written back at the end) and from the drop file
(--dropfile with the node directory, searched, and --local), many times each. It prints the
median wall time of each way, and their ratio. The readers only read: the figure should
not be above the records'. It only reports.

Usage: python3 bench/drop_file_start_bench.py --build BUILD [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys

from bench_support import timed_run_ms, use_built_programs
from tests.harness.build import HarnessError, Scope, program
from tests.harness.tree import DemoTree

DEFAULT_RUNS = 41
NODES = 16
# Synchronet's DOOR32.SYS for a Standard I/O program (src/sbbs3/xtrn_sec.cpp): LF.
DOOR32 = b"0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n7\nJoseph Caller\nJoe Caller\n50\n45\n1\n1\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="timed runs of each way")
    arguments = parser.parse_args()
    home = os.getcwd()
    try:
        use_built_programs(arguments.build)
        with Scope() as scope:
            tree = DemoTree(scope, "--nodes", str(NODES))
            node_directory = tree.root / "NODE1"
            node_directory.mkdir()
            (node_directory / "DOOR32.SYS").write_bytes(DOOR32)
            environment = tree.door_environment(TALVERIN_SCREEN_DUMP=None)
            door = str(program("talverin"))
            ways = {
                "BBS records": [door, "1"],
                "drop file": [door, "--dropfile", str(node_directory), "--local"],
            }
            os.chdir(tree.door_directory)
            times = {name: [] for name in ways}
            for name, argv in ways.items():
                timed_run_ms(argv, environment)  # warm the page cache
            # Alternated, so that a change in the machine's load falls on both alike.
            for _ in range(arguments.runs):
                for name, argv in ways.items():
                    times[name].append(timed_run_ms(argv, environment))
            os.chdir(home)
        records = statistics.median(times["BBS records"])
        dropped = statistics.median(times["drop file"])
        print(f"Door start-up and listing of {NODES} nodes, headless and local, {arguments.runs} runs each "
              "(alternated, plus one warm-up)")
        print(f"{'from':>12}  {'median ms':>9}  {'fastest ms':>10}")
        for name in ways:
            print(f"{name:>12}  {statistics.median(times[name]):>9.2f}  {min(times[name]):>10.2f}")
        verdict = "met" if dropped <= records * 1.05 else "not met"
        print(f"drop file / BBS records: {dropped / records:.3f} (target: no more than the records, 5% noise: {verdict})")
    except (OSError, RuntimeError, HarnessError, subprocess.CalledProcessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    finally:
        os.chdir(home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
