"""The wiring examples in examples/, run as they stand under their real launchers: the
systemd socket and service pair under systemd-socket-activate --accept, the inetd line
under socat (which, like inetd, puts the accepted connection on the program's standard
input and output), the socat script itself, and the wrapper for a BBS that passes its
caller's socket by number. Each example is read, its paths put onto a demo tree written in
the examples' layout (so only the /srv/bbs prefix changes), and what it says is run; a
telnet caller played by vterm_caller must then see the listing, the door file come back
and the session log get its line. The command that make_demo_bbs --remote prints is run as
it stands too, and so is the door as an unprivileged user on a tree that root made.
"""

import os
import re
import shlex
import socket
import subprocess
from pathlib import Path

from tests.e2e.caller import VtermCaller, free_tcp_port, pause_every_line
from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.test_session_log import log_texts
from tests.harness.build import build_directory, require_tools
from tests.harness.door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS
from tests.harness.line import connect, read_until, read_until_closed
from tests.harness.records import CONFIG_CAPTURE_DIRECTORY, SECONDS_ALLOWED, read_i32
from tests.harness.tree import DemoTree
from tests.harness.waits import wait_until


EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
# The places the examples name, as the paths of a demo tree in their layout replace them.
EXAMPLE_SYSTEM = "/srv/bbs"
EXAMPLE_DOOR_DIRECTORY = EXAMPLE_SYSTEM + "/doors/talverin"
EXAMPLE_PROGRAM = "/usr/bin/talverin"
EXAMPLE_WRAPPER = "/usr/bin/talverin-socket-door"
EXAMPLE_LOG_DIRECTORY = "/var/log/talverin"
EXAMPLE_PORT = "2323"
UNPRIVILEGED = ("nobody", "nogroup")


class ExamplesLayoutTree(DemoTree):
    """A demo tree that make_demo_bbs --examples-layout wrote: the BBS directory is the
    root, the door's directory root/doors/talverin, the door files in root/DOORFILES."""

    def __init__(self, owner, *options):
        super().__init__(owner, "--examples-layout", *options)
        self.bbs = self.root
        self.door_directory = self.root / "doors" / "talverin"
        self.log_directory = self.root / "log"
        self.log_directory.mkdir()

    @property
    def door_file(self):
        return self.bbs / "DOORFILES" / f"ZQDOOR.{self.node}"

    def node_file(self, number):
        return self.bbs / "NODES" / f"NODE.{number}"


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
        self.tree = ExamplesLayoutTree(self, "--remote")
        self.assertEqual(self.tree.environment["SYSTEM"], str(self.tree.root))
        self.original = self.tree.door_file.read_bytes()
        self.tree.age_door_file()

    def on_tree(self, text):
        """An example's text with the tree in place of /srv/bbs, the built door in place of
        the installed one and the log's directory in the tree."""
        # The wrapper from the sources finds the built door through TALVERIN: the examples
        # give it behind env, which takes the setting where it stands.
        return (text.replace(EXAMPLE_WRAPPER, f"TALVERIN={build_directory() / 'talverin'} "
                             f"{EXAMPLES / 'talverin-socket-door'}")
                .replace(EXAMPLE_PROGRAM, str(build_directory() / "talverin"))
                .replace(EXAMPLE_SYSTEM, str(self.tree.root))
                .replace(EXAMPLE_LOG_DIRECTORY, str(self.tree.log_directory)))

    def attach_on_tree(self, setting):
        """The units' /run/talverin (which systemd makes) as the tree's own attach directory."""
        return (f"TALVERIN_ATTACH={self.tree.attach_directory}" if setting == "TALVERIN_ATTACH=/run/talverin"
                else setting)

    def assert_one_session_logged(self, log_name="talverin.log"):
        texts, _ = log_texts(self.tree.log_directory / log_name)
        self.assertEqual(len(texts), 1, texts)
        self.assertRegex(texts[0], r'^node=1 caller="Martha Quinlan" line=remote end=normal exit=0$')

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
        # The journal cannot be read back here: the session's line goes to a file instead.
        self.assertIn("TALVERIN_LOG=syslog", environment)
        log = self.tree.log_directory / "talverin.log"
        environment = [f"TALVERIN_LOG={log}" if setting == "TALVERIN_LOG=syslog" else setting
                       for setting in environment]
        environment = [self.attach_on_tree(setting) for setting in environment]
        port = free_tcp_port()
        command = ["systemd-socket-activate", "--accept", "--listen", f"127.0.0.1:{port}",
                   *[f"--setenv={setting}" for setting in environment],
                   *shlex.split(self.on_tree(values["ExecStart"]))]
        self.launch(command, "Listening on", cwd=self.on_tree(values["WorkingDirectory"]),
                    env={"PATH": "/usr/bin:/bin"})
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")
        self.assert_one_session_logged()


