"""What the caller-line benchmarks share: a demo BBS tree with a remote caller, the
records they change, the door run in the background with its COM1 on a socket, a
caller's socket, and the sysop's terminal in tmux.
"""

import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path

ANNOUNCEMENT = re.compile(r"waiting for a caller on (\S+)")
WAIT_SECONDS = 60
POLL_SECONDS = 0.01

DOOR_BAUD_RATE = 1114
NODE_RECORD_BYTES = 106
NODE_STATUS_CODE = 71
NODE_PARAMETER = 72
PAUSE = b"\x01"


class BenchError(Exception):
    pass


def wait_until(condition, what, timeout=WAIT_SECONDS):
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise BenchError(f"timed out waiting for {what}")
        time.sleep(POLL_SECONDS)
    return value


class Tree:
    """A demo BBS written by make_demo_bbs for a remote caller on node 1."""

    def __init__(self, build, root, *options):
        made = subprocess.run([str(build / "make_demo_bbs"), str(root), "--remote", *options],
                              capture_output=True, text=True, check=True)
        self.environment = dict(line.split("=", 1) for line in made.stdout.splitlines() if line.startswith("SYSTEM="))
        self.root = root
        self.door_directory = root / "DOOR"
        self.door_file = root / "BBS" / "DOORS" / "ZQDOOR.1"
        self.nodes = root / "BBS" / "NODES"

    def set_baud_rate(self, baud):
        data = bytearray(self.door_file.read_bytes())
        data[DOOR_BAUD_RATE : DOOR_BAUD_RATE + 4] = struct.pack("<i", baud)
        self.door_file.write_bytes(bytes(data))

    def write_node(self, number, name, status_code=1, parameter=b""):
        record = bytearray(NODE_RECORD_BYTES)
        record[0 : 1 + len(name)] = bytes([len(name)]) + name
        record[NODE_STATUS_CODE] = status_code
        record[NODE_PARAMETER : NODE_PARAMETER + 1 + len(parameter)] = bytes([len(parameter)]) + parameter
        (self.nodes / f"NODE.{number}").write_bytes(bytes(record))

    def write_settings(self, colours):
        settings = self.door_directory / "TALVERIN.INI"
        node_directory = settings.read_bytes().split(b"\r\n")[0]
        settings.write_bytes(b"\r\n".join([node_directory, *colours]) + b"\r\n")

    def door_environment(self, **settings):
        env = {"PATH": os.environ.get("PATH", ""), "TALVERIN_CONSOLE": "none", **self.environment}
        env.update(settings)
        return env


class Workspace:
    """A temporary directory for the trees, removed at the end."""

    def __enter__(self):
        self.path = Path(tempfile.mkdtemp(prefix="talverin-bench-"))
        return self.path

    def __exit__(self, *exception):
        shutil.rmtree(self.path, ignore_errors=True)


def caller_address(stderr_path, ended, what="the door"):
    def announced():
        text = stderr_path.read_text(errors="replace") if stderr_path.exists() else ""
        found = ANNOUNCEMENT.search(text)
        if found is None and ended():
            raise BenchError(f"{what} ended before it waited for a caller: {text}")
        return found and found.group(1)
    return wait_until(announced, "the door to wait for its caller")


class Door:
    """The door headless in the background, COM1 on the given line."""

    def __init__(self, build, tree, line, **settings):
        self.stderr_path = tree.root / "door-stderr.txt"
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([str(build / "talverin"), "1"], cwd=tree.door_directory,
                                            env=tree.door_environment(TALVERIN_COM1=line, **settings),
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

    def caller_address(self):
        return caller_address(self.stderr_path, lambda: self.process.poll() is not None)

    def finish(self):
        try:
            code = self.process.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise BenchError("the door did not end") from None
        if code != 0:
            raise BenchError(f"the door ended with exit code {code}: {self.stderr_path.read_text(errors='replace')}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class SysopTerminal:
    """The door on a tmux terminal (its sysop console), COM1 on the given line."""

    def __init__(self, build, tree, line):
        if shutil.which("tmux") is None:
            raise BenchError("tmux is not installed")
        self.stderr_path = tree.root / "door-stderr.txt"
        self.exit_path = tree.root / "exit-code"
        config = tree.root / "tmux.conf"
        config.write_text("set -g default-terminal tmux-256color\n")
        self.tmux = ["tmux", "-L", f"talverin-bench-{os.getpid()}", "-f", str(config)]
        settings = {**tree.environment, "TALVERIN_CONSOLE": "tty", "TALVERIN_COM1": line, "LANG": "C.UTF-8"}
        exit_path = shlex.quote(str(self.exit_path))
        script = (f"cd {shlex.quote(str(tree.door_directory))} && "
                  + " ".join(f"{name}={shlex.quote(value)}" for name, value in settings.items())
                  + f" {shlex.quote(str(build / 'talverin'))} 1 2> {shlex.quote(str(self.stderr_path))}; "
                  + f"echo $? > {exit_path}.new; mv {exit_path}.new {exit_path}; sleep {WAIT_SECONDS}")
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "door", "-x", "80", "-y", "25", script], check=True)

    def caller_address(self):
        return caller_address(self.stderr_path, self.exit_path.exists)

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", "door", *keys], check=True)

    def finish(self):
        wait_until(self.exit_path.exists, "the door to end")
        code = int(self.exit_path.read_text())
        if code != 0:
            raise BenchError(f"the door ended with exit code {code}: {self.stderr_path.read_text(errors='replace')}")

    def kill(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


def connect(address):
    host, port = address.rsplit(":", 1)
    connection = socket.create_connection((host, int(port)), timeout=WAIT_SECONDS)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def read_until(connection, received, wanted, what):
    """Reads into received (a bytearray) until wanted stands in it after what was there."""
    search_from = max(0, len(received) - len(wanted) + 1)
    deadline = time.monotonic() + WAIT_SECONDS
    while received.find(wanted, search_from) < 0:
        connection.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            raise BenchError(f"timed out waiting for {what}") from None
        if not chunk:
            raise BenchError(f"the door closed the line before {what}")
        received += chunk


class Arrivals:
    """What a caller received until the line closed: the bytes, when the first and the
    last of them arrived, and how many came in the first read."""

    def __init__(self, connection):
        self.data = bytearray()
        self.first = self.last = None
        self.first_size = 0
        connection.settimeout(WAIT_SECONDS)
        while chunk := connection.recv(1 << 20):
            self.last = time.perf_counter()
            if self.first is None:
                self.first, self.first_size = self.last, len(chunk)
            self.data += chunk
        if self.first is None:
            raise BenchError("the caller received nothing")

    @property
    def seconds(self):
        return self.last - self.first


def check_build(build):
    for program in ("talverin", "make_demo_bbs"):
        if not os.access(build / program, os.X_OK):
            raise BenchError(f"{build / program} is not built")


def listing_arrivals(build, tree, line_setting):
    """Runs the door with its caller on TALVERIN_COM1=line_setting, takes the whole
    listing as a caller would and gives its arrivals."""
    door = Door(build, tree, line_setting)
    try:
        with connect(door.caller_address()) as connection:
            arrivals = Arrivals(connection)
        door.finish()
    finally:
        door.kill()
    return arrivals
