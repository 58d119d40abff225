"""The sysop attached to a running door with talverin-attach: the door runs headless for a
remote caller (no console of its own), talverin-attach shows its screen in a tmux terminal
and passes the sysop's keys on. What the watcher shows is checked against the door's own
screen dump, what the caller sees against a run without a watcher.
"""

import shlex
import socket
import subprocess
import time

from tests.e2e.caller import ANY_PORT_LISTENER, VtermCaller
from tests.harness.line import connect
from tests.e2e.door_test_case import DoorTestCase, door_file_matches_but
from tests.e2e.test_session import GREETING, PROMPT_SHOWN, paused_tree
from tests.harness.build import HarnessError, program, require_programs, require_tools
from tests.harness.door import BackgroundDoor
from tests.harness.records import SECONDS_ALLOWED, SYSOP_CHATTED, read_i32
from tests.harness.tmux import Tmux
from tests.harness.waits import wait_until

WAIT_SECONDS = 20
DETACHED = "talverin-attach: detached from node 1"
PAGE_UP_SECONDS = 300
NOBODY = 65534


class AttachTerminal(Tmux):
    """talverin-attach NODE in a tmux terminal, on the tree's attach directory; its
    standard error and exit code go to files."""

    def __init__(self, owner, tree, node=1, columns=80, rows=25):
        self.exit_path = tree.root / "attach-exit"
        self.stderr_path = tree.root / "attach-stderr.txt"
        command = (f"TALVERIN_ATTACH={shlex.quote(str(tree.attach_directory))} LANG=C.UTF-8 "
                   f"{shlex.quote(str(program('talverin-attach')))} {node} 2> {shlex.quote(str(self.stderr_path))}; "
                   f"echo $? > {shlex.quote(str(self.exit_path))}")
        super().__init__(owner, tree.root, command, columns, rows)

    def capture(self, history=False):
        """As Tmux.capture, with the trailing blanks of each row kept, colours and all."""
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-e", "-N", "-t", "main"], capture_output=True,
                              text=True, check=True).stdout

    def wait_for(self, text):
        def shown():
            texts = self.texts()
            return texts if any(text in row for row in texts) else None
        try:
            return wait_until(shown, WAIT_SECONDS, f"{text!r} in talverin-attach")
        except HarnessError:
            raise HarnessError(f"{text!r} never showed in talverin-attach:\n" + "\n".join(self.texts())
                               + "\nits standard error: " + self.stderr()) from None

    def wait_for_screen_alone(self):
        """Until the note of whose keys reach the door has left the last row."""
        return wait_until(lambda: not any("Ctrl+] detaches" in row for row in self.texts()), WAIT_SECONDS,
                          "the keyboard note to go")

    def exit_code(self):
        wait_until(self.exit_path.exists, WAIT_SECONDS, "talverin-attach to end")
        return int(self.exit_path.read_text())

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace") if self.stderr_path.exists() else ""


def wait_for_socket(tree):
    return wait_until(lambda: next(tree.attach_directory.glob("node1.*.sock"), None), WAIT_SECONDS,
                      "the door's control socket")


class AttachTestCase(DoorTestCase):
    def start_door(self, *caller_steps, tree=None):
        require_tools("tmux")
        self.tree = tree or paused_tree(self)
        self.original = self.tree.door_file.read_bytes()
        self.log = self.tree.root / "session.log"
        self.door = BackgroundDoor(self, self.tree, TALVERIN_COM1=ANY_PORT_LISTENER, TALVERIN_LOG=str(self.log))
        self.caller = VtermCaller(self, self.door.caller_address(), *caller_steps)
        self.socket_path = wait_for_socket(self.tree)

    def attach(self, **size):
        return AttachTerminal(self, self.tree, **size)

    def finish(self):
        view = self.caller.view()
        run = self.door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        return view, run

    def log_text(self):
        return self.log.read_text(encoding="utf-8", errors="replace") if self.log.exists() else ""


