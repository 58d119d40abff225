"""The door file through what a real system does to it: a disk that is full, a file size
limit, ACLs and extended attributes on the file, a run killed on its way that left its new
file behind, two doors started on one node at once, twenty of them with their file calls
delayed, a BBS that gave less than no time, and a SYSTEM longer than a BBS path. Each run is bounded; the BBS's record must come back
whole, or stay as it was, and nothing the door made may be left beside it.
"""

import math
import os
import shutil
import subprocess
import time

from tests.e2e.door_test_case import CallerTestCase
from tests.e2e.caller import remote_tree
from tests.e2e.listing import SQUARE
from tests.e2e.test_trust_files import names_in
from tests.harness.build import require_programs
from tests.harness.door import ANNOUNCEMENT, BackgroundDoor
from tests.harness.line import connect, read_until_closed
from tests.harness.records import DOOR_FILE_BYTES, SECONDS_ALLOWED, read_i32
from tests.harness.tree import RUN_TIMEOUT_SECONDS, DemoTree, DoorRun

NODE_IN_USE_EXIT_CODE = 32
DISK_WRITE_ERROR = 101
# Pages of the small file system a full disk is made on: room for the door file and a
# little more, which a filler then takes.
SMALL_DISK_BYTES = 64 * 1024
# Doors started at once on one node, as a busy BBS starts them; each waits for its caller
# this long once it holds the node, and all of them are done within the deadline.
DOORS_AT_ONCE = 20
HOLD_SECONDS = 1.0
MANY_DOORS_DEADLINE_SECONDS = 150
POLL_SECONDS = 0.02
# strace's delays, by door: at its lock, so that its start-up meets another door's
# write-back half-way, and after each rename and sync, which stretches the write-back.
LOCK_DELAYS_US = (0, 250_000, 600_000, 1_000_000, 1_500_000)
WRITE_BACK_DELAY_US = 150_000


def run_door(tree, prefix=(), **environment):
    """The door headless on tree under the command prefix (a shell, prlimit)."""
    env = tree.door_environment(**environment)
    done = subprocess.run([*prefix, *tree.door_command()], cwd=tree.door_directory, env=env, capture_output=True,
                          timeout=RUN_TIMEOUT_SECONDS)
    return DoorRun(done.returncode, done.stderr.decode("utf-8", "replace"), tree.dumped_screen())


def dated(path, seconds_ago):
    then = time.time() - seconds_ago
    os.utime(path, (then, then), follow_symlinks=False)


