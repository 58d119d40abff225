"""The BBS's files as the door finds them on a real system: a link or a FIFO planted where
the door writes, a door file linked in from elsewhere, a FIFO where a BBS file should be,
a door file the door may write in a directory it may not, and an empty directory setting.
Each run is bounded; the door must end promptly with the report that fits, and the BBS's
files and everything beside them must be as they should.
"""

import os
import shutil
import stat
import subprocess
import time

from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import SQUARE, node_line_text
from tests.harness.build import build_directory, require_programs
from tests.harness.records import CONFIG_CAPTURE_DIRECTORY
from tests.harness.tree import DemoTree, DoorRun


# A door that waits on a FIFO waits for ever; one that ends promptly is done well within this.
PROMPT_END_SECONDS = 10
NOBODY = 65534
OLD_TEMPORARY_NAME = "ZQD1.TMP"  # where the door once wrote the record first


def names_in(directory):
    return sorted(os.listdir(directory))


def clear_counted_string(path, offset):
    data = bytearray(path.read_bytes())
    data[offset] = 0
    path.write_bytes(bytes(data))


def run_door(tree, command_prefix=(), program=None):
    """The door headless, as DemoTree.run runs it, under command_prefix (another user),
    within PROMPT_END_SECONDS; gives the run and its wall time."""
    env = tree.door_environment()
    command = [*command_prefix, str(program or build_directory() / "talverin"), str(tree.node)]
    started = time.monotonic()
    done = subprocess.run(command, cwd=tree.door_directory, env=env, capture_output=True,
                          timeout=PROMPT_END_SECONDS)
    spent = time.monotonic() - started
    return DoorRun(done.returncode, done.stderr.decode("utf-8", "replace"), tree.dumped_screen()), spent


class DoorFileWriteBackTest(DoorTestCase):
    def setUp(self):
        require_programs()

    def assert_time_left_written(self, tree, original, spent):
        self.assertTrue(tree.door_file_written(), "the door file was not written back")
        written = tree.door_file.read_bytes()
        self.assert_door_file_as_read(original, written, spent)

    def test_nothing_planted_at_the_old_temporary_name_is_written_or_taken_over(self):
        for kind in ("link to a file of someone else's", "FIFO"):
            with self.subTest(kind):
                tree = DemoTree(self)
                doors = tree.door_file.parent
                planted = doors / OLD_TEMPORARY_NAME
                victim = tree.root / "VICTIM"
                victim.write_bytes(b"not the door's")
                victim.chmod(0o600)
                if kind == "FIFO":
                    os.mkfifo(planted)
                else:
                    planted.symlink_to(victim)
                listed = names_in(doors)
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                run, spent = run_door(tree)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(stat.S_ISREG(os.lstat(tree.door_file).st_mode), "the door file is a file")
                self.assert_time_left_written(tree, original, spent)
                self.assertEqual(victim.read_bytes(), b"not the door's")
                self.assertEqual(stat.S_IMODE(victim.stat().st_mode), 0o600)
                self.assertEqual(names_in(doors), listed, "no new file is left beside the door file")

    def test_linked_door_file_gets_the_time_left_and_stays_a_link(self):
        tree = DemoTree(self)
        kept = tree.root / "ELSEWHERE" / "door.1"
        kept.parent.mkdir()
        tree.door_file.rename(kept)
        tree.door_file.symlink_to(kept)
        original = kept.read_bytes()
        tree.age_door_file()
        run, spent = run_door(tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(tree.door_file.is_symlink())
        self.assert_time_left_written(tree, original, spent)
        self.assertEqual(names_in(kept.parent), ["door.1"])
        self.assertEqual(names_in(tree.door_file.parent), [tree.door_file.name])

    def test_link_another_user_planted_at_the_door_file_is_not_written_through(self):
        """A BBS user's link at the door file, to a file of root's that he may not write,
        with the door run as root: the door refuses the link at start-up with the DOS's file
        access error, names the file and why, and the file stays as it was. A link of the
        door's own user is still followed (test_linked_door_file_gets_the_time_left...)."""
        if os.geteuid() != 0:
            self.skipTest("only root can plant a link in another user's name")
        tree = DemoTree(self)
        victim = tree.root / "ROOTONLY" / "secret"
        victim.parent.mkdir()
        secret = bytes(range(256)) * 36 + b"root only" * 2 + b"!" * 6
        self.assertEqual(len(secret), 9240)
        victim.write_bytes(secret)
        os.chmod(victim, 0o600)
        tree.door_file.unlink()
        tree.door_file.symlink_to(victim)
        os.lchown(tree.door_file, NOBODY, NOBODY)
        run, _ = run_door(tree)
        self.assertEqual(run.returncode, 5, run.stderr)
        self.assertIn(f"Run-time error 5: file access denied (opening {tree.door_file} for reading and writing: "
                      "it is a symbolic link", run.stderr)
        self.assertEqual(victim.read_bytes(), secret)
        self.assertEqual(stat.S_IMODE(victim.stat().st_mode), 0o600)
        self.assertTrue(tree.door_file.is_symlink())
        self.assertEqual(names_in(victim.parent), ["secret"])
        self.assertEqual(names_in(tree.door_file.parent), [tree.door_file.name])

    def test_door_file_in_a_directory_the_door_may_not_write_gets_the_time_left(self):
        """The BBS owns the directory, the door's user owns the file: the door rewrites the
        file in place. Permission bits do not bind root, so as root the door runs as nobody
        through setpriv."""
        tree = DemoTree(self, "--seconds", "1800")
        doors = tree.door_file.parent
        prefix, program = (), None
        if os.geteuid() == 0:
            prefix, program = self.as_nobody(tree)
            os.chown(doors, 0, 0)
        else:
            self.addCleanup(os.chmod, doors, 0o755)
        os.chmod(doors, 0o555)
        owner = tree.door_file.stat().st_uid
        self.assert_rewritten_where_it_is(tree, prefix, program, owner)

    def test_door_file_of_another_owner_keeps_its_owner(self):
        """A door file the door may write but not give to its owner again (the BBS's user
        owns it, the door runs as another) is rewritten in place, not replaced by one of
        the door's own."""
        if os.geteuid() != 0:
            self.skipTest("only root can give the door file to a user other than the door's")
        tree = DemoTree(self, "--seconds", "1800")
        prefix, program = self.as_nobody(tree)
        os.chown(tree.door_file, 0, 0)
        os.chmod(tree.door_file, 0o666)
        self.assert_rewritten_where_it_is(tree, prefix, program, 0)

    def as_nobody(self, tree):
        """The command prefix and program that run the door as nobody, with the tree
        nobody's, so that it reaches the program and every BBS file."""
        if shutil.which("setpriv") is None:
            self.skipTest("running as root, and setpriv is not installed to run the door as another user")
        program = tree.root / "talverin"
        shutil.copy(build_directory() / "talverin", program)
        for directory, _, files in os.walk(tree.root):
            os.chown(directory, NOBODY, NOBODY)
            for name in files:
                os.chown(os.path.join(directory, name), NOBODY, NOBODY)
        os.chmod(tree.root, 0o755)
        return ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"), program

    def assert_rewritten_where_it_is(self, tree, prefix, program, owner):
        doors = tree.door_file.parent
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        run, spent = run_door(tree, prefix, program)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_time_left_written(tree, original, spent)
        self.assertEqual(names_in(doors), [tree.door_file.name])
        self.assertEqual(tree.door_file.stat().st_uid, owner)


class NotAFileTest(DoorTestCase):
    def setUp(self):
        require_programs()

    def test_fifo_in_place_of_a_bbs_file_ends_promptly_with_its_report(self):
        cases = [
            # name, the file made a FIFO, the message shown, first row, door file written back
            ("CONFIG.1", lambda tree: tree.config_file, "C:\\BBS\\\\CONFIG.1", 1, False),
            ("ZQDOOR.1", lambda tree: tree.door_file, "C:\\BBS\\DOORS\\ZQDOOR.1", 1, False),
            ("TALVERIN.INI", lambda tree: tree.settings_file, "TALVERIN.INI", 3, True),
            ("NODE.1", lambda tree: tree.node_file(1), "C:\\BBS\\NODES\\NODE.1", 3, True),
        ]
        for name, file_of, shown, first_row, written in cases:
            with self.subTest(name):
                tree = DemoTree(self, "--dos-paths")
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                fifo = file_of(tree)
                fifo.unlink()
                os.mkfifo(fifo)
                run, spent = run_door(tree)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertLess(spent, PROMPT_END_SECONDS)
                self.assert_fatal_screen(run, first_row, [f"{SQUARE} File Not Found: {shown}"],
                                         f"{SQUARE} File Not Found: {fifo}")
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                if written:
                    self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)

    def test_fifo_among_the_node_files_ends_the_list_there(self):
        tree = DemoTree(self)
        tree.node_file(2).unlink()
        os.mkfifo(tree.node_file(2))
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        run, spent = run_door(tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(node_line_text(1), run.screen.text())
        self.assertNotIn(node_line_text(3), run.screen.text())
        self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)


