"""What the door writes for the BBS's log never holds the node and never writes somewhere
else: a system log daemon that takes nothing, a full standard error pipe, a log named in
the kernel's file systems, a setting with control bytes in a failure line, a line that
cannot get its caller, links planted where the screen dump is written.
"""

import fcntl
import os
from pathlib import Path
import re
import resource
import shutil
import signal
import socket
import subprocess
import time

from tests.e2e.caller import pause_every_line, remote_tree
from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.test_session_log import PROMPT, log_texts
from tests.harness.build import HarnessError, require_programs
from tests.harness.door import SESSION_TIMEOUT_SECONDS, BackgroundDoor, announced_address
from tests.harness.line import connect, read_until
from tests.harness.tree import DemoTree

# Long enough for any run here; a door held by its log never ends at all.
RUN_SECONDS = 20
LOCAL_NORMAL_END = 'node=1 caller="Martha Quinlan" line=local end=normal exit=0'

# In a mount namespace of its own the door finds DEVDIR as /dev: the devices it may open,
# and the test's socket as /dev/log.
PRIVATE_DEV = """
set -e
mount --make-rprivate /
dev=$1; shift
for name in null zero full random urandom tty; do
    if [ -e /dev/$name ]; then touch "$dev/$name"; mount --bind /dev/$name "$dev/$name"; fi
done
mkdir -p "$dev/pts"
mount --rbind /dev/pts "$dev/pts"
mount --rbind "$dev" /dev
exec "$@"
"""


def namespace_command():
    """How to start a process in a mount namespace of its own, or None where none can be made."""
    if shutil.which("unshare") is None:
        return None
    command = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    probe = subprocess.run([*command, "true"], capture_output=True, timeout=RUN_SECONDS)
    return command if probe.returncode == 0 else None


