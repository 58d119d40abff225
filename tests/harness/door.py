"""The door headless in the background, left running while a caller plays its part, and
where it says that it waits for its caller."""

import re
import subprocess

from .build import HarnessError
from .tree import DoorRun
from .waits import wait_until

# How long the door may take to reach the point where it waits for its caller, and a
# caller's whole session; generous, since a wait only ends early when things work.
ANNOUNCE_TIMEOUT_SECONDS = 20
SESSION_TIMEOUT_SECONDS = 40
ANNOUNCEMENT = re.compile(r"waiting for a caller on (\S+)")


def announced_address(read_log, ended, timeout=ANNOUNCE_TIMEOUT_SECONDS):
    """Where the door waits for its caller, as its log (read_log()) announces it: HOST:PORT
    or a pty. Fails at once when ended() says that the door ended first."""
    def announced():
        log = read_log()
        found = ANNOUNCEMENT.search(log)
        if found is None and ended():
            raise HarnessError(f"the door ended before it waited for a caller: {read_log()}")
        return found and found.group(1)
    return wait_until(announced, timeout, "the door to wait for a caller")


def log_without_announcement(run):
    """The door's log lines but the one that says where it waits for its caller."""
    return [line for line in run.log_lines() if not ANNOUNCEMENT.match(line)]


class BackgroundDoor:
    """The door started headless on tree, left running; its standard error goes to a file,
    read while it runs. An environment value of None removes that variable."""

    def __init__(self, owner, tree, args=None, pass_fds=(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 **environment):
        self.tree = tree
        self.stderr_path = tree.root / "door-stderr.txt"
        env = tree.door_environment(**environment)
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(tree.door_command(args), cwd=tree.door_directory, env=env, stdin=stdin,
                                            stdout=stdout, stderr=stderr, pass_fds=pass_fds)
        owner.addCleanup(self.kill)

    @property
    def pid(self):
        return self.process.pid

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def caller_address(self, timeout=ANNOUNCE_TIMEOUT_SECONDS):
        return announced_address(self.stderr, lambda: self.process.poll() is not None, timeout)

    def finish(self, timeout=SESSION_TIMEOUT_SECONDS):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the door did not end: {self.stderr()}") from None
        return DoorRun(code, self.stderr(), self.tree.dumped_screen())

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