class WatchTest(AttachTestCase):
    def test_watcher_shows_the_doors_screen_cell_by_cell_and_alt_h_hangs_up(self):
        self.start_door()
        watcher = self.attach()
        watcher.wait_for(PROMPT_SHOWN)
        watcher.wait_for_screen_alone()  # the door waits at its prompt: its screen stands still
        shown, cursor = watcher.cells(), watcher.cursor()
        watcher.keys("M-h")
        view, run = self.finish()
        self.assertEqual(view.closed, "far")
        self.assertNotIn("Status", view.text())
        self.assertEqual(watcher.exit_code(), 0, watcher.stderr())
        self.assertIn("node 1: the session has ended", watcher.stderr())
        for number, row in enumerate(shown, start=1):
            self.assertEqual("".join(c for c, _, _ in row), run.screen.row(number), f"row {number}")
            colours = bytes(fg | bg << 4 for _, fg, bg in row)
            self.assertEqual(colours.hex(), bytes(a & 0x7F for a in run.screen.attributes_of(number)).hex(),
                             f"colours of row {number}")
        self.assertEqual(cursor, run.screen.cursor)
        self.assertFalse(self.socket_path.exists(), "the control socket outlived the door")
        self.assertIn("watches, holding the keyboard", self.log_text())

    def test_watcher_of_another_size_shows_what_fits_and_all_after_a_resize(self):
        self.start_door()
        watcher = self.attach(columns=60, rows=20)
        watcher.wait_for("terminal is 60x20; the door's screen is 80x25")
        watcher.resize(80, 25)
        watcher.wait_for(PROMPT_SHOWN)
        self.assertNotIn("terminal is", "\n".join(watcher.texts()))
        watcher.keys("C-]")
        self.assertEqual(watcher.exit_code(), 0)
        self.assertIn(DETACHED, watcher.stderr())
        watcher.kill()
        # The session goes on without its watcher, and its caller can still answer.
        self.assertTrue(self.socket_path.exists())


class SysopKeysTest(AttachTestCase):
    def test_f1_chat_typed_through_the_watcher_reaches_the_caller(self):
        self.start_door("wait:Hello caller", "quiet:300", r"send:exit\r")
        watcher = self.attach()
        watcher.wait_for(PROMPT_SHOWN)
        watcher.keys("F1")
        watcher.wait_for(GREETING)
        watcher.keys("Hello caller", "Enter")
        view, run = self.finish()
        self.assertIn(GREETING, view.text())
        self.assertIn("Hello caller", view.text())
        self.assertIn("Hello caller", run.screen.text())
        door_file_matches_but(self, self.original, self.tree.door_file.read_bytes(), {SYSOP_CHATTED: 1})

    def test_page_up_through_the_watcher_adds_time_to_what_is_written_back(self):
        started = time.monotonic()
        self.start_door()
        watcher = self.attach()
        watcher.wait_for(PROMPT_SHOWN)
        watcher.keys("PPage")
        time.sleep(0.5)
        watcher.keys("Space")
        self.finish()
        spent = time.monotonic() - started
        allowed = read_i32(self.original, SECONDS_ALLOWED.start)
        left = read_i32(self.tree.door_file.read_bytes(), SECONDS_ALLOWED.start)
        self.assertTrue(allowed + PAGE_UP_SECONDS - spent - 2 <= left <= allowed + PAGE_UP_SECONDS, f"{left} of {allowed}")

    def test_the_first_watcher_holds_the_keyboard_the_second_only_watches(self):
        self.start_door()
        first = self.attach()
        first.wait_for(PROMPT_SHOWN)
        second = self.attach()
        second.wait_for("another sysop holds the keyboard")
        second.keys("M-h")  # not the second's to give
        time.sleep(1)
        self.assertIsNone(self.door.process.poll(), "the second watcher's key reached the door")
        first.keys("C-]")
        self.assertEqual(first.exit_code(), 0)
        second.wait_for("your keys reach the door")
        second.keys("M-h")
        view, run = self.finish()
        self.assertNotIn("Status", view.text())