class EmptyDirectorySettingTest(DoorTestCase):
    """A BBS that leaves its capture directory empty names \\ZQCAP1.CAP: the root of the
    current DOS drive, never the host's root."""

    HOST_ROOT_CAPTURE = "/ZQCAP1.CAP"

    def setUp(self):
        require_programs()
        if os.path.lexists(self.HOST_ROOT_CAPTURE):
            self.skipTest(f"{self.HOST_ROOT_CAPTURE} exists already, so the test could not tell")

    def run_door_off_the_host_root(self, tree):
        """The door's run; a capture file it made at the host's root is taken away again."""
        run, _ = run_door(tree)
        made_at_host_root = os.path.lexists(self.HOST_ROOT_CAPTURE)
        if made_at_host_root:
            os.unlink(self.HOST_ROOT_CAPTURE)
        self.assertFalse(made_at_host_root, "the capture file went to the host's root")
        return run

    def test_empty_capture_directory_is_the_current_drives_root(self):
        tree = DemoTree(self, "--dos-paths", "--capture")
        clear_counted_string(tree.config_file, CONFIG_CAPTURE_DIRECTORY)
        run = self.run_door_off_the_host_root(tree)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue((tree.root / "ZQCAP1.CAP").is_file(), names_in(tree.root))
        self.assertIn(b"Talverin 1.0", (tree.root / "ZQCAP1.CAP").read_bytes())

    def test_empty_capture_directory_off_every_drive_is_not_found(self):
        tree = DemoTree(self, "--capture")
        clear_counted_string(tree.config_file, CONFIG_CAPTURE_DIRECTORY)
        original = tree.door_file.read_bytes()
        run = self.run_door_off_the_host_root(tree)
        self.assertEqual(run.returncode, 3, run.stderr)
        self.assertIn("Run-time error 3", run.stderr)
        self.assertEqual(tree.door_file.read_bytes(), original)