class BusyNodeTest(ExampleTestCase):
    def test_the_readmes_busy_line_reaches_a_second_caller_under_systemd(self):
        """examples/README.md's ExecStart for a node that is taken: while the first caller
        holds the node (at a pause prompt), the second gets the busy line and is hung up."""
        require_tools("systemd-socket-activate", "flock")
        (exec_start,) = re.findall(r"^ExecStart=(/bin/sh -c .*)$", (EXAMPLES / "README.md").read_text(), re.MULTILINE)
        lock = self.tree.root / "talverin-node1.lock"
        command = shlex.split(self.on_tree(exec_start).replace("/run/lock/talverin-node1", str(lock)))
        service = example_settings(EXAMPLES / "talverin@.service")
        environment = [self.on_tree(value) for key, value in service if key == "Environment"]
        pause_every_line(self.tree)
        port = free_tcp_port()
        self.launch(["systemd-socket-activate", "--accept", "--listen", f"127.0.0.1:{port}",
                     *[f"--setenv={self.attach_on_tree(setting)}" for setting in environment
                       if not setting.startswith("TALVERIN_LOG=")],
                     *command], "Listening on", cwd=self.tree.door_directory, env={"PATH": "/usr/bin:/bin"})
        with connect(f"127.0.0.1:{port}") as first:
            read_until(first, b"Pause", SESSION_TIMEOUT_SECONDS)
            with connect(f"127.0.0.1:{port}") as second:
                refused = read_until_closed(second)
            self.assertEqual(refused, b"Node 1 is busy: please call again later.\r\n")
            self.assertFalse(self.tree.door_file_written())
        # The first caller hangs up; the door hands the node back.
        wait_until(self.tree.door_file_written, SESSION_TIMEOUT_SECONDS, "the first door to end")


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
        # nofork and stderr: socat puts the connection itself on the program's descriptors
        # 0, 1 and 2 and becomes the program, as inetd does.
        words = self.on_tree(" ".join([program, *arguments[1:]])).split()
        exec_address = "EXEC:" + " ".join(socat_escaped(word) for word in words)
        self.launch(["socat", "-d", "-d", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                     exec_address + ",nofork,stderr"], "listening on", env={"PATH": "/usr/bin:/bin"})
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")
        self.assert_one_session_logged()


