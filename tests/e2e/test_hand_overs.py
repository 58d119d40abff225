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
from tests.e2e.test_session_log import log_texts
from tests.harness.build import program, require_programs, require_tools
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS
from tests.harness.tmux import Tmux
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PROMPT_SHOWN = PAUSE_PROMPT.strip()
# What a hang-up may take to end the door: a second, and the test's own process start-up.
HANG_UP_SECONDS = 1.0
SLACK_SECONDS = 0.5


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
    """The door as a BBS runs it: its command (through a shell where the BBS uses one),
    standard input and output as the BBS leaves them, the descriptors it passes, and,
    for a pty, the pty as its controlling terminal (forkpty's setsid and TIOCSCTTY)."""

    def __init__(self, test, tree, command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=(),
                 controlling_pty=False, shell=False, **environment):
        self.tree = tree
        self.log_path = tree.root / "door.log"
        self.stderr_path = tree.root / "door-stderr.txt"
        env = tree.door_environment(SYSTEM=None, TALVERIN_COM1=None, TALVERIN_LOG=str(self.log_path),
                                    TALVERIN_SCREEN_DUMP=None, **environment)
        if shell:
            command = ["/bin/sh", "-c", " ".join(shlex.quote(part) for part in command)]
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                command, cwd=tree.door_directory, env=env, stdin=stdin, stdout=stdout, stderr=stderr,
                pass_fds=pass_fds, start_new_session=controlling_pty,
                preexec_fn=(lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)) if controlling_pty else None)
        test.addCleanup(self.kill)

    def wait(self, timeout=SESSION_TIMEOUT_SECONDS):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the door did not end: {self.stderr()}") from None

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def logged(self):
        texts, _ = log_texts(self.log_path) if self.log_path.exists() else ([], None)
        return texts

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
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

    def door(self, *arguments):
        return [str(program(self.program_name)), *arguments]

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

    def assert_ended(self, launched, code, end):
        """The exit code, and the session's line last in the log: before it only what the
        door made of the drop file's time line, naming the file."""
        self.assertEqual(code, 0, launched.stderr())
        logged = launched.logged()
        self.assertTrue(logged, launched.stderr())
        self.assertEqual(logged[-1],
                         f'node={drop_files.NODE} caller="{self.caller_name}" line=remote end={end} exit={code}')
        for line in logged[:-1]:
            self.assertRegex(line, r"(?i)(door32\.sys|door\.sys) line \d+", logged)

    def test_the_caller_gets_the_node_list_and_the_bbs_its_log_line(self):
        view, code, launched, _ = self.session()
        self.assert_caller_sees_listing(view)
        self.assertEqual(view.closed, "far")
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

    def start(self, **environment):
        node = self.node_directory("sbbs", "node1")
        door32 = node / "DOOR32.SYS"
        door32.write_bytes(drop_files.synchronet_door32(0, -1, minutes=self.minutes))
        master, slave = bbs_pty()
        launched = LaunchedDoor(self, self.tree, self.door("--dropfile", str(door32)), stdin=slave, stdout=slave,
                                controlling_pty=True, **{"SBBSNODE": str(node) + "/", "SBBSNNUM": "1", "TERM": "pc3",
                                                         **environment})
        os.close(slave)
        return launched, master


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
                                self.door("--dropfile", str(door32), "--socket", str(door_end.fileno())),
                                pass_fds=(door_end.fileno(),), SBBSNODE=str(node) + "/", SBBSNNUM="1", **environment)
        door_end.close()
        return launched, relay.detach()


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
        launched = LaunchedDoor(self, self.tree, self.door("--dropfile", str(door32)), pass_fds=(door_end.fileno(),),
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
                                self.door("--dropfile", str(door32), "--connect", f"tcp:127.0.0.1:{port}"),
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
        launched = LaunchedDoor(self, self.tree, self.door("--dropfile", str(door32), "--connect", f"unix:{path}"),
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
        launched = LaunchedDoor(self, self.tree, self.door("--dropfile", str(temp) + "/"), stdin=slave,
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
                                self.door("--dropfile", str(door32), "--connect", f"tcp:127.0.0.1:{port}"),
                                stdin=slave, stdout=slave, controlling_pty=True, **environment)
        os.close(slave)
        door_socket = accept_one(listener)
        watched = door_socket.dup()
        self.addCleanup(watched.close)
        threading.Thread(target=self.kill_when_closed, args=(watched, launched), daemon=True).start()
        return launched, door_socket.detach()

    @staticmethod
    def kill_when_closed(watched, launched):
        """As ENiGMA½ kills the door's pty when the door's socket closes or its caller goes."""
        poller = select.poll()
        poller.register(watched, select.POLLRDHUP | select.POLLHUP)
        deadline = time.monotonic() + SESSION_TIMEOUT_SECONDS
        while time.monotonic() < deadline and launched.process.poll() is None:
            if poller.poll(10):
                break
        if launched.process.poll() is None:
            os.killpg(launched.process.pid, signal.SIGHUP)


class EnigmaStdioTest(HandOverTestCase):
    """ENiGMA½'s abracadabra in its default stdio mode (core/door.js): node-pty sized to the
    caller's terminal, {dropFilePath} on the command line; the 2026-06 writer says 2 and
    -1 here too, CRLF, 546."""

    def start(self, **environment):
        node = self.node_directory("enigma", "drop", "node1")
        (node / "door32.sys").write_bytes(drop_files.enigma_door32())
        master, slave = bbs_pty()
        launched = LaunchedDoor(self, self.tree, self.door("--dropfile", str(node / "door32.sys")), stdin=slave,
                                stdout=slave, controlling_pty=True, **environment)
        os.close(slave)
        return launched, master


class MagickaTest(HandOverTestCase):
    """Magicka's native door with Stdio = false (doors.ini: Command gets the node as
    argument 1 and the socket as argument 2), run through examples/magicka's script as its
    Command, with node${NODE}/door.sys beside the BBS."""

    caller_name = drop_files.CALLER_REAL_NAME
    script = EXAMPLES / "magicka" / "talverin.sh"
    drop_directory = ("magicka", "node1")

    def start(self, **environment):
        node = self.node_directory(*self.drop_directory)
        (node / "door.sys").write_bytes(drop_files.gap_door_sys())
        caller, door_end = loopback_pair()
        launched = LaunchedDoor(self, self.tree, [str(self.script), "1", str(door_end.fileno())],
                                pass_fds=(door_end.fileno(),), TALVERIN_BBS_DIRECTORY=str(node.parent),
                                PATH=f"{program('talverin').parent}:/usr/bin:/bin", **environment)
        door_end.close()
        return launched, caller.detach()


class TalismanTest(MagickaTest):
    """Talisman's RUNDOOR with the node and the socket handle as arguments, through
    examples/talisman's script, temp/<node>/door.sys beside the BBS (third-party door
    guides; no source read)."""

    script = EXAMPLES / "talisman" / "talverin.sh"
    drop_directory = ("talisman", "temp", "1")


del HandOverTestCase, SysopTestCase
