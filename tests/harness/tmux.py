"""A terminal played by tmux, on a tmux server of its own: a command runs in it, keys go
in with send-keys, the screen comes out of capture-pane and is read by libvterm. The door
runs in one as on the sysop's terminal."""

import itertools
import os
import shlex
import subprocess

from .build import HarnessError, require_tools
from .door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS, announced_address
from .terminal import pane_cells
from .tree import DoorRun
from .waits import wait_until

TMUX_CONFIG = "set -g default-terminal tmux-256color\n"
SERVER_NUMBERS = itertools.count(1)


class Tmux:
    """A shell command in a tmux window of columns x rows; the server ends when owner
    cleans up. The command's shell sleeps for linger seconds after it, so that its last
    screen can still be read."""

    def __init__(self, owner, directory, command, columns=80, rows=25, linger=SESSION_TIMEOUT_SECONDS):
        require_tools("tmux")
        config = directory / "tmux.conf"
        config.write_text(TMUX_CONFIG)
        self.tmux = ["tmux", "-L", f"talverin-{os.getpid()}-{next(SERVER_NUMBERS)}", "-f", str(config)]
        self.columns = columns
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "main", "-x", str(columns), "-y", str(rows),
                                    f"{command}; sleep {linger}"], check=True)
        owner.addCleanup(self.kill)

    def ask(self, format_text):
        return subprocess.run(self.tmux + ["display-message", "-p", "-t", "main", format_text], capture_output=True,
                              text=True, check=True).stdout.strip()

    def capture(self, history=False):
        """The pane with its escapes: the visible screen, or with history all the rows
        that scrolled off it too."""
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-e", *(["-S", "-"] if history else []),
                                           "-t", "main"], capture_output=True, text=True, check=True).stdout

    def cells(self, history=False):
        """The rows as (character, foreground, background) in PC colours."""
        return pane_cells(self.capture(history), self.columns)

    def texts(self, history=False):
        return ["".join(character for character, _, _ in row) for row in self.cells(history)]

    def cursor(self):
        """The terminal's cursor as (column, row), from 1."""
        column, row = self.ask("#{cursor_x} #{cursor_y}").split()
        return int(column) + 1, int(row) + 1

    def keys(self, *keys):
        """tmux key names (F1, Enter, Space, Escape, M-h, NPage, S-F1, ...); any other
        text is typed as it stands."""
        subprocess.run(self.tmux + ["send-keys", "-t", "main", *keys], check=True)

    def resize(self, columns, rows):
        """The terminal takes a new size, as when its window is dragged."""
        subprocess.run(self.tmux + ["resize-window", "-t", "main", "-x", str(columns), "-y", str(rows)], check=True)
        self.columns = columns

    def pane_pid(self):
        return int(self.ask("#{pane_pid}"))

    def kill(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


class SysopTerminal(Tmux):
    """The door on tree in a tmux terminal, with its sysop console; its log goes to a file
    (or, with stderr_to_file False, to the terminal too, as when the sysop runs it by hand)
    and its exit code to another when it ends."""

    def __init__(self, owner, tree, columns=80, rows=25, linger=SESSION_TIMEOUT_SECONDS, stderr_to_file=True,
                 **environment):
        self.tree = tree
        self.exit_path = tree.root / "exit-code"
        self.stderr_path = tree.root / ("door-stderr.txt" if stderr_to_file else "no-stderr-file")
        settings = tree.door_environment(**{"TALVERIN_CONSOLE": "tty", "LANG": "C.UTF-8", **environment})
        settings.pop("PATH", None)
        exit_path = shlex.quote(str(self.exit_path))
        command = (f"cd {shlex.quote(str(tree.door_directory))} && "
                   + " ".join(f"{name}={shlex.quote(value)}" for name, value in settings.items())
                   + " " + " ".join(shlex.quote(argument) for argument in tree.door_command())
                   + (f" 2> {shlex.quote(str(self.stderr_path))}" if stderr_to_file else "") + "; "
                   + f"echo $? > {exit_path}.new; mv {exit_path}.new {exit_path}")
        super().__init__(owner, tree.root, command, columns, rows, linger)

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace") if self.stderr_path.exists() else ""

    def caller_address(self, timeout=ANNOUNCE_TIMEOUT_SECONDS):
        return announced_address(self.stderr, self.exit_path.exists, timeout)

    def door_pid(self, timeout=ANNOUNCE_TIMEOUT_SECONDS):
        """The door's process: the child of the pane's shell."""
        shell = self.pane_pid()
        children = f"/proc/{shell}/task/{shell}/children"

        def child():
            pids = open(children).read().split() if os.path.exists(children) else []
            return int(pids[0]) if pids else None
        return wait_until(child, timeout, "the door to start in tmux")

    def wait_for(self, text, timeout=SESSION_TIMEOUT_SECONDS):
        """Waits until a row of the screen holds text; returns the rows."""
        def shown():
            texts = self.texts()
            return texts if any(text in row for row in texts) else None
        try:
            return wait_until(shown, timeout, f"{text!r} on the sysop's screen")
        except HarnessError:
            raise HarnessError(f"{text!r} never showed on the sysop's screen:\n" + "\n".join(self.texts())) from None

    def wait_for_line(self, text, timeout=SESSION_TIMEOUT_SECONDS):
        """Waits until a row holds text and the cursor has gone on to the start of a later
        row: the line's Enter has been taken."""
        def ended():
            texts, (column, row) = self.texts(), self.cursor()
            holding = [number for number, shown in enumerate(texts, start=1) if text in shown]
            return holding and column == 1 and row > holding[-1]
        try:
            wait_until(ended, timeout, f"the line {text!r} on the sysop's screen")
        except HarnessError:
            raise HarnessError(f"the line {text!r} never ended on the sysop's screen:\n"
                               + "\n".join(self.texts())) from None

    def exit_code(self, timeout=SESSION_TIMEOUT_SECONDS):
        wait_until(self.exit_path.exists, timeout, "the door to end on the sysop's terminal")
        return int(self.exit_path.read_text())

    def finish(self, timeout=SESSION_TIMEOUT_SECONDS):
        code = self.exit_code(timeout)
        return DoorRun(code, self.stderr(), self.tree.dumped_screen())
