"""The wiring examples in examples/, run as they stand under their real launchers: the
systemd socket and service pair under systemd-socket-activate --accept, the inetd line
under socat (which, like inetd, puts the accepted connection on the program's standard
input and output), and the wrapper for a BBS that passes its caller's socket by number.
Each example is read, its paths put onto a demo tree, and what it says is run; a telnet
caller played by vterm_caller must then see the listing and the door file come back. The
command that make_demo_bbs --remote prints is run as it stands too.
"""

import re
import shlex
import socket
import subprocess
from pathlib import Path

from tests.e2e.caller import VtermCaller, free_tcp_port, remote_tree
from tests.e2e.door_test_case import CallerTestCase
from tests.harness.build import build_directory, require_tools
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS
from tests.harness.records import CONFIG_CAPTURE_DIRECTORY, SECONDS_ALLOWED, read_i32
from tests.harness.waits import wait_until


EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
# The places the examples name, longest first, as the paths of a demo tree replace them.
EXAMPLE_DOOR_DIRECTORY = "/srv/bbs/doors/talverin"
EXAMPLE_SYSTEM = "/srv/bbs"
EXAMPLE_PROGRAM = "/usr/bin/talverin"
EXAMPLE_PORT = "2323"


def example_settings(path):
    """A unit file's Key=Value lines as (key, value) pairs, in order; comments and section
    headers left out."""
    pairs = []
    for line in path.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith(("#", ";", "[")):
            key, value = line.split("=", 1)
            pairs.append((key.strip(), value.strip()))
    return pairs


def socat_escaped(text):
    """A word of an EXEC address, its commas and the like kept from socat's option parser."""
    return re.sub(r"""([\\,!'"])""", r"\\\1", text)


def example_lines(path):
    return [line for line in path.read_text().splitlines() if line.strip() and not line.startswith("#")]


class ExampleTestCase(CallerTestCase):
    def setUp(self):
        self.tree = remote_tree(self)
        self.original = self.tree.door_file.read_bytes()
        self.tree.age_door_file()

    def on_tree(self, text):
        """An example's text with the tree's paths and the built door in place of its own."""
        return (text.replace(EXAMPLE_PROGRAM, str(build_directory() / "talverin"))
                .replace(EXAMPLE_DOOR_DIRECTORY, str(self.tree.door_directory))
                .replace(EXAMPLE_SYSTEM, self.tree.environment["SYSTEM"]))

    def launch(self, command, ready, **popen):
        """Starts a launcher that logs `ready` on its standard error once it listens."""
        log = self.tree.root / "launcher-stderr.txt"
        with open(log, "wb") as stderr:
            launcher = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                                        **popen)
        self.addCleanup(self.stop, launcher)

        def listening():
            if launcher.poll() is not None:
                raise AssertionError(f"{command[0]} ended: {log.read_text(errors='replace')}")
            return ready in log.read_text(errors="replace")
        wait_until(listening, ANNOUNCE_TIMEOUT_SECONDS, f"{command[0]} to listen")
        self.launcher_log = log
        return launcher

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def assert_telnet_caller_served(self, address):
        view = VtermCaller(self, address, telnet="accept").view()
        self.assert_caller_sees_listing(view)
        self.assertEqual(view.closed, "far", "the caller's connection ends with the door")
        self.assertTrue(view.telnet, "the door negotiated no telnet option")
        wait_until(self.tree.door_file_written, SESSION_TIMEOUT_SECONDS, "the door file to come back")
        written = self.tree.door_file.read_bytes()
        self.assertEqual(len(written), len(self.original))


class SystemdSocketTest(ExampleTestCase):
    def test_the_socket_and_service_pair_under_systemd_socket_activate(self):
        require_tools("systemd-socket-activate")
        socket_unit = dict(example_settings(EXAMPLES / "talverin.socket"))
        self.assertEqual(socket_unit["Accept"], "yes")
        self.assertEqual(socket_unit["ListenStream"], EXAMPLE_PORT)
        service = example_settings(EXAMPLES / "talverin@.service")
        values = dict(service)
        environment = [self.on_tree(value) for key, value in service if key == "Environment"]
        self.assertIn("TALVERIN_COM1=fd:3,telnet", environment)
        port = free_tcp_port()
        command = ["systemd-socket-activate", "--accept", "--listen", f"127.0.0.1:{port}",
                   *[f"--setenv={setting}" for setting in environment],
                   *shlex.split(self.on_tree(values["ExecStart"]))]
        self.launch(command, "Listening on", cwd=self.on_tree(values["WorkingDirectory"]),
                    env={"PATH": "/usr/bin:/bin"})
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")