class SuperServerFailureTest(ExampleTestCase):
    """The xinetd service as shipped, run by the real xinetd in a mount namespace whose
    /dev/log is the test's socket, as the unprivileged user it names: the caller's socket
    is on the door's descriptors 0, 1 and 2, so whatever fails must reach the sysop in the
    system log and send the caller nothing."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("xinetd runs its services as another user only for root")
        require_tools("xinetd", "logger")
        from tests.e2e.test_log_endurance import PRIVATE_DEV, namespace_command
        self.namespace = namespace_command()
        if self.namespace is None:
            self.skipTest("no mount namespace can be made here")
        self.private_dev = PRIVATE_DEV
        user, group = UNPRIVILEGED
        self.tree.root.chmod(0o755)
        subprocess.run(["chown", "-R", f"{user}:{group}", str(self.tree.root)], check=True)
        dev = self.tree.root / "dev"
        dev.mkdir()
        self.system_log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(self.system_log.close)
        self.system_log.bind(str(dev / "log"))
        (dev / "log").chmod(0o666)  # as the system log's socket is: any user may write
        self.dev = dev

    def start_xinetd(self):
        port = free_tcp_port()
        stanza = (EXAMPLES / "xinetd.d" / "talverin").read_text()
        stanza = self.on_tree(stanza).replace(f"port        = {EXAMPLE_PORT}", f"port        = {port}\n\tbind = 127.0.0.1")
        stanza = stanza.replace("user        = bbs", f"user        = {UNPRIVILEGED[0]}")
        self.assertIn("bind = 127.0.0.1", stanza)
        config = self.tree.root / "xinetd.conf"
        config.write_text(stanza)
        # xinetd's own log, where it says that it listens, beside what launch() reads.
        self.launch([*self.namespace, "sh", "-c", self.private_dev, "sh", str(self.dev), "xinetd", "-dontfork",
                     "-filelog", str(self.tree.root / "launcher-stderr.txt"), "-f", str(config),
                     "-pidfile", str(self.tree.root / "xinetd.pid")], "Started working",
                    env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        return f"127.0.0.1:{port}"

    def xinetd_children(self):
        xinetd = (self.tree.root / "xinetd.pid").read_text().strip()
        children = []
        for entry in Path("/proc").iterdir():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if fields[1] == xinetd:
                children.append(entry.name)
        return children

    def system_log_lines(self, wanted):
        """The system log's messages until one holds `wanted`: xinetd writes its own there too."""
        self.system_log.settimeout(SESSION_TIMEOUT_SECONDS)
        messages = []
        while not any(wanted in message for message in messages):
            try:
                messages.append(self.system_log.recv(65536).decode("utf-8", "replace"))
            except socket.timeout:
                break
        return messages

    def test_failures_reach_the_system_log_and_never_the_caller(self):
        cases = [
            # name, change to the tree, what the system log must hold
            ("the log's directory is not the user's", lambda: self.tree.log_directory.chmod(0o555),
             f"talverin: TALVERIN_LOG: cannot open {self.tree.log_directory}/talverin.log: Permission denied"),
            ("the door's directory cannot be entered", lambda: self.tree.door_directory.chmod(0o000),
             f"talverin-socket-door: cannot enter the door's directory {self.tree.door_directory}"),
        ]
        address = self.start_xinetd()
        for name, change, wanted in cases:
            with self.subTest(name):
                self.tree.log_directory.chmod(0o755)
                self.tree.door_directory.chmod(0o755)
                change()
                with connect(address) as caller:
                    received = read_until_closed(caller)
                self.assertEqual(received, b"", "the caller was sent what the sysop should have had")
                messages = self.system_log_lines(wanted)
                self.assertTrue(any(message.endswith(wanted) for message in messages), messages)
                self.assertFalse(self.tree.door_file_written())
                # instances = 1: the next caller is taken once xinetd has seen this one's end.
                wait_until(lambda: not self.xinetd_children(), SESSION_TIMEOUT_SECONDS, "xinetd's service to end")

    def test_a_caller_is_served_and_the_session_logged(self):
        self.assert_telnet_caller_served(self.start_xinetd())
        self.assert_one_session_logged()


class SocatTest(ExampleTestCase):
    SCRIPT = EXAMPLES / "talverin-socat"

    def test_the_socat_script_serves_one_caller_after_another(self):
        """As it stands but for the paths, a port of the test's own on the loopback address,
        and socat's -d -d, whose log line says when it listens."""
        require_tools("socat")
        text = self.SCRIPT.read_text()
        self.assertIn(f"TCP-LISTEN:{EXAMPLE_PORT},", text)
        self.assertIn("TALVERIN_COM1=stdio\\,telnet", text)
        port = free_tcp_port()
        script = self.tree.root / "talverin-socat"
        script.write_text(self.on_tree(text).replace(f"TCP-LISTEN:{EXAMPLE_PORT},", f"TCP-LISTEN:{port},bind=127.0.0.1,")
                          .replace("exec socat ", "exec socat -d -d "))
        self.launch(["sh", str(script)], "listening on", env={"PATH": "/usr/bin:/bin"})
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")
        self.assert_one_session_logged()
        # socat goes on listening: the next caller gets the door too.
        self.tree.age_door_file()
        self.assert_telnet_caller_served(f"127.0.0.1:{port}")
        texts, _ = log_texts(self.tree.log_directory / "talverin.log")
        self.assertEqual(len(texts), 2, texts)


