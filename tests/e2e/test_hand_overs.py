"""The door started exactly as today's Linux BBSes start a native door, with nothing in
between: each BBS's drop file as its writer writes it (tests/e2e/bbs_drop_files.py), its
command line, and the caller's line as it hands it over: Synchronet's standard I/O (a pty
of the caller's size) and socket I/O (an inherited loopback socket, standard input and
output on /dev/null), WWIV's normal mode (its raw telnet socket inherited) and its listen
port and listen UNIX socket (the door connects back), Mystic's pty, ENiGMA½'s socket mode
(connect back, killed with SIGHUP the moment the door closes its socket) and its stdio
pty, and Magicka's and Talisman's scripts (node and socket as arguments, door.sys). The
caller, played by vterm_caller on the BBS's end of the line, must see the node list; his
hang-up must end the door within a second; the sysop's keys and the time running out
must still end the session; the exit code and the session log's line must say how.
"""

import fcntl
import os
import re
import select
import shlex
import signal
import socket
import struct
import subprocess
import termios
import threading
import time
from pathlib import Path

from tests.e2e import bbs_drop_files as drop_files
from tests.e2e.caller import VtermCaller, pause_every_line
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.listing import PAUSE_PROMPT
from tests.harness.build import HarnessError, program, require_programs, require_tools
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS
from tests.harness.tmux import Tmux
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
EXAMPLE_PROGRAM = "/usr/bin/talverin"
EXAMPLE_DOOR_DIRECTORY = "/srv/bbs/doors/talverin"
PROMPT_SHOWN = PAUSE_PROMPT.strip()
NEWS_PROMPT = "(More)...Space or Enter to go on, Q to stop:"
# What a hang-up may take to end the door: a second, and the test's own process start-up.
HANG_UP_SECONDS = 1.0
SLACK_SECONDS = 0.5
LOG_PREFIX = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} [a-z-]+\[\d+\]: ")


def example_commands(bbs):
    """The command lines of examples/BBS/README.md, by the heading above each (empty
    before the first): the ```command blocks a sysop copies into the BBS's entry."""
    commands, heading, block = {}, "", None
    for line in (EXAMPLES / bbs / "README.md").read_text(encoding="utf-8").splitlines():
        if block is not None:
            if line == "```":
                commands[heading] = " ".join(block)
                block = None
            else:
                block.append(line)
        elif line.startswith("## "):
            heading = line[3:]
        elif line == "```command":
            block = []
    return commands


def example_command(bbs, heading="", **macros):
    """One of those command lines with the BBS's macros filled in as it fills them, the
    example's installed door and scripts in the build's and the source tree's places."""
    command = example_commands(bbs)[heading]
    for macro, value in macros.items():
        command = command.replace(macro, str(value))
    parts = shlex.split(command)
    if parts[0] == EXAMPLE_PROGRAM:
        parts[0] = str(program("talverin"))
    elif parts[0].startswith(EXAMPLE_DOOR_DIRECTORY + "/"):
        parts[0] = str(EXAMPLES / bbs / Path(parts[0]).name)
    return parts


def bbs_pty(rows=25, columns=80):
    """A pty as a BBS makes one for its door with forkpty: (master, slave), the slave
    sized to the caller's screen."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return master, slave


def loopback_pair():
    """A connected loopback TCP pair, as Synchronet's passthru and a telnet caller's
    accepted socket are: (the BBS's or caller's end, the end the door inherits)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        far = socket.create_connection(listener.getsockname(), timeout=ANNOUNCE_TIMEOUT_SECONDS)
        near, _ = listener.accept()
    far.setblocking(True)
    near.setblocking(True)
    return far, near


def accept_one(listener, timeout=ANNOUNCE_TIMEOUT_SECONDS):
    """The door's connection back, within the BBS's own time (WWIV waits 20 seconds)."""
    readable, _, _ = select.select([listener], [], [], timeout)
    if not readable:
        raise AssertionError("the door never connected back")
    accepted, _ = listener.accept()
    return accepted