class CallerUntouchedTest(AttachTestCase):
    def caller_bytes(self, watch):
        """Every byte a plain caller gets from a paused one-node list that it answers
        after a while, with a watcher attached and detached in the meantime or not."""
        tree = paused_tree(self)
        door = BackgroundDoor(self, tree, TALVERIN_COM1=ANY_PORT_LISTENER)
        received = b""
        with connect(door.caller_address()) as line:
            line.settimeout(WAIT_SECONDS)
            while PROMPT_SHOWN.encode() not in received:
                received += line.recv(4096)
            if watch:
                self.tree = tree
                wait_for_socket(tree)
                watcher = AttachTerminal(self, tree)
                watcher.wait_for(PROMPT_SHOWN)
                watcher.keys("C-]")
                self.assertEqual(watcher.exit_code(), 0)
            else:
                time.sleep(1)
            line.sendall(b" ")
            while chunk := line.recv(4096):
                received += chunk
        self.assertEqual(door.finish().returncode, 0)
        return received

    def test_attaching_and_detaching_send_the_caller_nothing(self):
        require_tools("tmux")
        self.assertEqual(self.caller_bytes(watch=True), self.caller_bytes(watch=False))


class PeerCheckTest(AttachTestCase):
    def test_another_users_connection_is_refused_and_logged(self):
        """A process of user nobody that may pass the directory's permissions (it keeps
        CAP_DAC_OVERRIDE) still gets nothing: the door checks who connects."""
        require_tools("setpriv")
        if subprocess.run(["id", "-u"], capture_output=True, text=True).stdout.strip() != "0":
            self.skipTest("needs root to run a process as another user")
        self.start_door()
        probe = ("import socket,sys\n"
                 "s=socket.socket(socket.AF_UNIX)\n"
                 "s.settimeout(10)\n"
                 "s.connect(sys.argv[1])\n"
                 "sys.stdout.write(repr(s.recv(100)))\n")
        result = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                 "--inh-caps=+dac_override", "--ambient-caps=+dac_override",
                                 "python3", "-c", probe, str(self.socket_path)],
                                capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual(result.stdout, "b''", result.stderr)
        wait_until(lambda: f"connection of user {NOBODY} was refused" in self.log_text(), WAIT_SECONDS,
                   "the refusal in the session log")
        # The door's own user still attaches.
        watcher = self.attach()
        watcher.wait_for(PROMPT_SHOWN)
        watcher.keys("M-h")
        self.finish()


class GarbagePeerTest(AttachTestCase):
    def test_garbage_and_an_unknown_version_are_dropped_and_the_session_goes_on(self):
        self.start_door()
        cases = [
            ("garbage", b"GET / HTTP/1.0\r\n\r\n", "unknown message type 71"),
            ("a later version", bytes([1, 6, 0]) + b"TVAT" + bytes([9, 2]), "protocol version 9"),
            ("a huge message", bytes([3, 0xFF, 0xFF]) + bytes(100), "65535 bytes"),
        ]
        for case, sent, logged in cases:
            with self.subTest(case):
                with socket.socket(socket.AF_UNIX) as peer:
                    peer.settimeout(WAIT_SECONDS)
                    peer.connect(str(self.socket_path))
                    peer.sendall(sent)
                    while peer.recv(4096):
                        pass  # the door's hello, then the door closes
                wait_until(lambda: logged in self.log_text(), WAIT_SECONDS, f"{logged!r} in the session log")
        watcher = self.attach()
        watcher.wait_for(PROMPT_SHOWN)
        watcher.keys("M-h")
        view, run = self.finish()
        self.assertNotIn("Status", view.text())


def setUpModule():
    require_programs("vterm_caller", "talverin-attach")
