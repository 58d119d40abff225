#!/usr/bin/env python3
"""CPU use of the door while it waits at a pause prompt.

Makes a demo BBS tree with BUILD/make_demo_bbs whose settings file puts the pause character
(01h) before every node number, so that the door stops at a pause prompt on its first node
line and polls for a key there. Starts BUILD/talverin on it, lets it reach the prompt, then
measures for --seconds (default 10) the door's CPU time (user plus system) over the wall time,
and prints it beside the target of 1 % of one core. The screen dump taken at the end (the door
is stopped with SIGTERM) shows that the door was at the prompt all along.

With --console none (the default) the door runs headless; with --console tty it runs with the
sysop console on a terminal played by tmux, whose screen the console keeps up to date. With
--caller the session is a remote one: a caller on a socket (COM1 as a listen line) reads what
the door sends, and at the end presses Enter; the time until the door starts to erase the
prompt is printed as the answer latency. A local session without the sysop's console has
nobody who could answer a prompt, and the door does not wait at one there: headless, the
session is always the remote one.

It only reports: a slow machine gets its own figures, not a failure.

Usage: python3 bench/idle_cpu_bench.py [--build BUILD] [--seconds S] [--console none|tty] [--caller]
Without --build it configures and builds the two programs in a temporary directory.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from bench_support import REPOSITORY, use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.door import BackgroundDoor
from tests.harness.line import connect
from tests.harness.records import PAUSE, set_number_colour
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree

TARGET_PERCENT = 1.0
PROMPT_TEXT = "(Pause)...Space to Resume:"
SETTLE_SECONDS = 1.0
END_TIMEOUT_SECONDS = 10.0
CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SIGTERM_EXIT_CODE = 128 + signal.SIGTERM
ENTER = b"\r"
BACKSPACE = b"\x08"  # the prompt's erase begins with one


def build_programs(build):
    subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "talverin", "make_demo_bbs"], check=True,
                   stdout=subprocess.DEVNULL)


def make_tree(scope, remote):
    """Two nodes, each line stopping at a pause prompt before its number."""
    tree = DemoTree(scope, "--nodes", "2", *(["--remote"] if remote else []))
    set_number_colour(tree, PAUSE)
    return tree


class CpuSample:
    """The process's CPU time so far: from schedstat in nanoseconds, and user and system
    apart from stat in clock ticks."""

    def __init__(self, pid):
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        self.user_seconds = int(fields[11]) / CLOCK_TICKS_PER_SECOND
        self.system_seconds = int(fields[12]) / CLOCK_TICKS_PER_SECOND
        schedstat = Path(f"/proc/{pid}/schedstat")
        self.cpu_seconds = (int(schedstat.read_text().split()[0]) / 1e9 if schedstat.exists()
                            else self.user_seconds + self.system_seconds)
        self.wakeups = sum(int(line.split()[1]) for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                           if line.startswith("voluntary_ctxt_switches"))
        self.wall = time.monotonic()


class HeadlessDoor(BackgroundDoor):
    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.finish(END_TIMEOUT_SECONDS).returncode


class TmuxDoor(SysopTerminal):
    """The door on a terminal played by tmux; its process is the child of the pane's shell."""

    def __init__(self, scope, tree, **environment):
        super().__init__(scope, tree, **environment)
        self.pid = self.door_pid(END_TIMEOUT_SECONDS)

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        return self.exit_code(END_TIMEOUT_SECONDS)


class Caller:
    """The caller's end of the line: reads everything the door sends, as a terminal would."""

    def __init__(self, address):
        self.connection = connect(address, END_TIMEOUT_SECONDS)
        self.connection.settimeout(None)  # it waits for the door as long as the measurement lasts
        self.received = bytearray()
        self.arrived = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while data := self.connection.recv(65536):
            with self.arrived:
                self.received += data
                self.arrived.notify_all()

    def answer_latency(self):
        """Seconds from Enter to the first byte of the prompt's erase."""
        with self.arrived:
            start = len(self.received)
        pressed = time.monotonic()
        self.connection.sendall(ENTER)
        with self.arrived:
            if not self.arrived.wait_for(lambda: BACKSPACE in self.received[start:], timeout=END_TIMEOUT_SECONDS):
                raise HarnessError("the door did not answer the caller's Enter")
        return time.monotonic() - pressed

    def close(self):
        self.connection.close()


def measure(door, seconds):
    time.sleep(SETTLE_SECONDS)
    if not Path(f"/proc/{door.pid}").exists():
        raise HarnessError("the door ended before the measurement began")
    first = CpuSample(door.pid)
    time.sleep(seconds)
    last = CpuSample(door.pid)
    return first, last


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", help="a CMake build directory with talverin and make_demo_bbs")
    parser.add_argument("--seconds", type=float, default=10.0, help="how long to measure the wait")
    parser.add_argument("--console", choices=("none", "tty"), default="none", help="the sysop console")
    parser.add_argument("--caller", action="store_true", help="a remote session with a caller on a socket")
    arguments = parser.parse_args()
    if arguments.console == "none":
        arguments.caller = True

    caller = None
    latency = None
    try:
        with Scope() as scope, tempfile.TemporaryDirectory(prefix="talverin-idle-build-") as workspace:
            build = Path(arguments.build) if arguments.build else Path(workspace) / "build"
            if not arguments.build:
                build_programs(build)
            use_built_programs(build)
            tree = make_tree(scope, arguments.caller)
            settings = {"TALVERIN_CONSOLE": arguments.console}
            if arguments.caller:
                settings["TALVERIN_COM1"] = "listen:0"
            door_class = TmuxDoor if arguments.console == "tty" else HeadlessDoor
            door = door_class(scope, tree, **settings)
            if arguments.caller:
                caller = Caller(door.caller_address())
                scope.callback(caller.close)
            first, last = measure(door, arguments.seconds)
            if caller:
                # Enter answers the first node's prompt; the second node's line stops at its own.
                latency = caller.answer_latency()
                time.sleep(SETTLE_SECONDS)
            exit_code = door.stop()
            if exit_code != SIGTERM_EXIT_CODE:
                raise HarnessError(f"the door ended with exit code {exit_code}, not {SIGTERM_EXIT_CODE} from SIGTERM")
            dump = tree.screen_dump
            if not dump.exists() or PROMPT_TEXT not in dump.read_text(encoding="utf-8"):
                raise HarnessError("the door was not at its pause prompt when it was stopped")
    except (OSError, HarnessError, subprocess.SubprocessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1

    wall = last.wall - first.wall
    cpu = last.cpu_seconds - first.cpu_seconds
    user = last.user_seconds - first.user_seconds
    system = last.system_seconds - first.system_seconds
    percent = 100.0 * cpu / wall
    verdict = "met" if percent < TARGET_PERCENT else "not met"
    session = "remote, caller on a socket" if arguments.caller else "local"
    print(f"Door waiting at a pause prompt, {session}, console {arguments.console}, {wall:.2f} s wall")
    print(f"  CPU {cpu:.4f} s (user {user:.2f} s + system {system:.2f} s by clock ticks)")
    print(f"  wake-ups {(last.wakeups - first.wakeups) / wall:.1f} a second")
    print(f"  CPU use {percent:.3f} % of one core; target under {TARGET_PERCENT:g} %: {verdict}")
    if latency is not None:
        print(f"  answer to the caller's Enter after {latency * 1000:.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