class LaunchedDoor:
    """The door as a BBS runs it: its command (through /bin/sh -c where the BBS uses a
    shell), standard input and output as the BBS leaves them, the descriptors it passes,
    and, for a pty, the pty as its controlling terminal (forkpty's setsid and TIOCSCTTY).
    It runs in a process group of its own, so that the door is waited for and cleaned up
    with the shell in front of it."""

    def __init__(self, test, tree, command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=(),
                 controlling_pty=False, shell=False, **environment):
        self.tree = tree
        self.shell = shell
        self.log_path = tree.root / "door.log"
        self.stderr_path = tree.root / "door-stderr.txt"
        env = tree.door_environment(SYSTEM=None, TALVERIN_COM1=None, TALVERIN_LOG=str(self.log_path),
                                    TALVERIN_SCREEN_DUMP=None, **environment)
        if shell:
            command = ["/bin/sh", "-c", " ".join(shlex.quote(part) for part in command)]
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                command, cwd=tree.door_directory, env=env, stdin=stdin, stdout=stdout, stderr=stderr,
                pass_fds=pass_fds, start_new_session=controlling_pty, process_group=None if controlling_pty else 0,
                preexec_fn=(lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)) if controlling_pty else None)
        test.addCleanup(self.kill)

    def group_alive(self):
        """Whether a process of the door's group still runs; an orphan that has ended but
        waits for init to reap it counts as ended."""
        for entry in Path("/proc").iterdir():
            try:
                stat = (entry / "stat").read_text()
            except (OSError, ValueError):
                continue
            # pid (comm) state ppid pgrp ...: comm may hold spaces, so split after it.
            state, _, group = stat.rpartition(")")[2].split()[:3]
            if int(group) == self.process.pid and state not in ("Z", "X"):
                return True
        return False

    def wait(self, timeout=SESSION_TIMEOUT_SECONDS):
        """The BBS's wait status, once the door itself has gone too."""
        try:
            code = self.process.wait(timeout)
            wait_until(lambda: not self.group_alive(), timeout, "the door behind the shell to end")
        except (subprocess.TimeoutExpired, HarnessError):
            raise AssertionError(f"the door did not end: {self.stderr()}") from None
        return code

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def logged(self):
        """The session log's lines without their time and process."""
        if not self.log_path.exists():
            return []
        return [LOG_PREFIX.sub("", line, count=1) for line in self.log_path.read_text(encoding="utf-8").splitlines()]

    def kill(self):
        if self.group_alive():
            os.killpg(self.process.pid, signal.SIGKILL)
        if self.process.poll() is None:
            self.process.wait()


class HandOverTestCase(CallerTestCase):
    """One BBS's hand-over; a subclass says how the BBS writes its drop file and starts
    the door (start() returns the LaunchedDoor and the caller's descriptor)."""

    caller_name = drop_files.CALLER_ALIAS
    telnet = None
    program_name = "talverin"

    @classmethod
    def setUpClass(cls):
        require_programs("vterm_caller", "talverin-news")

    def setUp(self):
        self.tree = DemoTree(self, "--remote")

    def node_directory(self, *parts):
        directory = self.tree.root.joinpath(*parts)
        directory.mkdir(parents=True, exist_ok=True)
        return directory

    def door(self, bbs, heading="", **macros):
        """The example's command line for this BBS, with the door of this test."""
        command = example_command(bbs, heading, **macros)
        if command[0] == str(program("talverin")):
            command[0] = str(program(self.program_name))
        return command

    def session(self, *steps, console=None):
        """Starts the door as the BBS does with the caller playing steps; the caller's
        view, the door's exit code, its session log and the seconds from the caller's
        last step to the door's end."""
        launched, caller_end = self.start(**({"TALVERIN_CONSOLE": console} if console else {}))
        caller = VtermCaller(self, caller_end, *steps, telnet=self.telnet)
        view = caller.view()
        caller_done = time.monotonic()
        code = launched.wait()
        return view, code, launched, time.monotonic() - caller_done

    def assert_ended(self, launched, code, end, exit_code=0):
        """The exit code, and the session's line last in the log: before it only what the
        door made of the drop file's time line, naming the file."""
        logged = launched.logged()
        # A shell in front of the door dies of the hang-up's SIGHUP, as the door's whole
        # process group is sent it; the door's own code is then the log's to tell.
        if not (launched.shell and code == -signal.SIGHUP):
            self.assertEqual(code, exit_code, launched.stderr())
        self.assertTrue(logged, launched.stderr())
        self.assertEqual(logged[-1],
                         f'node={drop_files.NODE} caller="{self.caller_name}" line=remote end={end} exit={exit_code}')
        for line in logged[:-1]:
            self.assertRegex(line, r"(?i)(door32\.sys|door\.sys) line \d+", logged)

    def test_the_caller_gets_the_node_list_and_the_bbs_its_log_line(self):
        view, code, launched, _ = self.session()
        self.assert_caller_sees_listing(view)
        self.assertEqual(view.closed, "far")
        # Telnet where the BBS hands over its raw telnet connection, clean bytes elsewhere.
        self.assertEqual(bool(view.telnet), self.telnet is not None, view.telnet)
        self.assert_ended(launched, code, "normal")

    def test_a_hang_up_at_a_pause_ends_the_door_within_a_second(self):
        pause_every_line(self.tree)
        view, code, launched, after_hang_up = self.session("wait:" + PROMPT_SHOWN, "hangup")
        self.assertEqual(view.result, "ok", view.output)
        self.assertLess(after_hang_up, HANG_UP_SECONDS + SLACK_SECONDS)
        self.assert_ended(launched, code, "carrier-lost")


