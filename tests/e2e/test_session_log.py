"""The session log that TALVERIN_LOG names: one line for each way a session ends, after
the fatal lines the door wrote to its console, in a log file shared by several runs, on
stderr, and nothing new on stderr when it is unset.
"""

import re
import signal

from tests.e2e.caller import pause_every_line, remote_tree
from tests.e2e.door_test_case import DoorTestCase
from tests.harness.build import require_programs, require_tools
from tests.harness.door import BackgroundDoor
from tests.harness.line import connect, read_until
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree


LOG_PREFIX = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} talverin\[(\d+)\]: "
PROMPT = b"Space to Resume"
LOCAL_CALLER = 'caller="Martha Quinlan" line=local'
REMOTE_CALLER = 'caller="Martha Quinlan" line=remote'


def log_texts_of(lines):
    """The lines without their prefix, and the process ids the prefixes named."""
    texts, processes = [], set()
    for line in lines:
        found = re.match(LOG_PREFIX, line)
        if found is None:
            raise AssertionError(f"a log line without its prefix: {line!r}")
        processes.add(found.group(1))
        texts.append(line[found.end() :])
    return texts, processes


def log_texts(path):
    return log_texts_of(path.read_text(encoding="utf-8").splitlines())


class SessionLogTest(DoorTestCase):
    def log_path(self, tree):
        return tree.root / "door.log"

    def assert_logged(self, tree, expected):
        texts, _ = log_texts(self.log_path(tree))
        self.assertEqual(texts, expected)

    def test_headless_ends_each_give_their_line(self):
        def short_node_2(tree):
            tree.node_file(2).write_bytes(tree.node_file(2).read_bytes()[:50])

        cases = [
            # name, make_demo_bbs options, change, arguments, exit code, lines after the fatal ones
            ("normal", (), None, None, 0, [f"node=1 {LOCAL_CALLER} end=normal exit=0"]),
            ("run-time error", (), short_node_2, None, 100,
             ["node=1 fatal: Run-time error 100: disk read error",
              f"node=1 {LOCAL_CALLER} end=run-time-error error=100 exit=100"]),
            ("start-up failure", (), None, ["0"], 0,
             ["node=- fatal: \u25a0 Invalid Node Number!", 'node=- caller="" line=- end=start-up-failure exit=0']),
            ("missing file", (), lambda tree: tree.settings_file.unlink(), None, 0,
             ["node=1 fatal: \u25a0 File Not Found: {door}/TALVERIN.INI", f"node=1 {LOCAL_CALLER} end=normal exit=0"]),
        ]
        for name, options, change, args, code, last_lines in cases:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                if change:
                    change(tree)
                run = tree.run(args, TALVERIN_LOG=str(self.log_path(tree)))
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertEqual(run.stderr, "", "with a log of its own nothing goes to stderr")
                texts, _ = log_texts(self.log_path(tree))
                self.assertEqual(texts[-len(last_lines) :],
                                 [line.replace("{door}", str(tree.door_directory)) for line in last_lines])

    def test_remote_ends_give_their_line(self):
        # A headless local session has no keyboard, so only a caller's prompt waits for the time to run out.
        cases = [
            # name, make_demo_bbs options, what is done at the prompt, exit code, the end
            ("carrier lost", (), "hang up", 0, "end=carrier-lost exit=0"),
            ("SIGTERM", (), signal.SIGTERM, 143, "end=signal signal=SIGTERM exit=143"),
            ("SIGINT", (), signal.SIGINT, 130, "end=signal signal=SIGINT exit=130"),
            ("time up at a pause prompt", ("--seconds", "2"), None, 0, "end=time-up exit=0"),
        ]
        for name, options, action, code, end in cases:
            with self.subTest(name):
                tree = remote_tree(self, *options)
                pause_every_line(tree)
                door = BackgroundDoor(self, tree, TALVERIN_COM1="listen:0", TALVERIN_LOG=str(self.log_path(tree)))
                connection = connect(door.caller_address())
                read_until(connection, PROMPT)
                if action == "hang up":
                    connection.close()
                elif action:
                    door.process.send_signal(action)
                run = door.finish()
                connection.close()
                self.assertEqual(run.returncode, code, run.stderr)
                self.assert_logged(tree, [f"node=1 {REMOTE_CALLER} {end}"])

    def test_sysop_hang_up_key_gives_its_line(self):
        require_tools("tmux")
        tree = DemoTree(self)
        pause_every_line(tree)
        sysop = SysopTerminal(self, tree, TALVERIN_LOG=str(self.log_path(tree)))
        sysop.wait_for(PROMPT.decode())
        sysop.keys("M-h")
        run = sysop.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_logged(tree, [f"node=1 {LOCAL_CALLER} end=hang-up-key exit=0"])

    def test_a_line_that_cannot_be_used_is_logged_as_did_not_start(self):
        tree = DemoTree(self)
        run = tree.run(TALVERIN_COM1="tcp:127.0.0.1:1", TALVERIN_LOG=str(self.log_path(tree)))
        self.assertEqual(run.returncode, 125, run.stderr)
        self.assertTrue(run.stderr.startswith("talverin: TALVERIN_COM1: cannot connect"), run.stderr)
        texts, _ = log_texts(self.log_path(tree))
        self.assertEqual(texts[-1], 'node=- caller="" line=- end=did-not-start exit=125')
        self.assertTrue(texts[0].startswith("node=- fatal: talverin: TALVERIN_COM1: cannot connect"), texts)

    def test_runs_share_one_log_file_line_by_line(self):
        tree = DemoTree(self)
        log = self.log_path(tree)
        log.write_text("kept\n")
        log.chmod(0o600)
        for _ in range(3):
            self.assertEqual(tree.run(TALVERIN_LOG=str(log)).returncode, 0)
        lines = log.read_text(encoding="utf-8").splitlines()
        self.assertEqual(lines[0], "kept")
        texts, processes = log_texts_of(lines[1:])
        self.assertEqual(texts, [f"node=1 {LOCAL_CALLER} end=normal exit=0"] * 3)
        self.assertEqual(len(processes), 3)

    def test_a_caller_name_cannot_forge_a_line(self):
        tree = DemoTree(self)
        data = bytearray(tree.door_file.read_bytes())
        name = b'X" end=normal\nnode=9 \x1b[2J'
        data[0 : 1 + len(name)] = bytes([len(name)]) + name
        tree.door_file.write_bytes(bytes(data))
        run = tree.run(TALVERIN_LOG=str(self.log_path(tree)))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_logged(tree, ['node=1 caller="X\\" end=normal\\x0Anode=9 \\x1B[2J" line=local end=normal exit=0'])

    def test_stderr_destination_and_unset(self):
        tree = DemoTree(self)
        tree.settings_file.unlink()
        run = tree.run(TALVERIN_LOG="stderr")
        texts, _ = log_texts_of(run.log_lines())
        self.assertEqual(texts[-2:], [f"node=1 fatal: \u25a0 File Not Found: {tree.settings_file}",
                                      f"node=1 {LOCAL_CALLER} end=normal exit=0"])
        unset = tree.run()
        self.assertEqual(unset.log_lines()[-1], f"\u25a0 File Not Found: {tree.settings_file}")
        self.assertFalse(any("end=" in line for line in unset.log_lines()), unset.stderr)

    def test_a_log_that_is_a_link_is_refused(self):
        tree = DemoTree(self)
        target = tree.root / "elsewhere"
        target.write_text("")
        self.log_path(tree).symlink_to(target)
        tree.age_door_file()
        run = tree.run(TALVERIN_LOG=str(self.log_path(tree)))
        self.assertEqual(run.returncode, 125)
        self.assertIn("symbolic link", run.stderr)
        self.assertEqual(target.read_text(), "")
        self.assertFalse(tree.door_file_written())


def setUpModule():
    require_programs()
