#!/usr/bin/env python3
"""The node sources side by side: 255 nodes of each BBS kind, listed by the door and by
talverin-who, against the BBS's own records and against cat of the same files.

Makes a demo tree of 255 nodes for each kind (BUILD/make_demo_bbs --bbs KIND), then, in
one run, times per tree the door's headless listing, talverin-who's plain list and cat of
the tree's node files (the cost of reading them at all), and prints the medians with the
ratio of each kind to the BBS's records (target: at most 1.2). It only reports.

Usage: python3 bench/node_sources_bench.py --build BUILD [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys

from bench_support import timed_run_ms, use_built_programs
from tests.harness.build import HarnessError, Scope, program
from tests.harness.tree import DemoTree

KINDS = ("records", "synchronet", "wwiv", "mystic")
NODES = 255
DEFAULT_RUNS = 31
TARGET_RATIO = 1.2
CAT = "/bin/cat"


def median_ms(argv, environment, runs):
    """Median wall milliseconds of the command, from spawn to exit, after one warm-up."""
    timed_run_ms(argv, environment)
    return statistics.median(timed_run_ms(argv, environment) for _ in range(runs))


def node_files(tree):
    """Every file of the tree's node status, the user names included."""
    files = sorted(str(path) for path in (tree.bbs / "NODES").iterdir())
    names = tree.bbs / "data" / "user" / "name.dat"
    return files + ([str(names)] if names.exists() else [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="timed runs per figure")
    arguments = parser.parse_args()
    home = os.getcwd()
    try:
        use_built_programs(arguments.build)
        figures = {}
        with Scope() as scope:
            for kind in KINDS:
                tree = DemoTree(scope, "--nodes", str(NODES), "--bbs", kind)
                environment = tree.door_environment(TALVERIN_SCREEN_DUMP=None)
                os.chdir(tree.door_directory)
                door = median_ms([str(program("talverin")), "1"], environment, arguments.runs)
                who = median_ms([str(program("talverin-who"))], environment, arguments.runs)
                cat = median_ms([CAT, *node_files(tree)], environment, arguments.runs)
                os.chdir(home)
                figures[kind] = (door, who, cat)
        print(f"Node sources, {NODES} nodes each, {arguments.runs} runs per figure (plus one warm-up), medians")
        print(f"{'kind':>10}  {'door ms':>8}  {'ratio':>5}  {'who ms':>7}  {'ratio':>5}  {'cat ms':>7}  "
              f"door/cat  target: kind/records <= {TARGET_RATIO:g}")
        door_reference, who_reference, _ = figures["records"]
        for kind in KINDS:
            door, who, cat = figures[kind]
            door_ratio, who_ratio = door / door_reference, who / who_reference
            verdict = "met" if door_ratio <= TARGET_RATIO and who_ratio <= TARGET_RATIO else "not met"
            print(f"{kind:>10}  {door:>8.2f}  {door_ratio:>5.2f}  {who:>7.2f}  {who_ratio:>5.2f}  {cat:>7.2f}  "
                  f"{door / cat:>8.1f}  {verdict}")
    except (OSError, RuntimeError, HarnessError, subprocess.CalledProcessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    finally:
        os.chdir(home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