class SysopTestCase(HandOverTestCase):
    """The sysop's keys at the door's console, on a terminal of its own (a tmux pane that
    only sleeps), while the BBS holds the caller's line."""

    def sysop_session(self, key, minutes=None):
        require_tools("tmux")
        if minutes is not None:
            self.minutes = minutes
        pause_every_line(self.tree)
        pane = Tmux(self, self.tree.root, "sleep 60")
        # The console's terminal is the pane's, whatever TERM the BBS gave for the caller's.
        launched, caller_end = self.start(TALVERIN_CONSOLE=pane.ask("#{pane_tty}"), LANG="C.UTF-8",
                                          TERM="tmux-256color")
        caller = VtermCaller(self, caller_end, "wait:" + PROMPT_SHOWN, telnet=self.telnet)
        wait_until(lambda: any(PROMPT_SHOWN in row for row in pane.texts()), SESSION_TIMEOUT_SECONDS,
                   "the pause on the sysop's screen")
        pane.keys(key)
        view = caller.view()
        code = launched.wait()
        return view, code, launched

    def test_the_sysops_hang_up_key_ends_the_session(self):
        view, code, launched = self.sysop_session("M-h")
        self.assertEqual(view.closed, "far")
        self.assert_ended(launched, code, "hang-up-key")

    def test_page_down_past_the_time_left_ends_it_as_time_up(self):
        view, code, launched = self.sysop_session("NPage", minutes=2)
        self.assertEqual(view.closed, "far")
        self.assert_ended(launched, code, "time-up")


class SynchronetStandardIoTest(SysopTestCase):
    """Synchronet, a native program in Standard I/O mode (src/sbbs3/xtrn.cpp,
    sbbs_t::external): forkpty with the caller's rows and columns, stderr to the BBS's log,
    the command line with %f for the drop file, SBBSNODE and SBBSNNUM set; DOOR32.SYS
    type 0, handle -1, in upper case in the node directory."""

    caller_name = drop_files.CALLER_ALIAS.upper()
    minutes = drop_files.MINUTES_LEFT
    rows = 25

    def start(self, **environment):
        node = self.node_directory("sbbs", "node1")
        door32 = node / "DOOR32.SYS"
        door32.write_bytes(drop_files.synchronet_door32(0, -1, minutes=self.minutes))
        master, slave = bbs_pty(rows=self.rows)
        launched = LaunchedDoor(self, self.tree, self.door("synchronet", "Standard I/O", **{"%f": door32}), stdin=slave,
                                stdout=slave, controlling_pty=True, **{"SBBSNODE": str(node) + "/", "SBBSNNUM": "1", "TERM": "pc3",
                                                         **environment})
        os.close(slave)
        return launched, master


    def test_the_news_door_pages_by_the_rows_of_the_callers_pty(self):
        # DOOR32.SYS gives no screen size: the pty Synchronet sized to the caller does.
        self.rows, self.program_name = 20, "talverin-news"
        (self.tree.door_directory / "NEWS.TXT").write_bytes(b"".join(b"News line %d\r\n" % n for n in range(1, 31)))
        view, code, launched, _ = self.session("wait:" + NEWS_PROMPT, "snapshot", "send: ", "wait:News line 30")
        self.assertEqual(view.result, "ok", view.output)
        page = view.snapshots[0].text()
        self.assertIn("News line 19", page)
        self.assertNotIn("News line 20", page)
        self.assert_ended(launched, code, "normal")


