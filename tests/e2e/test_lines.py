"""The caller on each kind of line: a socket the door listens on (raw, telnet, UTF-8),
a pty, standard input and output, an inherited descriptor and a serial device; real
peers on them (the telnet client in a terminal, socat, another process on the pty,
libvterm as the caller's terminal), what reaches the caller byte for byte and on the
screen, and the door file handed back.
"""

import os
import select
import shlex
import socket
import subprocess
import termios
import time

from tests.e2e.caller import VtermCaller, free_tcp_port, raw_session, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.listing import ANSI_RESET, DEMO_NODES, ESC, caller_listing_attributes, node_line_text, strip_telnet
from tests.harness.build import require_programs, require_tools
from tests.harness.door import SESSION_TIMEOUT_SECONDS, BackgroundDoor
from tests.harness.tmux import Tmux
from tests.harness.records import set_baud_rate, write_node
from tests.harness.waits import wait_until


TELNET_IAC = 0xFF


class SocketCallerTest(CallerTestCase):
    def test_telnet_client_in_a_terminal_sees_the_listing_in_colour(self):
        require_tools("telnet", "tmux")
        tree = remote_tree(self)
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        port = free_tcp_port()
        started = time.monotonic()
        door = BackgroundDoor(self, tree, TALVERIN_COM1=f"listen:{port},telnet")
        self.assertEqual(door.caller_address(), f"127.0.0.1:{port}")
        rows = self.telnet_client_rows(port, tree.root / "telnet-ended")
        run = door.finish()
        self.assert_handed_back(tree, original, run, time.monotonic() - started)
        self.assert_listing(run.screen, 3)

        texts = ["".join(character for character, _, _ in row).rstrip() for row in rows]
        title = [index for index, text in enumerate(texts) if text.startswith("Talverin 1.0")]
        self.assertEqual(len(title), 1, "\n".join(texts))
        attributes = caller_listing_attributes()
        # The last demo node's name is code page 437, which this terminal does not decode.
        for number in range(1, len(DEMO_NODES)):
            row = rows[title[0] + 1 + number]
            line = node_line_text(number)
            self.assertEqual(texts[title[0] + 1 + number], line)
            shown = bytes(fg | bg << 4 for _, fg, bg in row[: len(line)])
            self.assertEqual(shown.hex(), attributes[number - 1].hex(), f"colours of node {number}")
        self.assertIn("Connection closed by foreign host.", texts)

    def telnet_client_rows(self, port, ended):
        """Runs the telnet client in a tmux terminal until the door closes the line (the
        file `ended` then appears); the rows of that terminal as (character, foreground,
        background)."""
        terminal = Tmux(self, ended.parent, f"telnet 127.0.0.1 {port}; touch {shlex.quote(str(ended))}", rows=40)
        wait_until(ended.exists, SESSION_TIMEOUT_SECONDS, "the telnet client to end")
        return terminal.cells(history=True)

    def test_socat_gets_exactly_the_coloured_listing(self):
        require_tools("socat")
        # An FFh in a name goes out as it is on a raw socket and doubled under telnet.
        name = b"Mary\xffSmith"
        cases = [("raw socket", "listen:0", False), ("telnet", "listen:0,telnet", True)]
        for case, line, telnet in cases:
            with self.subTest(case):
                tree = remote_tree(self)
                write_node(tree, 2, name, status_code=26)
                door = BackgroundDoor(self, tree, TALVERIN_COM1=line)
                socat = subprocess.run(["socat", "-u", f"TCP:{door.caller_address()}", "STDOUT"],
                                       capture_output=True, timeout=SESSION_TIMEOUT_SECONDS)
                run = door.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                received = socat.stdout
                if telnet:
                    self.assertIn(bytes([TELNET_IAC, TELNET_IAC]), received)
                    received, commands = strip_telnet(received)
                    self.assertTrue(commands, "the door negotiated no telnet option")
                self.assertEqual(received.count(name), 1, received)
                self.assert_stream_is_listing(received.replace(name, b"Mary Smith"))

    def test_vterm_caller_sees_the_listing_in_the_door_colours(self):
        cases = [
            # name, line options, vterm_caller telnet mode, terminal decodes UTF-8
            ("raw socket", "", None, False),
            ("telnet client that agrees", ",telnet", "accept", False),
            ("telnet client that refuses", ",telnet", "refuse", False),
            ("UTF-8 terminal", ",telnet,utf8", "accept", True),
        ]
        for case, options, telnet, utf8 in cases:
            with self.subTest(case):
                tree = remote_tree(self)
                door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0" + options)
                view = VtermCaller(self, door.caller_address(), telnet=telnet, utf8=utf8).view()
                run = door.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_caller_sees_listing(view)
                self.assertEqual(view.closed, "far")
                if telnet:
                    self.assertTrue(view.telnet, "the door negotiated no telnet option")
                else:
                    self.assertEqual(view.telnet, [])

    def test_ascii_caller_gets_plain_text(self):
        tree = remote_tree(self, "--ascii")
        run, received = raw_session(self, tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn(ESC, received)
        self.assert_stream_is_listing(received, ansi=False)

    def test_remote_session_hands_the_door_file_back(self):
        tree = remote_tree(self, "--seconds", "1800", "--capture")
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        started = time.monotonic()
        run, received = raw_session(self, tree)
        self.assert_handed_back(tree, original, run, time.monotonic() - started)
        self.assert_stream_is_listing(received)
        # The capture file holds what was sent but the reset at the end, and the sysop
        # saw the listing.
        self.assertEqual(tree.capture_file.read_bytes() + ANSI_RESET, received)
        self.assert_listing(run.screen, 3)


class PtyCallerTest(CallerTestCase):
    def test_pty_read_by_another_process(self):
        tree = remote_tree(self)
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        link = tree.root / "com1"
        raw = tree.root / "received"
        started = time.monotonic()
        door = BackgroundDoor(self, tree, TALVERIN_COM1=f"pty:{link}")
        door.caller_address()
        self.assertIn(f"({link})", door.stderr())
        view = VtermCaller(self, str(link), raw=raw).view()
        run = door.finish()
        self.assert_handed_back(tree, original, run, time.monotonic() - started)
        self.assert_caller_sees_listing(view)
        self.assert_stream_is_listing(raw.read_bytes())


class HandedLineTest(CallerTestCase):
    def test_stdio_caller_gets_the_listing_on_standard_output(self):
        tree = remote_tree(self)
        door = BackgroundDoor(self, tree, stdin=subprocess.PIPE, stdout=subprocess.PIPE, TALVERIN_COM1="stdio")
        received, _ = door.process.communicate(timeout=SESSION_TIMEOUT_SECONDS)
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        self.assert_stream_is_listing(received)

    def test_inherited_socket_stays_with_the_bbs(self):
        """A BBS hands a native door its caller's socket and takes the caller back when
        the door ends: the door leaves the connection up, as DTR held up keeps a modem's."""
        tree = remote_tree(self)
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        caller, bbs_side = socket.socketpair()
        self.addCleanup(caller.close)
        self.addCleanup(bbs_side.close)
        started = time.monotonic()
        door = BackgroundDoor(self, tree, pass_fds=(bbs_side.fileno(),), TALVERIN_COM1=f"fd:{bbs_side.fileno()}")
        received = bytearray()
        while door.process.poll() is None or select.select([caller], [], [], 0.2)[0]:
            if select.select([caller], [], [], 0.05)[0]:
                chunk = caller.recv(65536)
                self.assertTrue(chunk, "the door shut the caller's connection down")
                received += chunk
        run = door.finish()
        self.assert_handed_back(tree, original, run, time.monotonic() - started)
        self.assert_stream_is_listing(bytes(received))
        bbs_side.sendall(b"Back at the BBS\r\n")
        self.assertEqual(caller.recv(100), b"Back at the BBS\r\n")


    def test_a_descriptor_that_is_not_a_callers_line_is_refused_before_anything_opens(self):
        """fd:3 names a descriptor the BBS left closed, or one open on something no caller
        is on: the door must not take its own log (which would get the lowest free number,
        3, first) or that file for the line."""
        tree = remote_tree(self)
        tree.age_door_file()
        log = tree.root / "door.log"
        plain_file = tree.root / "plain-file"
        cases = [
            # name, what descriptor 3 is open on (None: closed), the failure after "fd:3 is "
            ("closed", None, "not an open descriptor"),
            ("a regular file", plain_file, f"{plain_file}, a regular file, not a socket, terminal or pipe that the BBS "
                                           "handed over"),
            ("/dev/null", "/dev/null", "/dev/null, a device that is not a terminal, not a socket, terminal or pipe "
                                       "that the BBS handed over"),
        ]
        for name, target, failure in cases:
            with self.subTest(name):
                log.write_bytes(b"")
                plain_file.write_bytes(b"")
                command = tree.door_command()
                if target is not None:
                    command = ["sh", "-c", 'target=$1; shift; exec "$@" 3<>"$target"', "sh", str(target), *command]
                # Closed: the child has nothing on 3 (close_fds).
                done = subprocess.run(command, cwd=tree.door_directory, stdin=subprocess.DEVNULL, capture_output=True,
                                      env=tree.door_environment(TALVERIN_COM1="fd:3", TALVERIN_LOG=str(log)),
                                      timeout=SESSION_TIMEOUT_SECONDS)
                line = f"talverin: TALVERIN_COM1: fd:3 is {failure}"
                self.assertEqual((done.returncode, done.stderr.decode()), (125, line + "\n"))
                logged = [entry.split(": ", 1)[1] for entry in log.read_text().splitlines()]
                self.assertEqual(logged, [f"node=- fatal: {line}", 'node=- caller="" line=- end=did-not-start exit=125'])
                self.assertEqual(plain_file.read_bytes(), b"")
                self.assertFalse(tree.door_file_written())


class SerialDeviceTest(CallerTestCase):
    def test_serial_device_runs_at_the_door_file_speed(self):
        cases = [(2400, termios.B2400), (19200, termios.B19200), (115200, termios.B115200)]
        for baud, speed in cases:
            with self.subTest(f"{baud} baud"):
                tree = remote_tree(self)
                set_baud_rate(tree, baud)
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                door = BackgroundDoor(self, tree, TALVERIN_COM1=f"serial:{os.ttyname(slave)}")
                received = bytearray()
                while door.process.poll() is None or select.select([master], [], [], 0)[0]:
                    if select.select([master], [], [], 0.1)[0]:
                        received += os.read(master, 65536)
                run = door.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_stream_is_listing(bytes(received))
                # The device is still set as the door left it: the speed and 8N1.
                attributes = termios.tcgetattr(slave)
                self.assertEqual((attributes[4], attributes[5]), (speed, speed))
                control = attributes[2]
                self.assertEqual(control & termios.CSIZE, termios.CS8)
                self.assertFalse(control & (termios.PARENB | termios.CSTOPB))


def setUpModule():
    require_programs("vterm_caller")