def fill_datagram_socket(path):
    """Datagrams into the socket at path until its queue takes no more."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sender:
        sender.connect(str(path))
        sender.setblocking(False)
        while True:
            try:
                sender.send(b"<14>Jan  1 00:00:00 filler: x")
            except BlockingIOError:
                return


def full_pipe():
    """A pipe whose buffer is full, its write end blocking as a BBS leaves it: filled
    through a non-blocking description of its own."""
    reader, writer = os.pipe()
    filler = os.open(f"/proc/self/fd/{writer}", os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            os.write(filler, b"x" * 4096)
    except BlockingIOError:
        pass
    finally:
        os.close(filler)
    return reader, writer


def drained(descriptor):
    os.set_blocking(descriptor, False)
    data = bytearray()
    try:
        while chunk := os.read(descriptor, 65536):
            data += chunk
    except BlockingIOError:
        pass
    return bytes(data)


class SystemLogTest(DoorTestCase):
    """The door with /dev/log a socket of the test's."""

    def setUp(self):
        self.namespace = namespace_command()
        if self.namespace is None:
            self.skipTest("no mount namespace can be made here")

    def system_log(self, tree):
        """A datagram socket bound in a directory that is to be /dev, and that directory."""
        dev = tree.root / "dev"
        dev.mkdir()
        log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(log.close)
        log.bind(str(dev / "log"))
        return log, dev

    def start(self, tree, dev, **environment):
        stderr_path = tree.root / "door-stderr.txt"
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen([*self.namespace, "sh", "-c", PRIVATE_DEV, "sh", str(dev),
                                        *tree.door_command()], cwd=tree.door_directory,
                                       env=tree.door_environment(TALVERIN_LOG="syslog", **environment),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

        def stop():
            if process.poll() is None:
                process.kill()
                process.wait()
        self.addCleanup(stop)
        return process, lambda: stderr_path.read_text(encoding="utf-8", errors="replace")

    def test_lines_go_to_the_system_log_socket(self):
        tree = DemoTree(self)
        log, dev = self.system_log(tree)
        process, stderr = self.start(tree, dev)
        self.assertEqual(process.wait(RUN_SECONDS), 0, stderr())
        log.settimeout(RUN_SECONDS)
        message = log.recv(4096).decode("utf-8")
        self.assertRegex(message, r"^<14>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d talverin\[%d\]: " % process.pid
                         + re.escape(LOCAL_NORMAL_END) + "$")

    def test_a_daemon_that_takes_nothing_holds_neither_the_end_nor_a_signal(self):
        tree = remote_tree(self)
        pause_every_line(tree)
        tree.age_door_file()
        _, dev = self.system_log(tree)
        fill_datagram_socket(dev / "log")
        process, stderr = self.start(tree, dev, TALVERIN_COM1="listen:0")
        address = announced_address(stderr, lambda: process.poll() is not None)
        with connect(address) as connection:
            read_until(connection, PROMPT)
            process.send_signal(signal.SIGTERM)
            try:
                code = process.wait(RUN_SECONDS)
            except subprocess.TimeoutExpired:
                raise HarnessError(f"the door did not end after SIGTERM: {stderr()}") from None
        self.assertEqual(code, 143, stderr())
        self.assertTrue(tree.door_file_written())
        self.assertIn("talverin: TALVERIN_LOG: 1 line could not be written to the session log", stderr())


    def test_with_nothing_on_dev_log_the_failure_line_itself_reaches_stderr(self):
        tree = DemoTree(self)
        tree.config_file.unlink()
        log, dev = self.system_log(tree)
        log.close()  # the socket stays, nothing reads it: a daemon that has gone
        process, stderr = self.start(tree, dev)
        self.assertEqual(process.wait(RUN_SECONDS), 0, stderr())
        lines = stderr().splitlines()
        self.assertTrue(any("CONFIG.1" in line and not line.startswith("talverin:") for line in lines), lines)
        self.assertRegex(lines[-1], r"^talverin: TALVERIN_LOG: \d+ lines could not be written to the session log$")


class FullStandardErrorTest(DoorTestCase):
    def test_a_full_pipe_on_standard_error_holds_no_end(self):
        cases = [
            # name, environment, change to the tree, exit code
            ("the session line", {"TALVERIN_LOG": "stderr"}, None, 0),
            ("a fatal line", {}, lambda tree: tree.settings_file.unlink(), 0),
            ("a start-up failure line", {"TALVERIN_VIDEO": "bogus"}, None, 125),
            ("a failure line at the end", {"TALVERIN_SCREEN_DUMP": "/nonexistent/screen.txt"}, None, 0),
        ]
        for name, environment, change, code in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                if change:
                    change(tree)
                tree.age_door_file()
                reader, writer = full_pipe()
                try:
                    started = time.monotonic()
                    run = subprocess.run(tree.door_command(), cwd=tree.door_directory,
                                         env=tree.door_environment(**environment), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=writer, timeout=RUN_SECONDS)
                    seconds = time.monotonic() - started
                    self.assertEqual(run.returncode, code)
                    self.assertLess(seconds, RUN_SECONDS / 2)
                    self.assertEqual(tree.door_file_written(), code == 0)
                    self.assertFalse(fcntl.fcntl(writer, fcntl.F_GETFL) & os.O_NONBLOCK,
                                     "the BBS's description of the pipe was left as it was")
                    self.assertEqual(set(drained(reader)), {ord("x")}, "the lines were lost, not written later")
                finally:
                    os.close(reader)
                    os.close(writer)


class LogDestinationTest(DoorTestCase):
    def test_a_file_of_the_kernel_is_refused_as_the_log(self):
        tree = DemoTree(self)
        tree.age_door_file()
        run = tree.run(TALVERIN_LOG="/proc/self/comm")
        self.assertEqual(run.returncode, 125, run.stderr)
        self.assertEqual(run.log_lines(), ["talverin: TALVERIN_LOG: /proc/self/comm is a file of the kernel's proc "
                                           "file system, not a log file"])
        self.assertFalse(tree.door_file_written())

    def test_the_kernels_interface_file_systems_are_refused_by_a_rule_not_a_list(self):
        """Each mounted in a mount namespace of the test's own: the kernel's interface file
        systems report no room at all and are refused, whatever their name; a storage file
        system is taken, tmpfs without a size limit included."""
        namespace = namespace_command()
        if namespace is None:
            self.skipTest("no mount namespace can be made here")
        mount_then_run = 'set -e; mount --make-rprivate /; mount -t "$1" -o "$2" none "$3"; shift 3; exec "$@"'
        cases = [
            # file system type, mount options, the log's name in it, refused
            ("mqueue", "defaults", "talverin.log", True),
            ("binfmt_misc", "defaults", "status", True),
            ("tmpfs", "size=0", "talverin.log", False),
            ("tmpfs", "size=1m", "talverin.log", False),
        ]
        for kind, options, name, refused in cases:
            with self.subTest(kind, options=options):
                tree = DemoTree(self)
                tree.age_door_file()
                mount_point = tree.root / "mounted"
                mount_point.mkdir()
                log = mount_point / name
                done = subprocess.run([*namespace, "sh", "-c", mount_then_run, "sh", kind, options, str(mount_point),
                                       "sh", "-c", 'cd "$0" && exec "$@"', str(tree.door_directory), *tree.door_command()],
                                      env=tree.door_environment(TALVERIN_LOG=str(log)), stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=RUN_SECONDS)
                if "mount:" in done.stderr:
                    self.skipTest(f"{kind} cannot be mounted here: {done.stderr}")
                if refused:
                    self.assertEqual((done.returncode, done.stderr),
                                     (125, f"talverin: TALVERIN_LOG: {log} is on a file system that stores nothing "
                                           "(it reports no blocks and no files), not a log file\n"))
                else:
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(tree.door_file_written(), not refused)

    def test_nothing_reaches_a_caller_whose_socket_is_standard_error(self):
        """As inetd runs a door: the caller's socket on 0, 1 and 2. A failure must not be
        sent to the caller, whichever way the line names the socket."""
        cases = [
            # name, environment
            ("a log that cannot be opened, stdio", {"TALVERIN_COM1": "stdio", "TALVERIN_LOG": "/nonexistent/door.log"}),
            ("a log that cannot be opened, fd:0", {"TALVERIN_COM1": "fd:0", "TALVERIN_LOG": "/nonexistent/door.log"}),
            ("stderr as the log", {"TALVERIN_COM1": "fd:0", "TALVERIN_LOG": "stderr"}),
            ("a setting that cannot be read", {"TALVERIN_COM1": "stdio", "TALVERIN_VIDEO": "bogus"}),
        ]
        for name, environment in cases:
            with self.subTest(name):
                tree = remote_tree(self)
                tree.age_door_file()
                caller, door_side = socket.socketpair()
                with caller, door_side:
                    run = subprocess.run(tree.door_command(), cwd=tree.door_directory,
                                         env=tree.door_environment(TALVERIN_CONSOLE="none", **environment),
                                         stdin=door_side, stdout=door_side, stderr=door_side, timeout=RUN_SECONDS)
                    door_side.close()
                    caller.settimeout(RUN_SECONDS)
                    received = caller.recv(65536)
                self.assertEqual((run.returncode, received), (125, b""))
                self.assertFalse(tree.door_file_written())

    def test_failure_lines_show_the_control_bytes_of_a_setting_escaped(self):
        tree = DemoTree(self)
        log = tree.root / "door.log"
        cases = [
            # name, environment, the line on stderr, the line in the log (None: no log)
            ("the log's own path", {"TALVERIN_LOG": "/nonexistent/a\nb\x1b[2J"},
             "talverin: TALVERIN_LOG: cannot open /nonexistent/a\\x0Ab\\x1B[2J: No such file or directory", None),
            ("a failure after the log is open",
             {"TALVERIN_LOG": str(log), "TALVERIN_CONSOLE": "/nonexistent/t\nnode=9 \x9b2J\u00e9"},
             "talverin: TALVERIN_CONSOLE: cannot open /nonexistent/t\\x0Anode=9 \\xC2\\x9B2J\u00e9: "
             "No such file or directory",
             "node=- fatal: talverin: TALVERIN_CONSOLE: cannot open /nonexistent/t\\x0Anode=9 \\xC2\\x9B2J\u00e9: "
             "No such file or directory"),
        ]
        for name, environment, stderr_line, log_line in cases:
            with self.subTest(name):
                if log.exists():
                    log.unlink()
                run = tree.run(**environment)
                self.assertEqual(run.returncode, 125, run.stderr)
                self.assertEqual(run.log_lines(), [stderr_line])
                if log_line is not None:
                    texts, _ = log_texts(log)
                    self.assertEqual(texts[0], log_line)


STALLING_FILE_SYSTEM = Path(__file__).resolve().parent / "stalling_file_system.py"
# Debian's own Python, which has python3-fuse (another python3 on the PATH may not).
SYSTEM_PYTHON = "/usr/bin/python3"
# How long the file system takes to answer: far longer than any wait of the door's.
STALL_SECONDS = 10


class StalledFileSystemTest(DoorTestCase):
    """The session log on a FUSE file system whose writes or opens take 10 s to answer, as a
    hung NFS server or a FUSE daemon that hangs would: the door neither waits for it nor
    ends later for it."""

    def setUp(self):
        if not os.path.exists("/dev/fuse") or os.geteuid() != 0:
            self.skipTest("mounting a FUSE file system here takes /dev/fuse and root")
        probe = subprocess.run([SYSTEM_PYTHON, "-c", "import fuse"], capture_output=True) \
            if os.path.exists(SYSTEM_PYTHON) else None
        if probe is None or probe.returncode != 0:
            self.skipTest("python3-fuse is not installed")

    def mount(self, tree, **stalls):
        mount_point = tree.root / "stalled"
        mount_point.mkdir()
        log = open(tree.root / "file-system.txt", "wb")
        self.addCleanup(log.close)
        daemon = subprocess.Popen([SYSTEM_PYTHON, str(STALLING_FILE_SYSTEM), str(mount_point), "-f"], stdout=log,
                                  stderr=log, env={**os.environ, **{name: str(value) for name, value in stalls.items()}})

        def unmount():
            # The daemon gone, what waits on it fails at once; the mount goes with it.
            daemon.kill()
            daemon.wait()
            subprocess.run(["umount", "-l", str(mount_point)], capture_output=True)
        self.addCleanup(unmount)
        deadline = time.monotonic() + RUN_SECONDS
        while not os.path.ismount(mount_point):
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise HarnessError(f"the FUSE file system did not mount: {(tree.root / 'file-system.txt').read_text()}")
            time.sleep(0.02)
        return mount_point

    def run_door(self, tree, log):
        started = time.monotonic()
        run = tree.run(TALVERIN_LOG=str(log))
        return run, time.monotonic() - started

    def test_writes_that_stall_hold_neither_the_session_nor_its_end_and_the_fatal_line_reaches_stderr(self):
        tree = DemoTree(self)
        tree.settings_file.unlink()
        tree.age_door_file()
        log = self.mount(tree, STALL_WRITES_SECONDS=STALL_SECONDS) / "door.log"
        run, seconds = self.run_door(tree, log)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertLess(seconds, STALL_SECONDS / 2, "the door waited for the log's file system")
        self.assertTrue(tree.door_file_written())
        # The log could not take the fatal line in time: it reached the sysop whole all the same.
        self.assertTrue(any(line.startswith("\u25a0 File Not Found: ") and line.endswith("TALVERIN.INI")
                            for line in run.log_lines()), run.log_lines())
        self.assertRegex(run.log_lines()[-1],
                         r"^talverin: TALVERIN_LOG: \d+ lines could not be written to the session log$")

    def test_an_open_that_stalls_is_a_start_up_failure_in_a_second(self):
        tree = DemoTree(self)
        tree.age_door_file()
        log = self.mount(tree, STALL_OPENS_SECONDS=STALL_SECONDS) / "door.log"
        run, seconds = self.run_door(tree, log)
        self.assertEqual(run.returncode, 125, run.stderr)
        self.assertLess(seconds, STALL_SECONDS / 2)
        self.assertEqual(run.log_lines(),
                         [f"talverin: TALVERIN_LOG: cannot open {log}: its file system did not answer in time"])
        self.assertFalse(tree.door_file_written())

    def test_the_control_files_of_a_live_fuse_mount_are_refused_and_the_mount_lives_on(self):
        """fusectl's abort file ends the FUSE connection it stands for when written: the
        session line written there once killed a live mount."""
        namespace = namespace_command()
        if namespace is None:
            self.skipTest("no mount namespace can be made here")
        tree = DemoTree(self)
        tree.age_door_file()
        mount_point = self.mount(tree)
        (mount_point / "kept.txt").write_text("still here\n")
        control = tree.root / "fusectl"
        control.mkdir()
        abort = control / str(os.minor(os.stat(mount_point).st_dev)) / "abort"
        done = subprocess.run([*namespace, "sh", "-c", 'mount --make-rprivate / && mount -t fusectl none "$0" && '
                               'cd "$1" && shift 2 && exec "$@"', str(control), str(tree.door_directory), "sh",
                               *tree.door_command()], env=tree.door_environment(TALVERIN_LOG=str(abort)),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=RUN_SECONDS)
        if "mount:" in done.stderr:
            self.skipTest(f"fusectl cannot be mounted here: {done.stderr}")
        self.assertEqual((done.returncode, done.stderr),
                         (125, f"talverin: TALVERIN_LOG: {abort} is on a file system that stores nothing "
                               "(it reports no blocks and no files), not a log file\n"))
        self.assertEqual((mount_point / "kept.txt").read_text(), "still here\n")


def lowest_free_descriptor(pid):
    taken = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    return min(set(range(len(taken) + 1)) - taken)


class CallerWaitFailureTest(DoorTestCase):
    def test_a_line_that_cannot_get_its_caller_says_so_in_the_session_log(self):
        tree = remote_tree(self)
        log = tree.root / "door.log"
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0", TALVERIN_LOG=str(log))
        address = door.caller_address()
        # No descriptor is left for the caller: accepting it fails for good.
        limit = lowest_free_descriptor(door.pid)
        _, hard = resource.prlimit(door.pid, resource.RLIMIT_NOFILE)
        resource.prlimit(door.pid, resource.RLIMIT_NOFILE, (limit, hard))
        with connect(address):
            run = door.finish(SESSION_TIMEOUT_SECONDS)
        failure = f"talverin: TALVERIN_COM1: cannot accept a caller on {address}: Too many open files"
        self.assertIn(failure, run.log_lines())
        texts, _ = log_texts(log)
        self.assertIn(f"node=1 fatal: {failure}", texts)


class ScreenDumpLinksTest(DoorTestCase):
    def test_links_planted_beside_the_dump_are_not_followed(self):
        tree = remote_tree(self)
        pause_every_line(tree)
        victim = tree.root / "victim"
        victim.write_text("root's own file\n")
        dump = tree.screen_dump
        door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
        address = door.caller_address()
        # The names a dump used to be written through, and the dump's own.
        for name in (f"{dump.name}.tmp{door.pid}", dump.name):
            (dump.parent / name).symlink_to(victim)
        with connect(address) as connection:
            read_until(connection, PROMPT)
        run = door.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(victim.read_text(), "root's own file\n")
        self.assertFalse(dump.is_symlink())
        self.assertTrue(run.screen.text())
        left = sorted(path.name for path in dump.parent.iterdir() if path.name.startswith(dump.name))
        self.assertEqual(left, [dump.name, f"{dump.name}.tmp{door.pid}"], "nothing left of the writing")
        self.assertEqual(dump.stat().st_mode & 0o777, 0o644 & ~current_umask())


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def setUpModule():
    require_programs()