class SynchronetSocketIoTest(SysopTestCase):
    """Synchronet, a native program in Socket I/O mode (xtrn.cpp; main.cpp's passthru): the
    accepted end of a per-node 127.0.0.1 pair inherited, named by %H and DOOR32.SYS line 2,
    standard input and output on /dev/null, every other descriptor closed; the BBS speaks
    telnet to the caller itself, so the bytes on the socket are clean."""

    caller_name = drop_files.CALLER_ALIAS.upper()
    minutes = drop_files.MINUTES_LEFT

    def start(self, **environment):
        node = self.node_directory("sbbs", "node1")
        relay, door_end = loopback_pair()
        door32 = node / "DOOR32.SYS"
        door32.write_bytes(drop_files.synchronet_door32(2, door_end.fileno(), minutes=self.minutes))
        launched = LaunchedDoor(self, self.tree,
                                self.door("synchronet", "Socket I/O", **{"%f": door32, "%H": door_end.fileno()}),
                                pass_fds=(door_end.fileno(),), SBBSNODE=str(node) + "/", SBBSNNUM="1", **environment)
        door_end.close()
        return launched, relay.detach()


class SocketNotHandedOverTest(CallerTestCase):
    """A drop file that names a socket the door was not handed, with nobody on standard
    input, ends the door before it opens anything, naming the file and the line."""

    def test_the_door_ends_with_a_line_naming_the_file_and_the_line(self):
        tree = DemoTree(self, "--remote")
        door32 = tree.root / "sbbs" / "node1" / "DOOR32.SYS"
        door32.parent.mkdir(parents=True)
        unused = os.open("/dev/null", os.O_RDONLY)
        os.close(unused)
        door32.write_bytes(drop_files.synchronet_door32(2, unused))
        launched = LaunchedDoor(self, tree, example_command("synchronet", "Standard I/O", **{"%f": door32}))
        self.assertEqual(launched.wait(), 125)
        self.assertIn(f"talverin: {door32} line 2: {unused} is not an open socket, and standard input is no caller's "
                      "line", launched.stderr())
        self.assertFalse(any("end=" in line and "did-not-start" not in line for line in launched.logged()),
                         launched.logged())


class WwivNormalTest(SysopTestCase):
    """WWIV's normal mode (bbs/exec_unix.cpp, UnixSpawn): fork and /bin/bash -c with the
    BBS's own connection inherited, for a telnet caller the raw telnet socket; %E names
    door32.sys, lower case in the node's temp directory, whose line 1 says 0 beside the
    live socket on line 2 and line 9 seconds; WWIV_INSTANCE set."""

    caller_name = drop_files.CALLER_ALIAS.upper()
    telnet = "accept"
    seconds = None

    def start(self, **environment):
        temp = self.node_directory("wwiv", "e", "1", "temp")
        caller, door_end = loopback_pair()
        door32 = temp / "door32.sys"
        door32.write_bytes(drop_files.wwiv_door32(door_end.fileno(), **self.time_left()))
        launched = LaunchedDoor(self, self.tree, self.door("wwiv", "Normal", **{"%E": door32}), pass_fds=(door_end.fileno(),),
                                shell=True, WWIV_INSTANCE="1", **environment)
        door_end.close()
        return launched, caller.detach()

    def time_left(self):
        return {} if getattr(self, "minutes", None) is None else {"seconds_left": (self.minutes + 1) * 60}