class DoorFileEnduranceTest(CallerTestCase):
    def assert_written_back(self, tree, original, run):
        self.assertEqual(run.returncode, 0, run.stderr)
        written = tree.door_file.read_bytes()
        self.assertEqual(len(written), DOOR_FILE_BYTES)
        self.assertEqual(written[: SECONDS_ALLOWED.start], original[: SECONDS_ALLOWED.start])
        self.assertEqual(written[SECONDS_ALLOWED.stop :], original[SECONDS_ALLOWED.stop : DOOR_FILE_BYTES])
        allowed = read_i32(original, SECONDS_ALLOWED.start)
        self.assertTrue(allowed - 5 <= read_i32(written, SECONDS_ALLOWED.start) <= allowed)
        self.assertEqual(names_in(tree.door_file.parent), [tree.door_file.name])

    def mount_small_disk(self, directory):
        """A small tmpfs over directory, its files copied in; unmounted at clean-up."""
        if os.geteuid() != 0 or shutil.which("mount") is None:
            self.skipTest("mounting a small file system needs root")
        saved = {name: (directory / name).read_bytes() for name in os.listdir(directory)}
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={SMALL_DISK_BYTES}", "tmpfs", str(directory)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"tmpfs cannot be mounted here: {mounted.stderr.decode(errors='replace')}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(directory)], capture_output=True)
        for name, data in saved.items():
            (directory / name).write_bytes(data)

    def fill(self, directory):
        """Fills the file system of directory to its last block."""
        with open(directory / "FILLER", "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * 4096)
            except OSError:
                pass

    def test_a_full_disk_takes_the_record_in_place(self):
        tree = DemoTree(self)
        original = tree.door_file.read_bytes()
        self.mount_small_disk(tree.door_file.parent)
        self.fill(tree.door_file.parent)
        run = run_door(tree)
        names = names_in(tree.door_file.parent)
        names.remove("FILLER")
        self.assertEqual(names, [tree.door_file.name])
        (tree.door_file.parent / "FILLER").unlink()
        self.assert_written_back(tree, original, run)

    def test_a_file_size_limit_below_the_record_leaves_the_old_door_file_whole(self):
        if shutil.which("prlimit") is None:
            self.skipTest("no prlimit")
        tree = DemoTree(self)
        original = tree.door_file.read_bytes()
        # The limit ends the write with EFBIG once SIGXFSZ is ignored, as a shell's trap
        # passes it on; the screen dump goes elsewhere, since it would meet the limit too.
        run = run_door(tree, ["sh", "-c", "trap '' XFSZ; exec prlimit --fsize=1000 \"$@\"", "sh"],
                       TALVERIN_SCREEN_DUMP=None)
        self.assertEqual(run.returncode, DISK_WRITE_ERROR, run.stderr)
        self.assertIn("Run-time error 101", run.stderr)
        self.assertEqual(tree.door_file.read_bytes(), original)
        self.assertEqual(names_in(tree.door_file.parent), [tree.door_file.name])

    def test_acls_and_extended_attributes_stay_on_the_door_file(self):
        tree = DemoTree(self)
        original = tree.door_file.read_bytes()
        door_file = str(tree.door_file)
        try:
            os.setxattr(door_file, "user.bbs.node", b"1")
        except OSError as error:
            self.skipTest(f"no user extended attributes here: {error}")
        acl = shutil.which("setfacl") and subprocess.run(["setfacl", "-m", "u:65534:rw", door_file]).returncode == 0
        run = run_door(tree)
        self.assert_written_back(tree, original, run)
        self.assertEqual(os.getxattr(door_file, "user.bbs.node"), b"1")
        if acl:
            entries = subprocess.run(["getfacl", "-n", "-p", door_file], capture_output=True, text=True).stdout
            self.assertIn("user:65534:rw-", entries)

    def test_what_a_killed_write_back_left_goes_at_the_next_start_and_nothing_else(self):
        tree = DemoTree(self)
        directory = tree.door_file.parent
        stale = [f"ZQDOOR.{tree.node}.0BADF00D", f"ZQDOOR.{tree.node}.FFFFFFFF"]
        kept = [f"ZQDOOR.{tree.node}.12345678", f"ZQDOOR.{tree.node + 1}.0BADF00D", f"ZQDOOR.{tree.node}.TMP"]
        for name in stale + kept:
            (directory / name).write_bytes(b"left by a run killed on its way")
        for name in stale + kept[1:]:
            dated(directory / name, 3600)
        tree.age_door_file()
        run = run_door(tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(names_in(directory), sorted([tree.door_file.name, *kept]))
        self.assertTrue(tree.door_file_written())

    def test_a_second_door_on_a_node_is_refused_while_the_first_runs(self):
        tree = remote_tree(self)
        tree.age_door_file()
        original = tree.door_file.read_bytes()
        first = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0")
        address = first.caller_address()  # it holds the node and waits for its caller
        log = tree.root / "session.log"
        second = run_door(tree, TALVERIN_COM1="listen:0", TALVERIN_LOG=str(log), TALVERIN_SCREEN_DUMP=None)
        self.assertEqual(second.returncode, NODE_IN_USE_EXIT_CODE, second.stderr)
        line = f"{SQUARE} Node {tree.node} is in use: another door has its door file open!"
        logged = log.read_text(encoding="utf-8")
        self.assertIn(line, logged)
        self.assertIn(f"exit={NODE_IN_USE_EXIT_CODE}", logged)
        self.assertEqual(tree.door_file.read_bytes(), original)
        self.assertFalse(tree.door_file_written(), "the refused door wrote the door file")
        self.assertIsNone(first.process.poll(), "the first door was disturbed")
        with connect(address) as connection:
            self.assert_stream_is_listing(read_until_closed(connection))
        run = first.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(tree.door_file_written(), "the first door did not hand the door file back")
        # The node is free again.
        third = run_door(tree, TALVERIN_COM1=None, TALVERIN_CONSOLE="none")
        self.assertNotEqual(third.returncode, NODE_IN_USE_EXIT_CODE, third.stderr)

    def test_less_than_no_time_comes_back_below_zero(self):
        tree = DemoTree(self, "--seconds", "-150")
        run = run_door(tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        left = read_i32(tree.door_file.read_bytes(), SECONDS_ALLOWED.start)
        self.assertTrue(-155 <= left <= -150, left)

    def test_a_system_longer_than_a_bbs_path_is_refused_by_name(self):
        tree = DemoTree(self)
        long_system = str(tree.bbs) + "/" + "x" * max(1, 81 - len(str(tree.bbs)))
        run = run_door(tree, SYSTEM=long_system)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(f"{SQUARE} SYSTEM is longer than 80 characters, the most a BBS path may have!", run.stderr)
        self.assertNotIn("File Not Found", run.stderr)


class ManyDoorsOnOneNodeTest(CallerTestCase):
    """Twenty doors started at once on one node, every one refused started again at once,
    as its BBS would, each under strace with its lock and its write-back delayed. A door
    that holds the node waits for its caller, so two sessions at once show as two doors
    waiting at once."""

    def setUp(self):
        if shutil.which("strace") is None or subprocess.run(["strace", "-qq", "-o", os.devnull, "true"]).returncode:
            self.skipTest("strace cannot trace here")

    def start_door(self, tree, index, attempt):
        lock_delay = LOCK_DELAYS_US[index % len(LOCK_DELAYS_US)]
        delays = ["-e", f"inject=flock:delay_enter={lock_delay}"] if lock_delay else []
        if index % 2:
            delays += ["-e", f"inject=rename,fsync:delay_exit={WRITE_BACK_DELAY_US}"]
        tracer = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=flock,rename,fsync", *delays]
        # LeakSanitizer stops the process to look at it, which a traced process cannot.
        env = tree.door_environment(TALVERIN_COM1="listen:0", TALVERIN_SCREEN_DUMP=None,
                                    ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                       "detect_leaks=0"])))
        stderr_path = tree.root / f"door-{index}-{attempt}.txt"
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen([*tracer, *tree.door_command()], cwd=tree.door_directory, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return {"process": process, "stderr": stderr_path, "started": time.monotonic(), "attempt": attempt}

    def waiting_doors(self, doors, served):
        return [index for index, door in doors.items() if index not in served and door["process"].poll() is None
                and ANNOUNCEMENT.search(door["stderr"].read_text(errors="replace"))]

    def restart_refused(self, tree, doors, served):
        for index, door in doors.items():
            code = door["process"].poll()
            if index in served or code is None:
                continue
            self.assertEqual(code, NODE_IN_USE_EXIT_CODE, door["stderr"].read_text(errors="replace"))
            doors[index] = self.start_door(tree, index, door["attempt"] + 1)

    def test_twenty_doors_at_once_hold_the_node_one_at_a_time_and_lose_no_time(self):
        tree = remote_tree(self)
        original = tree.door_file.read_bytes()
        doors = {index: self.start_door(tree, index, 0) for index in range(DOORS_AT_ONCE)}
        served, overlaps = [], []
        deadline = time.monotonic() + MANY_DOORS_DEADLINE_SECONDS
        while len(served) < DOORS_AT_ONCE and time.monotonic() < deadline:
            self.restart_refused(tree, doors, served)
            waiting = self.waiting_doors(doors, served)
            if not waiting:
                time.sleep(POLL_SECONDS)
                continue
            index = waiting[0]
            held_until = time.monotonic() + HOLD_SECONDS
            while time.monotonic() < held_until:
                if len(self.waiting_doors(doors, served)) > 1:
                    overlaps.append(self.waiting_doors(doors, served))
                self.restart_refused(tree, doors, served)
                time.sleep(POLL_SECONDS)
            before = read_i32(tree.door_file.read_bytes(), SECONDS_ALLOWED.start)
            door = doors[index]
            address = ANNOUNCEMENT.search(door["stderr"].read_text(errors="replace")).group(1)
            with connect(address) as connection:
                self.assert_stream_is_listing(read_until_closed(connection))
            code = door["process"].wait(RUN_TIMEOUT_SECONDS)
            lifetime = time.monotonic() - door["started"]
            self.assertEqual(code, 0, door["stderr"].read_text(errors="replace"))
            written = tree.door_file.read_bytes()
            self.assertEqual(len(written), DOOR_FILE_BYTES)
            self.assertEqual(written[: SECONDS_ALLOWED.start], original[: SECONDS_ALLOWED.start])
            self.assertEqual(written[SECONDS_ALLOWED.stop :], original[SECONDS_ALLOWED.stop : DOOR_FILE_BYTES])
            used = before - read_i32(written, SECONDS_ALLOWED.start)
            self.assertTrue(math.floor(HOLD_SECONDS) <= used <= math.ceil(lifetime),
                            f"door {index} used {used} s of a session of {lifetime:.1f} s from {before} s")
            served.append(index)
        self.assertEqual(overlaps, [], "two doors held the node at once")
        self.assertEqual(sorted(served), list(range(DOORS_AT_ONCE)), "not every door had its session in time")
        self.assertEqual(names_in(tree.door_file.parent), [tree.door_file.name])


def setUpModule():
    require_programs()