class SocketNumberWrapperTest(ExampleTestCase):
    WRAPPER = EXAMPLES / "talverin-socket-door"

    def wrapper_environment(self):
        return {"PATH": "/usr/bin:/bin", "SYSTEM": self.tree.environment["SYSTEM"],
                "TALVERIN_DOOR_DIR": str(self.tree.door_directory), "TALVERIN": str(build_directory() / "talverin"),
                "TALVERIN_CONSOLE": "none"}

    def test_the_wrappers_defaults_are_the_examples_places(self):
        text = self.WRAPPER.read_text()
        self.assertIn(f"${{SYSTEM:-{EXAMPLE_SYSTEM}}}", text)
        self.assertIn(f"${{TALVERIN_DOOR_DIR:-{EXAMPLE_DOOR_DIRECTORY}}}", text)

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

    def test_the_demo_tool_prints_its_usage_for_help(self):
        root = self.tree.root / "helped"
        helped = subprocess.run([str(build_directory() / "make_demo_bbs"), "--help"], capture_output=True, text=True,
                                timeout=SESSION_TIMEOUT_SECONDS)
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertTrue(helped.stdout.startswith("usage: make_demo_bbs DIR "), helped.stdout)
        for option in ("--nodes", "--remote", "--caller", "--pause", "--dos-paths", "--examples-layout", "--help"):
            self.assertIn(f"\n  {option} ", helped.stdout)
        self.assertFalse(root.exists())
        # Options that cannot go together are refused before anything is written.
        for clash in (["--dos-paths", "--examples-layout"], ["--seconds", "600", "--minutes", "5"],
                      ["--minutes", "5", "--seconds", "600"]):
            with self.subTest(clash):
                both = subprocess.run([str(build_directory() / "make_demo_bbs"), str(root), *clash],
                                      capture_output=True, text=True, timeout=SESSION_TIMEOUT_SECONDS)
                self.assertEqual(both.returncode, 2, both.stdout)
                self.assertTrue(both.stderr.startswith("usage: make_demo_bbs DIR "), both.stderr)
                self.assertFalse(root.exists())

    def test_the_demo_tool_writes_no_tree_whose_system_the_door_cannot_hold(self):
        """The door keeps SYSTEM in 80 characters with the backslash it adds: a SYSTEM of 79
        characters runs, one of 80 is refused before anything is written. Within that
        limit every directory fits its field of CONFIG whole: the capture directory's,
        which ends at the port's IRQ, holds DIR/BBS/CAPTURE."""
        for length, code in ((79, 0), (80, 1)):
            with self.subTest(length):
                base = self.tree.root / f"system-{length}"
                directory = base / ("x" * (length - len(str(base / "BBS")) - 1))
                made = subprocess.run([str(build_directory() / "make_demo_bbs"), str(directory)], capture_output=True,
                                      text=True, timeout=SESSION_TIMEOUT_SECONDS)
                self.assertEqual(made.returncode, code, made.stderr)
                system = directory / "BBS"
                self.assertEqual(len(str(system)), length)
                if code:
                    self.assertIn(f"{system} is too long for SYSTEM", made.stderr)
                    self.assertFalse(directory.exists())
                    continue
                config = (system / "CONFIG.1").read_bytes()
                self.assertEqual(config[CONFIG_CAPTURE_DIRECTORY:CONFIG_CAPTURE_DIRECTORY + 1 + length + 8],
                                 bytes([length + 8]) + f"{system}/CAPTURE".encode())
                door = subprocess.run([str(build_directory() / "talverin"), "1"], cwd=directory / "DOOR",
                                      env={"PATH": "/usr/bin:/bin", "SYSTEM": str(system), "TALVERIN_CONSOLE": "none"},
                                      capture_output=True, text=True, timeout=SESSION_TIMEOUT_SECONDS)
                self.assertEqual((door.returncode, door.stderr), (0, ""))
                self.assertNotEqual((system / "DOORS" / "ZQDOOR.1").stat().st_mtime, 0)


