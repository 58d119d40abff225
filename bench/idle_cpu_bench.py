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
prompt is printed as the answer latency.

It only reports: a slow machine gets its own figures, not a failure.

Usage: python3 bench/idle_cpu_bench.py [--build BUILD] [--seconds S] [--console none|tty] [--caller]
Without --build it configures and builds the two programs in a temporary directory.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parent.parent
TARGET_PERCENT = 1.0
PAUSE_CHARACTER = b"\x01"
PROMPT_TEXT = "(Pause)...Space to Resume:"
# The settings file's fifth line is the colour code put before each node number.
NUMBER_COLOUR_LINE = 4
SETTLE_SECONDS = 1.0
END_TIMEOUT_SECONDS = 10.0
CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SIGTERM_EXIT_CODE = 128 + signal.SIGTERM
TMUX_COLUMNS, TMUX_ROWS = 80, 25
ENTER = b"\r"
BACKSPACE = b"\x08"  # the prompt's erase begins with one
LOOPBACK = "127.0.0.1"


def build_programs(build):
    subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "talverin", "make_demo_bbs"], check=True,
                   stdout=subprocess.DEVNULL)


def make_tree(build, root, remote):
    command = [str(build / "make_demo_bbs"), str(root), "--nodes", "2"] + (["--remote"] if remote else [])
    made = subprocess.run(command, capture_output=True, text=True, check=True)
    environment = dict(line.split("=", 1) for line in made.stdout.splitlines() if line.startswith("SYSTEM="))
    door_directory = root / "DOOR"
    settings = door_directory / "TALVERIN.INI"
    lines = settings.read_bytes().split(b"\r\n")
    lines[NUMBER_COLOUR_LINE] = PAUSE_CHARACTER
    settings.write_bytes(b"\r\n".join(lines))
    return door_directory, environment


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


class HeadlessDoor:
    def __init__(self, build, door_directory, environment):
        self.process = subprocess.Popen([str(build / "talverin"), "1"], cwd=door_directory, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.pid = self.process.pid

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=END_TIMEOUT_SECONDS)
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class TmuxDoor:
    """The door in a tmux pane of its own; the pane's process is the door itself."""

    def __init__(self, build, door_directory, environment):
        if shutil.which("tmux") is None:
            raise RuntimeError("tmux is not installed (tools/install-deps.sh installs it)")
        self.tmux = ["tmux", "-L", f"talverin-idle-{os.getpid()}", "-f", "/dev/null"]
        self.exit_file = door_directory / "exit-code"
        assignments = " ".join(f"{name}='{value}'" for name, value in environment.items())
        script = (f"cd '{door_directory}' && env {assignments} '{build / 'talverin'}' 1; "
                  f"echo $? > '{self.exit_file}'")
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "door", "-x", str(TMUX_COLUMNS), "-y", str(TMUX_ROWS),
                                    script], check=True)
        shell = int(self.ask("#{pane_pid}"))
        self.pid = self.wait_for_child(shell)

    def ask(self, format_text):
        return subprocess.run(self.tmux + ["display-message", "-p", "-t", "door", format_text], capture_output=True,
                              text=True, check=True).stdout.strip()

    @staticmethod
    def wait_for_child(shell):
        deadline = time.monotonic() + END_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            children = Path(f"/proc/{shell}/task/{shell}/children")
            pids = children.read_text().split() if children.exists() else []
            if pids:
                return int(pids[0])
            time.sleep(0.01)
        raise RuntimeError("the door did not start in tmux")

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + END_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if self.exit_file.exists() and self.exit_file.read_text().strip():
                return int(self.exit_file.read_text())
            time.sleep(0.01)
        raise RuntimeError("the door did not end in tmux")

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


def free_port():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


class Caller:
    """The caller's end of the line: reads everything the door sends, as a terminal would."""

    def __init__(self, port):
        deadline = time.monotonic() + END_TIMEOUT_SECONDS
        while True:
            try:
                self.connection = socket.create_connection((LOOPBACK, port))
                break
            except ConnectionRefusedError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the door did not listen for its caller")
                time.sleep(0.01)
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
                raise RuntimeError("the door did not answer the caller's Enter")
        return time.monotonic() - pressed

    def close(self):
        self.connection.close()


def measure(door, seconds):
    time.sleep(SETTLE_SECONDS)
    if not Path(f"/proc/{door.pid}").exists():
        raise RuntimeError("the door ended before the measurement began")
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

    workspace = Path(tempfile.mkdtemp(prefix="talverin-idle-bench-"))
    door = None
    caller = None
    latency = None
    try:
        build = Path(arguments.build).resolve() if arguments.build else workspace / "build"
        if not arguments.build:
            build_programs(build)
        door_directory, environment = make_tree(build, workspace / "bbs", arguments.caller)
        dump = workspace / "screen.txt"
        environment.update(PATH=os.environ.get("PATH", ""), TALVERIN_CONSOLE=arguments.console,
                           TALVERIN_SCREEN_DUMP=str(dump))
        port = free_port()
        if arguments.caller:
            environment["TALVERIN_COM1"] = f"listen:{LOOPBACK}:{port}"
        door_class = TmuxDoor if arguments.console == "tty" else HeadlessDoor
        door = door_class(build, door_directory, environment)
        if arguments.caller:
            caller = Caller(port)
        first, last = measure(door, arguments.seconds)
        if caller:
            # Enter answers the first node's prompt; the second node's line stops at its own.
            latency = caller.answer_latency()
            time.sleep(SETTLE_SECONDS)
        exit_code = door.stop()
        if exit_code != SIGTERM_EXIT_CODE:
            raise RuntimeError(f"the door ended with exit code {exit_code}, not {SIGTERM_EXIT_CODE} from SIGTERM")
        if not dump.exists() or PROMPT_TEXT not in dump.read_text(encoding="utf-8"):
            raise RuntimeError("the door was not at its pause prompt when it was stopped")
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        print(f"benchmark could not run: {error}", file=sys.stderr)
        return 1
    finally:
        if caller is not None:
            caller.close()
        if door is not None:
            door.close()
        shutil.rmtree(workspace, ignore_errors=True)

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
