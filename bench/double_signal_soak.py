#!/usr/bin/env python3
"""Two termination signals a random gap apart (0 to 100 ms), sent to a door whose
caller reads nothing, again and again: every run must hand the caller's record back
whole, leave no temporary file beside it and log how it ended. The figure is how many
runs held all three, by gap, beside the same count for runs with one signal only (the
reference, from the same soak), then the records back and the strays of all runs. It
only reports; its exit status is 1 when a run failed.

Usage: python3 bench/double_signal_soak.py --build BUILD [--runs N] [--jobs J]
"""

import argparse
import collections
import random
import signal
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from bench_support import use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.signals import BLOCKING_NODES, SIGNAL_PAIRS, DoubleSignalTree
from tests.harness.tree import DemoTree

DEFAULT_RUNS = 10_000
DEFAULT_JOBS = 4
MAX_GAP_MS = 100
GAP_BUCKET_MS = 10
# One run in this many, at random, sends one signal only, for the reference.
REFERENCE_EVERY = 10
FAILURES_SHOWN = 20


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.held = collections.Counter()
        self.runs = collections.Counter()
        self.records_back = 0
        self.strays = 0
        self.failures = []

    def add(self, bucket, signals, run, problems):
        with self.lock:
            self.runs[bucket] += 1
            self.records_back += run.record_back
            self.strays += len(run.strays)
            if problems:
                self.failures.append((bucket, signals, problems))
            else:
                self.held[bucket] += 1


def soak(scope, runs, jobs, random_start):
    tally = Tally()
    trees = [DoubleSignalTree(scope, DemoTree(scope, "--remote", "--nodes", str(BLOCKING_NODES))) for _ in range(jobs)]

    def worker(job):
        chance = random.Random(random_start + job)
        for _ in range(job, runs, jobs):
            first, second = chance.choice(SIGNAL_PAIRS)
            if chance.randrange(REFERENCE_EVERY) == 0:
                run = trees[job].run(first, None, 0)
                tally.add("one signal", first.name, run, run.problems(first, None))
                continue
            gap_ms = chance.uniform(0, MAX_GAP_MS)
            run = trees[job].run(first, second, gap_ms / 1000)
            low = int(gap_ms // GAP_BUCKET_MS) * GAP_BUCKET_MS
            tally.add(f"{low}-{low + GAP_BUCKET_MS} ms", f"{first.name} then {second.name}", run,
                      run.problems(first, second))

    with ThreadPoolExecutor(jobs) as pool:
        for done in [pool.submit(worker, job) for job in range(jobs)]:
            done.result()
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS)
    parser.add_argument("--jobs", type=int, default=DEFAULT_JOBS)
    parser.add_argument("--random-start", type=int, default=int(time.time()),
                        help="where the random gaps start, to run the same gaps again")
    arguments = parser.parse_args()
    use_built_programs(arguments.build)
    started = time.monotonic()
    with Scope() as scope:
        tally = soak(scope, arguments.runs, arguments.jobs, arguments.random_start)
    buckets = sorted(tally.runs, key=lambda name: (name == "one signal", int(name.split("-")[0]) if "-" in name else 0))
    print(f"{arguments.runs} runs, {arguments.jobs} at a time, random start {arguments.random_start}, "
          f"{time.monotonic() - started:.0f} s")
    for bucket in buckets:
        label = f"gap {bucket}" if bucket != "one signal" else "one signal (reference)"
        print(f"  {label:24} held {tally.held[bucket]:5} of {tally.runs[bucket]:5}")
    double = [bucket for bucket in buckets if bucket != "one signal"]
    held = sum(tally.held[bucket] for bucket in double)
    total = sum(tally.runs[bucket] for bucket in double)
    reference = tally.held["one signal"] / max(tally.runs["one signal"], 1)
    print(f"two signals: held {held} of {total} ({held / max(total, 1):.2%}); "
          f"one signal (reference): {reference:.2%}; ratio {held / max(total, 1) / max(reference, 1e-9):.3f}")
    print(f"records back: {tally.records_back} of {arguments.runs}; stray temporaries left: {tally.strays}")
    for bucket, signals, problems in tally.failures[:FAILURES_SHOWN]:
        print(f"  failed, {signals} at {bucket}: {'; '.join(problems)}")
    return 1 if tally.failures else 0


if __name__ == "__main__":
    try:
        raise SystemExit(main())
    except HarnessError as error:
        raise SystemExit(f"double_signal_soak: {error}")
