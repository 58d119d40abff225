#!/usr/bin/env python3
"""Paced line rate: characters a second that a caller receives on a `pace` line.

Runs the door with TALVERIN_COM1=listen:0,pace and the door file's baud rate set to each
speed, a caller on 127.0.0.1 reading the whole listing. The rate is the characters after
the first read over the time from the first read to the last byte (each character of
8N1 is 10 bits on the line), printed beside the line rate with the deviation and the
target of 2 %. The listing is sized to take a few seconds at each speed. It only reports.

Usage: python3 bench/line_pace_bench.py --build BUILD [--runs N]
"""

import argparse
import statistics
import sys

from bench_support import listing_arrivals, use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.records import set_baud_rate
from tests.harness.tree import DemoTree

BITS_PER_CHARACTER = 10
TARGET_DEVIATION_PERCENT = 2.0
DEFAULT_RUNS = 1
# Speed, and the demo tree that takes some four seconds at it.
SPEEDS = [
    (2400, ("--ascii", "--nodes", "12")),
    (115200, ("--nodes", "255")),
]


def paced_rate(scope, tree):
    arrivals = listing_arrivals(scope, tree, "listen:0,pace")
    characters = len(arrivals.data) - arrivals.first_size
    if characters <= 0 or arrivals.seconds <= 0:
        raise HarnessError("the listing arrived in one piece: no rate to measure")
    return characters / arrivals.seconds, len(arrivals.data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="runs at each speed")
    arguments = parser.parse_args()
    print(f"Paced caller line, listing read on a loopback socket, median of {arguments.runs} run(s)")
    print(f"{'baud':>7}  {'bytes':>6}  {'line chars/s':>12}  {'received/s':>10}  {'deviation':>9}  target")
    try:
        use_built_programs(arguments.build)
        with Scope() as scope:
            for baud, options in SPEEDS:
                tree = DemoTree(scope, "--remote", *options)
                set_baud_rate(tree, baud)
                measured = [paced_rate(scope, tree) for _ in range(arguments.runs)]
                rate = statistics.median(rate for rate, _ in measured)
                line_rate = baud / BITS_PER_CHARACTER
                deviation = (rate / line_rate - 1) * 100
                verdict = "met" if abs(deviation) <= TARGET_DEVIATION_PERCENT else "not met"
                print(f"{baud:>7}  {measured[0][1]:>6}  {line_rate:>12.1f}  {rate:>10.1f}  {deviation:>+8.2f}%  "
                      f"within {TARGET_DEVIATION_PERCENT:g} %: {verdict}")
    except (OSError, HarnessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
