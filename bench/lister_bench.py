#!/usr/bin/env python3
"""Whole-process figures for the door: wall time and peak memory of one listing.

Makes demo BBS trees of 1, 16 and 255 nodes with BUILD/make_demo_bbs, runs BUILD/talverin
headless on each many times, and prints per tree the median wall time of a run and the
largest peak resident set of the door's process, beside the targets. It only reports: a slow
machine gets slow figures, not a failure.

Usage: python3 bench/lister_bench.py --build BUILD [--runs N]
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
from bench_support import check_exit, spawn_quietly, timed_run_ms, use_built_programs
from tests.harness.build import HarnessError, Scope, program
from tests.harness.tree import DemoTree

NODE_COUNTS = (1, 16, 255)
DEFAULT_RUNS = 31
TARGET_MS_AT_255_NODES = 15.0
TARGET_PEAK_RSS_MB = 10.0
SETSID = "/usr/bin/setsid"
PR_SET_CHILD_SUBREAPER = 36


def timed_run(program, environment):
    """Wall milliseconds of one run of the door, from spawn to exit."""
    return timed_run_ms([program, "1"], environment)


def peak_rss_run(program, environment):
    """Peak resident set of one run of the door, in MB.

    A child of this script starts out sharing the script's memory, and Linux keeps that
    high-water mark across exec, so the door's own figure would drown in Python's. So the
    door is forked by setsid, a small program that then exits; the orphaned door comes
    back to this script, made its subreaper, and its wait4 usage is its own."""
    launcher = spawn_quietly([SETSID, "--fork", program, "1"], environment)
    door_usage = None
    for _ in range(2):
        pid, status, usage = os.wait4(-1, 0)
        if pid != launcher:
            check_exit(status)
            door_usage = usage
    # Linux gives ru_maxrss in kilobytes.
    return door_usage.ru_maxrss / 1024.0


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def measure(program, door_directory, environment, runs):
    # posix_spawn has no working-directory action here, so the children inherit ours.
    os.chdir(door_directory)
    timed_run(program, environment)  # warm the page cache
    times = [timed_run(program, environment) for _ in range(runs)]
    peaks = [peak_rss_run(program, environment) for _ in range(runs)]
    return statistics.median(times), min(times), max(peaks)


def verdict(value, target):
    return "met" if value < target else "not met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="timed runs per tree")
    arguments = parser.parse_args()
    home = os.getcwd()
    try:
        use_built_programs(arguments.build)
        become_subreaper()
        print(f"Door listing, headless, {arguments.runs} runs per tree (plus one warm-up)")
        print(f"{'nodes':>5}  {'median ms':>9}  {'fastest ms':>10}  {'peak RSS MB':>11}  targets")
        for nodes in NODE_COUNTS:
            with Scope() as scope:
                tree = DemoTree(scope, "--nodes", str(nodes))
                environment = tree.door_environment(TALVERIN_SCREEN_DUMP=None)
                median_ms, fastest_ms, peak_mb = measure(str(program("talverin")), tree.door_directory, environment,
                                                         arguments.runs)
                os.chdir(home)
            targets = f"RSS under {TARGET_PEAK_RSS_MB:g} MB: {verdict(peak_mb, TARGET_PEAK_RSS_MB)}"
            if nodes == NODE_COUNTS[-1]:
                targets = (f"under {TARGET_MS_AT_255_NODES:g} ms: {verdict(median_ms, TARGET_MS_AT_255_NODES)}; "
                           + targets)
            print(f"{nodes:>5}  {median_ms:>9.2f}  {fastest_ms:>10.2f}  {peak_mb:>11.2f}  {targets}")
    except (OSError, RuntimeError, HarnessError, subprocess.CalledProcessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    finally:
        os.chdir(home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