class WwivListenPortTest(HandOverTestCase):
    """WWIV's "Listen Socket Port" (bbs/exec_socket.cpp): WWIV listens on a free port and
    accepts one connection within 20 seconds, %Z the port; it relays through its own
    telnet layer, so the door's bytes are clean. Loopback here, where WWIV takes every
    interface."""

    caller_name = drop_files.CALLER_ALIAS.upper()

    def start(self, **environment):
        temp = self.node_directory("wwiv", "e", "1", "temp")
        door32 = temp / "door32.sys"
        door32.write_bytes(drop_files.wwiv_door32(9))
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        launched = LaunchedDoor(self, self.tree,
                                self.door("wwiv", "Listen Socket Port", **{"%E": door32, "%Z": port}),
                                shell=True, WWIV_INSTANCE="1", **environment)
        return launched, accept_one(listener).detach()


class WwivListenUnixSocketTest(HandOverTestCase):
    """WWIV's "Listen UNIX Socket" (bbs/exec_socket.cpp): %Z is <scratch>/wwivexec.sock,
    which WWIV binds and accepts one connection on."""

    caller_name = drop_files.CALLER_ALIAS.upper()

    def start(self, **environment):
        scratch = self.node_directory("wwiv", "e", "1", "scratch")
        door32 = self.node_directory("wwiv", "e", "1", "temp") / "door32.sys"
        door32.write_bytes(drop_files.wwiv_door32(9))
        path = scratch / "wwivexec.sock"
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(str(path))
        listener.listen(1)
        launched = LaunchedDoor(self, self.tree, self.door("wwiv", "Listen UNIX Socket", **{"%E": door32, "%Z": path}),
                                shell=True, WWIV_INSTANCE="1", **environment)
        return launched, accept_one(listener).detach()


class MysticTest(HandOverTestCase):
    """Mystic 1.10 (mystic/bbs_common.pas ShellDOS, /bin/sh -c): the door inherits Mystic's
    own stdio, the pty that MIS made with forkpty; door32.sys says 2 and handle 0 in
    temp<node>/; %P on the command line is that directory."""

    def start(self, **environment):
        temp = self.node_directory("mystic", "temp1")
        (temp / "door32.sys").write_bytes(drop_files.mystic_door32())
        master, slave = bbs_pty()
        launched = LaunchedDoor(self, self.tree, self.door("mystic", **{"%P": str(temp) + "/"}), stdin=slave,
                                stdout=slave, controlling_pty=True, shell=True, **environment)
        os.close(slave)
        return launched, master

    def test_the_news_door_shows_its_pages(self):
        self.program_name = "talverin-news"
        (self.tree.door_directory / "NEWS.TXT").write_bytes(b"".join(b"News line %d\r\n" % n for n in range(1, 31)))
        view, code, launched, _ = self.session("wait:News line 23", "send: ", "wait:News line 30")
        self.assertEqual(view.result, "ok", view.output)
        self.assert_ended(launched, code, "normal")


class EnigmaSocketTest(SysopTestCase):
    """ENiGMA½'s abracadabra in socket mode (core/door.js prepare, restoreIo): a server on
    a free port (all interfaces there; loopback here), {srvPort} and {dropFilePath} on the
    command line, the door still under a pty whose output nobody reads, and that pty
    killed with SIGHUP the moment the door closes its socket, or the caller goes; the
    door's end and its log line must come before. door32.sys says 2, -1, CRLF, 546."""

    minutes = None

    def start(self, **environment):
        node = self.node_directory("enigma", "drop", "node1")
        door32 = node / "door32.sys"
        door32.write_bytes(drop_files.enigma_door32())
        if self.minutes is not None:
            door32.write_bytes(drop_files.enigma_door32(minutes=self.minutes))
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        master, slave = bbs_pty()
        self.addCleanup(os.close, master)
        launched = LaunchedDoor(self, self.tree,
                                self.door("enigma", "io: socket", **{"{dropFilePath}": door32, "{srvPort}": port}),
                                stdin=slave, stdout=slave, controlling_pty=True, **environment)
        os.close(slave)
        self.relay = EnigmaRelay(self, accept_one(listener), launched)
        return launched, self.relay.caller_end

    def test_the_session_is_logged_before_the_door_closes_its_socket(self):
        view, code, launched, _ = self.session()
        self.assert_caller_sees_listing(view)
        self.assert_ended(launched, code, "normal")
        self.assertTrue(self.relay.door_closed_first)
        self.assertEqual(self.relay.logged_at_close[-1:], launched.logged()[-1:])


