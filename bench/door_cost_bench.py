#!/usr/bin/env python3
"""What the door costs beside a program that only links its libraries.

The yardstick is BUILD/library_hello: a C++ program linked with ncurses and libtelnet as
the door is, which prints a line and ends (or, with --block, waits on its input). Every
tree lies in a tmpfs directory (/dev/shm when there is one), where the door file's fsyncs
cost nothing, so that the figures are the door's own work. In one run of this script:

- a 1-node listing, headless and local, from spawn to exit, alternated with the hello's
  runs: the median wall times, and the median of each run's page faults (minor and major);
- the door stopped at a pause prompt in a remote session, its caller on a loopback socket,
  and the hello blocked on its input: the memory each
  has written (its anonymous pages, from /proc/PID/smaps_rollup), and the door's wake-ups a
  second there (voluntary context switches over --seconds) beside the hello's.

Each figure is printed beside the hello's with their ratio and the target. It only
reports: a slow machine gets its own figures, not a failure.

Usage: python3 bench/door_cost_bench.py --build BUILD [--runs N] [--seconds S] [--door PROGRAM]
--door times another build's talverin against this build's hello (a before and after).
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench_support import check_exit, spawn_quietly, use_built_programs
from tests.harness.build import HarnessError, Scope, program
from idle_cpu_bench import PROMPT_TEXT, Caller, make_tree
from tests.harness.door import announced_address
from tests.harness.tree import DemoTree

DEFAULT_RUNS = 41
DEFAULT_IDLE_SECONDS = 5.0
SETTLE_SECONDS = 1.0
END_TIMEOUT_SECONDS = 10.0
TMPFS = Path("/dev/shm")
SIGTERM_EXIT_CODE = 128 + signal.SIGTERM
TARGET_RUN_RATIO = 1.5
TARGET_FAULT_RATIO = 1.5
TARGET_WRITTEN_RATIO = 2.5
TARGET_WAKEUPS_A_SECOND = 1.0


class Run:
    """One run to its end: wall milliseconds and page faults."""

    def __init__(self, argv, environment):
        started = time.perf_counter()
        _, status, usage = os.wait4(spawn_quietly(argv, environment), 0)
        self.milliseconds = (time.perf_counter() - started) * 1000.0
        check_exit(status)
        self.faults = usage.ru_minflt + usage.ru_majflt


def written_kb(pid):
    """The memory the process has written: its anonymous pages, the private copies of
    written file pages among them. Not Private_Dirty, which also counts a program file's
    pages that are still dirty in the page cache after a fresh link."""
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Anonymous:"):
            return int(line.split()[1])
    raise HarnessError(f"no Anonymous in /proc/{pid}/smaps_rollup")


def voluntary_switches(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("voluntary_ctxt_switches"):
            return int(line.split()[1])
    raise HarnessError(f"no voluntary_ctxt_switches in /proc/{pid}/status")


def idle_figures(pid, seconds):
    """Memory written in kB after settling, and wake-ups a second over `seconds` after that."""
    time.sleep(SETTLE_SECONDS)
    if not Path(f"/proc/{pid}").exists():
        raise HarnessError("a program ended before its idle figures were read")
    written = written_kb(pid)
    first, started = voluntary_switches(pid), time.monotonic()
    time.sleep(seconds)
    return written, (voluntary_switches(pid) - first) / (time.monotonic() - started)


def measure_runs(door, hello, runs):
    with Scope() as scope:
        tree = DemoTree(scope, "--nodes", "1")
        environment = tree.door_environment(TALVERIN_SCREEN_DUMP=None)
        home = os.getcwd()
        os.chdir(tree.door_directory)
        try:
            Run([door, "1"], environment)  # warm the page cache
            Run([hello], environment)
            pairs = [(Run([door, "1"], environment), Run([hello], environment)) for _ in range(runs)]
        finally:
            os.chdir(home)
    return pairs


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def measure_idle(door, hello, seconds):
    """The door in a remote session, its caller on a socket reading what it sends, stopped
    at the pause prompt of its first node line; then the hello blocked on a pipe."""
    with Scope() as scope:
        tree = make_tree(scope, remote=True)
        log = tree.root / "door-stderr.txt"
        with open(log, "wb") as stderr:
            waiting = subprocess.Popen([door, "1"], cwd=tree.door_directory,
                                       env=tree.door_environment(TALVERIN_COM1="listen:0"),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        scope.callback(stop, waiting)
        address = announced_address(lambda: log.read_text(errors="replace"), lambda: waiting.poll() is not None)
        caller = Caller(address)
        scope.callback(caller.close)
        door_written, door_wakeups = idle_figures(waiting.pid, seconds)
        waiting.send_signal(signal.SIGTERM)
        exit_code = waiting.wait(END_TIMEOUT_SECONDS)
        if exit_code != -signal.SIGTERM and exit_code != SIGTERM_EXIT_CODE:
            raise HarnessError(f"the door ended with exit code {exit_code}, not {SIGTERM_EXIT_CODE} from SIGTERM")
        dump = tree.screen_dump
        if not dump.exists() or PROMPT_TEXT not in dump.read_text(encoding="utf-8"):
            raise HarnessError("the door was not at its pause prompt when it was stopped")
    blocked = subprocess.Popen([hello, "--block"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        hello_written, hello_wakeups = idle_figures(blocked.pid, seconds)
    finally:
        blocked.stdin.close()
        blocked.wait(END_TIMEOUT_SECONDS)
    return door_written, door_wakeups, hello_written, hello_wakeups


def verdict(ratio, target):
    return "met" if ratio <= target else "not met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="timed runs of each program")
    parser.add_argument("--seconds", type=float, default=DEFAULT_IDLE_SECONDS, help="how long to count wake-ups")
    parser.add_argument("--door", help="the talverin to measure, by default this build's")
    arguments = parser.parse_args()
    if TMPFS.is_dir():
        tempfile.tempdir = str(TMPFS)
    try:
        use_built_programs(arguments.build)
        hello = program("library_hello")
        if not hello.exists():
            raise HarnessError(f"{hello} is not built (configure with -DTALVERIN_BENCHMARKS=ON)")
        hello = str(hello)
        door = arguments.door or str(program("talverin"))
        pairs = measure_runs(door, hello, arguments.runs)
        door_written, door_wakeups, hello_written, hello_wakeups = measure_idle(door, hello, arguments.seconds)
    except (OSError, RuntimeError, HarnessError, subprocess.SubprocessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1

    door_ms = statistics.median(run.milliseconds for run, _ in pairs)
    hello_ms = statistics.median(run.milliseconds for _, run in pairs)
    run_ratio = statistics.median(door.milliseconds / hello.milliseconds for door, hello in pairs)
    door_faults = statistics.median(run.faults for run, _ in pairs)
    hello_faults = statistics.median(run.faults for _, run in pairs)
    print(f"Door beside a hello linked with the same libraries, on {tempfile.gettempdir()}, "
          f"{arguments.runs} alternated runs each")
    print(f"{'figure':>34}  {'door':>9}  {'hello':>9}  {'ratio':>6}  target")
    rows = [
        ("1-node run, median ms", f"{door_ms:.2f}", f"{hello_ms:.2f}", run_ratio, TARGET_RUN_RATIO),
        ("page faults, median", f"{door_faults:.0f}", f"{hello_faults:.0f}", door_faults / hello_faults,
         TARGET_FAULT_RATIO),
        ("memory written kB, waiting", f"{door_written}", f"{hello_written}", door_written / hello_written,
         TARGET_WRITTEN_RATIO),
    ]
    for name, door_figure, hello_figure, ratio, target in rows:
        print(f"{name:>34}  {door_figure:>9}  {hello_figure:>9}  {ratio:>6.2f}  "
              f"<= {target:g} x: {verdict(ratio, target)}")
    print(f"{'wake-ups a second, waiting':>34}  {door_wakeups:>9.2f}  {hello_wakeups:>9.2f}  {'':>6}  "
          f"<= {TARGET_WAKEUPS_A_SECOND:g}: {verdict(door_wakeups, TARGET_WAKEUPS_A_SECOND)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