class InetdTest(ExampleTestCase):
    def inetd_command(self):
        (line,) = example_lines(EXAMPLES / "inetd.conf")
        service, socket_type, protocol, wait, _user, program, arguments = line.split(None, 6)
        self.assertEqual((service, socket_type, protocol, wait), (EXAMPLE_PORT, "stream", "tcp", "nowait"))
        return program, arguments.split()

    def test_the_xinetd_service_runs_what_the_inetd_line_runs(self):
        program, arguments = self.inetd_command()
        stanza = {}
        for line in example_lines(EXAMPLES / "xinetd.d" / "talverin"):
            if "=" in line:
                key, value = line.split("=", 1)
                stanza[key.strip()] = value.strip()
        self.assertEqual((stanza["port"], stanza["socket_type"], stanza["wait"]), (EXAMPLE_PORT, "stream", "no"))
        # xinetd makes argv[0] of the server's name; inetd takes it from the line.
        self.assertEqual([stanza["server"], *stanza["server_args"].split()], [program, *arguments[1:]])

    def test_the_inetd_line_under_socat(self):
        require_tools("socat")
        program, arguments = self.inetd_command()
        self.assertEqual(Path(program).name, arguments[0])
        port = free_tcp_port()
        # nofork: socat puts the connection itself on the program's standard input and
        # output and becomes the program, as inetd does.
        exec_address = "EXEC:" + " ".join(socat_escaped(self.on_tree(argument)) for argument in [program, *arguments[1:]])
        self.launch(["socat", "-d", "-d", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr", exec_address + ",nofork"],
                    "listening on", env={"PATH": "/usr/bin:/bin"})
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")


class SocketNumberWrapperTest(ExampleTestCase):
    WRAPPER = EXAMPLES / "talverin-socket-door"

    def wrapper_environment(self):
        return {"PATH": "/usr/bin:/bin", "SYSTEM": self.tree.environment["SYSTEM"],
                "TALVERIN_DOOR_DIR": str(self.tree.door_directory), "TALVERIN": str(build_directory() / "talverin"),
                "TALVERIN_CONSOLE": "none"}

    def test_a_socket_passed_by_number_is_the_callers_line(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        listener.settimeout(ANNOUNCE_TIMEOUT_SECONDS)
        caller = VtermCaller(self, "127.0.0.1:%d" % listener.getsockname()[1], telnet="accept")
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        number = connection.fileno()
        done = subprocess.run([str(self.WRAPPER), str(number), str(self.tree.node)], env=self.wrapper_environment(),
                              pass_fds=(number,), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=SESSION_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(self.tree.door_file_written())
        # The door leaves the socket to the BBS, which hangs up when it is done.
        connection.close()
        view = caller.view()
        self.assert_caller_sees_listing(view)
        self.assertTrue(view.telnet, "the door negotiated no telnet option")

    def test_the_wrapper_takes_only_plain_numbers(self):
        cases = [[], ["3"], ["3,pace", "1"], ["3", "1x"], ["", "1"], ["3", "1", "2"]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run([str(self.WRAPPER), *arguments], env=self.wrapper_environment(),
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=SESSION_TIMEOUT_SECONDS)
                self.assertEqual(done.returncode, 2)
                self.assertIn(b"usage: talverin-socket-door SOCKETFD NODE", done.stderr)
                self.assertFalse(self.tree.door_file_written())


class DemoCommandTest(ExampleTestCase):
    def test_the_command_the_demo_tool_prints_for_a_remote_caller_runs_as_it_stands(self):
        root = self.tree.root / "printed"
        port = free_tcp_port()
        made = subprocess.run([str(build_directory() / "make_demo_bbs"), str(root), "--remote", "--port", str(port),
                               "--minutes", "5", "--caller", "Zoë Lane"], capture_output=True, text=True, check=True)
        (command,) = [line for line in made.stdout.splitlines() if line.startswith("cd ")]
        self.assertIn(f"TALVERIN_COM1=listen:{port},telnet", command)
        self.assertIn(f"telnet 127.0.0.1 {port}", made.stdout)
        door_file = root / "BBS" / "DOORS" / "ZQDOOR.1"
        self.assertEqual(door_file.read_bytes()[:9], b"\x08Zo\x89 Lane")
        self.assertEqual(read_i32(door_file.read_bytes(), SECONDS_ALLOWED.start), 300)
        with open(self.tree.root / "door-stderr.txt", "wb") as stderr:
            door = subprocess.Popen(["bash", "-c", command], env={"PATH": "/usr/bin:/bin", "TALVERIN_CONSOLE": "none"},
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(self.stop, door)
        view = VtermCaller(self, f"127.0.0.1:{port}", telnet="accept").view()
        self.assertEqual(door.wait(SESSION_TIMEOUT_SECONDS), 0)
        self.assert_caller_sees_listing(view)
        left = read_i32(door_file.read_bytes(), SECONDS_ALLOWED.start)
        self.assertTrue(300 - SESSION_TIMEOUT_SECONDS <= left <= 300, left)

    def test_the_demo_tool_refuses_a_capture_directory_longer_than_its_field(self):
        """The capture directory's field ends at the port's IRQ: a longer path must not
        overwrite the port fields. DIR/BBS/CAPTURE of 121 characters fits, of 122 not."""
        for length, code in ((121, 0), (122, 1)):
            with self.subTest(length):
                root = self.tree.root / f"capture-{length}"
                padding = length - len(str(root / "x" / "BBS" / "CAPTURE")) + 1
                directory = root / ("x" * padding)
                made = subprocess.run([str(build_directory() / "make_demo_bbs"), str(directory)], capture_output=True,
                                      text=True)
                self.assertEqual(made.returncode, code, made.stderr)
                config = directory / "BBS" / "CONFIG.1"
                if code == 0:
                    self.assertEqual(config.read_bytes()[CONFIG_CAPTURE_DIRECTORY], length)
                else:
                    self.assertIn("is too long for a BBS directory name", made.stderr)
                    self.assertFalse(config.exists())

    def test_the_demo_tool_refuses_a_caller_name_that_the_door_file_cannot_hold(self):
        cases = {"empty": "", "31 characters": "x" * 31, "no glyph in code page 437": "Euro €",
                 "a control character": "Tab\there", "broken UTF-8": b"Zo\xc3".decode("utf-8", "surrogateescape")}
        for case, name in cases.items():
            with self.subTest(case):
                made = subprocess.run([str(build_directory() / "make_demo_bbs"), str(self.tree.root / case), "--caller",
                                       name], capture_output=True, text=True, errors="surrogateescape")
                self.assertEqual(made.returncode, 2, made.stdout)
                self.assertIn("the caller's name takes 1 to 30 printable characters", made.stderr)
                self.assertFalse((self.tree.root / case).exists())