class EnigmaRelay:
    """ENiGMA½ between its caller and the door's connection back: the bytes both ways, and
    the door's pty killed with SIGHUP (node-pty's kill) the moment the door closes its
    socket or the caller goes (core/door.js)."""

    def __init__(self, test, door_socket, launched):
        self.door_socket, self.launched = door_socket, launched
        self.door_closed_first = False
        self.logged_at_close = []  # the session log as it stood when the door closed its socket
        caller_end, self.bbs_end = socket.socketpair()
        self.caller_end = caller_end.detach()
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()
        test.addCleanup(self.thread.join, SESSION_TIMEOUT_SECONDS)

    def relay(self):
        ends = {self.door_socket: self.bbs_end, self.bbs_end: self.door_socket}
        deadline = time.monotonic() + SESSION_TIMEOUT_SECONDS
        try:
            while time.monotonic() < deadline:
                readable, _, _ = select.select(list(ends), [], [], 0.2)
                chunks = [(source, source.recv(65536)) for source in readable]
                closed = [source for source, chunk in chunks if not chunk]
                if closed:
                    self.door_closed_first = self.door_socket in closed
                    self.logged_at_close = self.launched.logged()
                    break
                for source, chunk in chunks:
                    ends[source].sendall(chunk)
        except OSError:
            pass
        if self.launched.group_alive():
            os.killpg(self.launched.process.pid, signal.SIGHUP)
        self.door_socket.close()
        self.bbs_end.close()


class EnigmaStdioTest(HandOverTestCase):
    """ENiGMA½'s abracadabra in its default stdio mode (core/door.js): node-pty sized to the
    caller's terminal, {dropFilePath} on the command line; the 2026-06 writer says 2 and
    -1 here too, CRLF, 546."""

    def start(self, **environment):
        node = self.node_directory("enigma", "drop", "node1")
        (node / "door32.sys").write_bytes(drop_files.enigma_door32())
        master, slave = bbs_pty()
        launched = LaunchedDoor(self, self.tree, self.door("enigma", "io: stdio (the default)", **{"{dropFilePath}": node / "door32.sys"}), stdin=slave,
                                stdout=slave, controlling_pty=True, **environment)
        os.close(slave)
        return launched, master


class MagickaTest(HandOverTestCase):
    """Magicka's native door with Stdio = false (doors.ini: Command gets the node as
    argument 1 and the socket as argument 2), examples/magicka's script as that Command,
    node${NODE}/door.sys in Magicka's directory."""

    caller_name = drop_files.CALLER_REAL_NAME
    bbs = "magicka"
    drop_directory = ("magicka", "node1")
    bbs_directory_variable = "MAGICKA_DIR"

    def start(self, **environment):
        node = self.node_directory(*self.drop_directory)
        (node / "door.sys").write_bytes(drop_files.gap_door_sys())
        caller, door_end = loopback_pair()
        environment[self.bbs_directory_variable] = str(self.tree.root / self.drop_directory[0])
        launched = LaunchedDoor(self, self.tree, self.door(self.bbs, NODE=1, SOCKET=door_end.fileno()),
                                pass_fds=(door_end.fileno(),), TALVERIN_DOOR_DIR=str(self.tree.door_directory),
                                TALVERIN=str(program(self.program_name)), **environment)
        door_end.close()
        return launched, caller.detach()


class TalismanTest(MagickaTest):
    """Talisman's RUNDOOR item with the node and the socket handle as arguments,
    examples/talisman's script as its data, temp/<node>/door.sys in Talisman's directory
    (its door guides; no source read)."""

    bbs = "talisman"
    drop_directory = ("talisman", "temp", "1")
    bbs_directory_variable = "TALISMAN_DIR"


del HandOverTestCase, SysopTestCase
