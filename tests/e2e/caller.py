"""The caller on the door's line: the tree of a remote session, the caller's terminal
(BUILD/vterm_caller, on libvterm) and what it saw, and a plain TCP caller that only reads."""

import os
import re
import socket
import subprocess

from tests.harness.build import program
from tests.harness.door import SESSION_TIMEOUT_SECONDS, BackgroundDoor
from tests.harness.line import connect, read_until_closed
from tests.harness.records import PAUSE, set_number_colour
from tests.harness.tree import DemoTree, Screen

# The COM1 card's line when a test does not choose one: a socket the door listens on,
# on a port the system picks.
ANY_PORT_LISTENER = "listen:0"


def free_tcp_port():
    """A port nobody listens on now, for a test that names its port itself."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def remote_tree(test, *options):
    return DemoTree(test, "--remote", *options)


def pause_every_line(tree):
    """Every node line stops at a pause prompt before its number: the settings file's number
    colour holds only the pause character (a user's name or activity never pauses)."""
    set_number_colour(tree, PAUSE)


def raw_session(test, tree, line=ANY_PORT_LISTENER, com=1, **environment):
    """The door with COMn on a socket and a plain TCP caller that only reads; returns the
    door's run and every byte the caller got."""
    door = BackgroundDoor(test, tree, **{f"TALVERIN_COM{com}": line}, **environment)
    with connect(door.caller_address()) as connection:
        received = read_until_closed(connection)
    return door.finish(), received


class CallerView(Screen):
    """What vterm_caller printed: the screens of its snapshot steps, then the caller's
    final screen as a screen dump, how many bytes arrived, who closed the line, the
    telnet commands received, whether the terminal's pen was its default at the end and
    the result."""

    SNAPSHOT_END = re.compile(r"^snapshot \d+\n", re.MULTILINE)

    def __init__(self, output, stderr):
        *snapshots, final = self.SNAPSHOT_END.split(output)
        super().__init__(final)
        self.snapshots = [Screen(snapshot) for snapshot in snapshots]
        self.output = output
        self.stderr = stderr
        facts = dict(line.split(" ", 1) for line in output.split("\n")
                     if line.split(" ", 1)[0] in ("received", "closed", "telnet", "pen", "result"))
        self.received = int(facts.get("received", "0"))
        self.closed = facts.get("closed", "")
        self.telnet = facts.get("telnet", "").split()
        self.pen = facts.get("pen", "")
        self.result = facts.get("result", "")

    def find_row(self, text):
        """The first row (from 1) that holds text, or None."""
        for number, row in enumerate(self.rows, start=1):
            if text in row:
                return number
        return None


class VtermCaller:
    """BUILD/vterm_caller as the caller, started at once and left to run its steps. The
    target is HOST:PORT, the path of the door's pty, or a descriptor (an int): the BBS's
    end of the caller's line, handed to the caller and closed here."""

    def __init__(self, test, target, *steps, telnet=None, utf8=False, raw=None, wait_close=True,
                 timeout=SESSION_TIMEOUT_SECONDS):
        handed = (target,) if isinstance(target, int) else ()
        kind = "--fd" if handed else "--pty" if target.startswith("/") else "--tcp"
        command = [str(program("vterm_caller")), kind, str(target), "--timeout-s", str(timeout)]
        if telnet:
            command += ["--telnet", telnet]
        if utf8:
            command.append("--utf8")
        if raw:
            command += ["--raw", str(raw)]
        if not wait_close:
            command.append("--no-wait-close")
        self.timeout = timeout
        self.process = subprocess.Popen(command + list(steps), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        pass_fds=handed)
        for descriptor in handed:
            # The caller alone holds his end now, so that his hang-up is one.
            os.close(descriptor)
        test.addCleanup(self.kill)

    def view(self):
        try:
            output, stderr = self.process.communicate(timeout=self.timeout + 10)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("vterm_caller did not end") from None
        text = output.decode("utf-8", "replace")
        if not text.strip() or text.strip().startswith("result unreachable"):
            raise AssertionError(f"vterm_caller reached no door: {stderr.decode('utf-8', 'replace')}")
        return CallerView(text, stderr.decode("utf-8", "replace"))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()