class UnprivilegedUserTest(ExampleTestCase):
    """The shipped units run the door as the bbs user; a tree that root made (as `sudo
    talverin-demo-bbs` does) is then not its to write."""

    def setUp(self):
        # A local session: the door's files are the point here, not the line.
        self.tree = ExamplesLayoutTree(self)
        self.tree.age_door_file()

    def run_as_unprivileged_user(self):
        if os.geteuid() != 0:
            self.skipTest("running the door as another user takes root")
        require_tools("setpriv")
        user, group = UNPRIVILEGED
        log = self.tree.log_directory / "talverin.log"
        return subprocess.run(["setpriv", f"--reuid={user}", f"--regid={group}", "--clear-groups",
                               str(build_directory() / "talverin"), "1"], cwd=self.tree.door_directory,
                              env={"PATH": "/usr/bin:/bin", "SYSTEM": str(self.tree.root), "TALVERIN_CONSOLE": "none",
                                   "TALVERIN_LOG": str(log)},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=SESSION_TIMEOUT_SECONDS)

    def test_the_failure_names_the_file_and_the_commands_of_the_readme_mend_it(self):
        # As root makes it: directories 0755, files 0644, all root's.
        self.tree.root.chmod(0o755)
        self.tree.log_directory.chmod(0o777)
        config = self.tree.root / "CONFIG.1"
        refused = self.run_as_unprivileged_user()
        self.assertEqual(refused.returncode, 5, refused.stderr)
        (logged,) = log_texts(self.tree.log_directory / "talverin.log")[0][:1]
        self.assertEqual(logged, "node=1 fatal: Run-time error 5: file access denied "
                                 f"(opening {config} for reading and writing)")
        self.assertFalse(self.tree.door_file_written())
        # examples/README.md: the user owns the BBS's tree (and the log's directory).
        readme = (EXAMPLES / "README.md").read_text()
        self.assertIn(f"chown -R bbs:bbs {EXAMPLE_SYSTEM}", readme)
        self.assertIn(f"chown bbs:bbs {EXAMPLE_LOG_DIRECTORY}", readme)
        user, group = UNPRIVILEGED
        for directory in (self.tree.root, self.tree.log_directory):
            subprocess.run(["chown", "-R", f"{user}:{group}", str(directory)], check=True)
        self.tree.log_directory.chmod(0o755)
        served = self.run_as_unprivileged_user()
        self.assertEqual((served.returncode, served.stderr), (0, ""))
        self.assertTrue(self.tree.door_file_written())


class BbsDoorEntryTest(CallerTestCase):
    """Every BBS's door entry in examples/<bbs>/ is one the door takes: its command line,
    with the BBS's macros filled in, gets past the door's options to the drop file, which
    is not there here (the hand-over tests run each entry with a caller)."""

    BBSES = ("synchronet", "wwiv", "mystic", "enigma", "magicka", "talisman")

    def test_each_bbs_command_line_is_one_the_door_takes(self):
        from tests.e2e.test_hand_overs import example_command, example_commands

        missing = Path("/nonexistent/talverin-node1")
        macros = {"%f": missing / "DOOR32.SYS", "%E": missing / "door32.sys", "%P": str(missing) + "/",
                  "{dropFilePath}": missing / "door32.sys", "%H": 5, "%Z": 2323, "{srvPort}": 2323, "NODE": 1,
                  "SOCKET": 5}
        environment = {"PATH": "/usr/bin:/bin", "TALVERIN_CONSOLE": "none", "TALVERIN": str(build_directory() / "talverin"),
                       "TALVERIN_DOOR_DIR": "/", "MAGICKA_DIR": str(missing.parent), "TALISMAN_DIR": str(missing.parent)}
        for bbs in self.BBSES:
            commands = example_commands(bbs)
            self.assertTrue(commands, f"examples/{bbs}/README.md has no command line")
            for heading in commands:
                with self.subTest(bbs=bbs, mode=heading):
                    command = example_command(bbs, heading, **macros)
                    done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                                          text=True, timeout=SESSION_TIMEOUT_SECONDS)
                    self.assertEqual(done.returncode, 125, done.stderr)
                    self.assertRegex(done.stderr, r"^talverin: /nonexistent/", done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
