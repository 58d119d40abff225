"""The door headless and on the sysop's terminal with no caller on its line: each test
makes a BBS tree with BUILD/make_demo_bbs, changes a byte or a file where the case needs
it, runs BUILD/talverin in the tree's door directory and checks what the sysop sees (the
final screen, written by TALVERIN_SCREEN_DUMP, or a tmux pane), what the log gets
(stderr), the exit code, the capture file and the door file handed back to the BBS."""

import os
import time
from pathlib import Path

from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import (DASHES, DEFAULT_HEAP_BYTES, DEMO_NODES, ESC, SQUARE, listing_output,
                               node_line_text)
from tests.harness.records import ALERT_FLAG, DOOR_FILE_BYTES, poke
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import OLD_MTIME, RUN_TIMEOUT_SECONDS, DemoTree

BAR_ATTRIBUTE = 0x1F  # white on blue
ALERT_NAME_ATTRIBUTE = 0x80 | 0x10 | 0x0E  # blinking yellow on blue


class ListingTest(DoorTestCase):
    def test_lists_every_node_in_the_settings_colours(self):
        cases = [
            ("host paths, status bar", (), 3),
            ("DOS paths through TALVERIN_DRIVE_C", ("--dos-paths",), 3),
            ("no status bar", ("--no-status-bar",), 1),
        ]
        for name, options, first_row in cases:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, "")
                self.assert_listing(run.screen, first_row)
                self.assertEqual(run.screen.cursor, (1, first_row + 2 + len(DEMO_NODES)))
                # Two lines spelt out, to pin the layout itself.
                self.assertEqual(run.screen.row(first_row + 2).rstrip(),
                                 " Node [01] - Name [John Doe       ] - Status [Waiting for Call              ]")
                self.assertEqual(run.screen.row(first_row + 10).rstrip(),
                                 " Node [09] - Name [Maximilian Fair] - Status [Scanning New Files            ]")

    def test_long_list_scrolls_under_the_status_bar(self):
        tree = DemoTree(self, "--nodes", "120")
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.screen.row(1).startswith("Martha Quinlan"), run.screen.text())
        shown = [run.screen.row(row).rstrip() for row in range(3, 25)]
        self.assertEqual(shown, [node_line_text(number) for number in range(99, 121)])
        self.assertEqual(run.screen.row(24).rstrip(),
                         " Node [120] - Name [Zoë Ångström   ] - Status [Viewing Bulletins             ]")
        self.assertEqual(run.screen.row(25).strip(), "")
        self.assertEqual(run.screen.cursor, (1, 25))

    def test_files_found_whatever_the_letter_case_on_disk(self):
        tree = DemoTree(self, "--dos-paths")
        for directory, subdirectories, files in os.walk(tree.root, topdown=False):
            for name in files + subdirectories:
                Path(directory, name).rename(Path(directory, name.lower()))
        door_files = tree.root / "bbs" / "doors"
        os.utime(door_files / "zqdoor.1", (OLD_MTIME, OLD_MTIME))
        tree.door_directory = tree.root / "door"
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assert_listing(run.screen, 3)
        self.assertEqual(os.listdir(door_files), ["zqdoor.1"])
        self.assertNotEqual((door_files / "zqdoor.1").stat().st_mtime, OLD_MTIME)


class StatusBarTest(DoorTestCase):
    def test_bar_shows_the_caller_in_the_bar_colours(self):
        cases = [
            # name, make_demo_bbs options, alert flag, flag letters, minutes left
            ("ANSI caller", (), 0, "Ascqf-", "60"),
            ("capture on, two minutes", ("--capture", "--seconds", "119"), 0, "AscQf-", "1"),
            ("ASCII caller with the alert on", ("--ascii",), 1, "ascqf-", "60"),
        ]
        for name, options, alert, flags, minutes in cases:
            with self.subTest(name):
                tree = DemoTree(self, *options)
                poke(tree.door_file, ALERT_FLAG, alert)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                first, second = run.screen.row(1), run.screen.row(2)
                self.assertEqual(first[:75], "Martha Quinlan".ljust(28) + " SecLvl:[100] " +
                                 f"Left: {minutes}".ljust(17) + f" Flags:[{flags}] ")
                self.assertRegex(first[75:], r"^ *[1-9][0-9]{0,2}kb$")
                self.assertLessEqual(int(first[75:].strip()[:-2]), DEFAULT_HEAP_BYTES // 1000)
                self.assertEqual(second, "Springfield, demo caller".ljust(28) + " CnfAxs:[GEN] " +
                                 "UL:1235(12)".ljust(19) + "DL:5678(34)".ljust(19))
                name_attribute = ALERT_NAME_ATTRIBUTE if alert else BAR_ATTRIBUTE
                expected = bytes([name_attribute] * 28 + [BAR_ATTRIBUTE] * 52 + [BAR_ATTRIBUTE] * 80)
                self.assertEqual((run.screen.attributes_of(1) + run.screen.attributes_of(2)).hex(), expected.hex())
                self.assert_listing(run.screen, 3, ansi="--ascii" not in options)


class StartUpFailureTest(DoorTestCase):
    def test_each_failure_shows_the_banner_and_ends_with_exit_code_0(self):
        system_lines = [f"{SQUARE} You Must have enviroment SYSTEM set to point to your bbs path!",
                        f"{SQUARE} Example: SET SYSTEM=C:\\BBS\\"]
        cases = [
            # name, arguments, environment, file to remove, message lines, the log's line
            # (a file by its host path; the message joined when None)
            ("no argument", [], {}, None, ["Usage  : DOORNAME <Node Number>"], None),
            ("node 0", ["0"], {}, None, [f"{SQUARE} Invalid Node Number!"], None),
            ("node 256", ["256"], {}, None, [f"{SQUARE} Invalid Node Number!"], None),
            ("node 12x", ["12x"], {}, None, [f"{SQUARE} Invalid Node Number!"], None),
            ("SYSTEM unset", ["1"], {"SYSTEM": None}, None, system_lines, None),
            ("SYSTEM empty", ["1"], {"SYSTEM": ""}, None, system_lines, None),
            ("CONFIG missing", ["3"], {"SYSTEM": "c:\\bbs"}, None,
             [f"{SQUARE} File Not Found: C:\\BBS\\\\CONFIG.3"], "{root}/BBS/CONFIG.3"),
            ("ZQDOOR missing", ["1"], {}, "door_file", [f"{SQUARE} File Not Found: C:\\BBS\\DOORS\\ZQDOOR.1"],
             "{root}/BBS/DOORS/ZQDOOR.1"),
        ]
        banners = set()
        for name, args, environment, removed, message, logged_path in cases:
            with self.subTest(name):
                tree = DemoTree(self, "--dos-paths")
                if removed:
                    getattr(tree, removed).unlink()
                else:
                    tree.age_door_file()
                run = tree.run(args, **environment)
                self.assertEqual(run.returncode, 0, run.stderr)
                logged = logged_path and f"{SQUARE} File Not Found: " + logged_path.format(root=tree.root)
                banners.add(self.assert_fatal_screen(run, 1, message, logged))
                if not removed:
                    self.assertFalse(tree.door_file_written())
        self.assertEqual(len(banners), 1, banners)


class MissingFileTest(DoorTestCase):
    def test_missing_file_screen_then_door_file_handed_back(self):
        cases = [("TALVERIN.INI", "settings_file"), ("NODE.1", None)]
        for name, removed in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                path = getattr(tree, removed) if removed else tree.node_file(1)
                path.unlink()
                shown = name if removed else tree.environment["SYSTEM"] + "/NODES\\NODE.1"
                on_disk = tree.door_directory / name if removed else tree.node_file(1)
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                started = time.monotonic()
                run = tree.run()
                spent = time.monotonic() - started
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.screen.row(1).startswith("Martha Quinlan"), run.screen.text())
                self.assert_fatal_screen(run, 3, [f"{SQUARE} File Not Found: {shown}"],
                                         f"{SQUARE} File Not Found: {on_disk}")
                self.assertTrue(tree.door_file_written())
                self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)


class FileErrorTest(DoorTestCase):
    def test_file_error_ends_with_its_run_time_error_code(self):
        def read_only(path):
            path.chmod(0o444)

        def cut_to(size):
            return lambda path: os.truncate(path, size)

        cases = [
            # name, file, change, exit code, node lines listed before the error
            ("read-only CONFIG", lambda tree: tree.config_file, read_only, 5, 0),
            ("short NODE.2", lambda tree: tree.node_file(2), cut_to(50), 100, 1),
            ("short CONFIG", lambda tree: tree.config_file, cut_to(5000), 100, 0),
        ]
        for name, file_of, change, code, listed in cases:
            with self.subTest(name):
                tree = DemoTree(self)
                change(file_of(tree))
                original = tree.door_file.read_bytes()
                tree.age_door_file()
                run = tree.run()
                self.assertEqual(run.returncode, code, run.stderr)
                report = [line for line in run.log_lines() if line.startswith(f"Run-time error {code}")]
                self.assertEqual(len(report), 1, run.stderr)
                # The screen has the run-time library's line; the log's names the failed call.
                shown, _, failed_call = report[0].partition(" (")
                self.assertIn(shown, run.screen.text())
                if code < 100:
                    self.assertEqual(failed_call, f"opening {file_of(tree)} for reading and writing)")
                if listed:
                    self.assertIn(node_line_text(1), run.screen.text())
                self.assertNotIn(node_line_text(2), run.screen.text())
                self.assertFalse(tree.door_file_written())
                self.assertEqual(tree.door_file.read_bytes(), original)


class CaptureTest(DoorTestCase):
    def test_capture_file_holds_what_the_caller_gets(self):
        cases = [
            ("ANSI, new file", (), b""),
            ("ASCII, new file", ("--ascii",), b""),
            ("ANSI, appended", (), b"An earlier session\r\n"),
        ]
        for name, options, earlier in cases:
            with self.subTest(name):
                tree = DemoTree(self, "--capture", *options)
                if earlier:
                    tree.capture_file.write_bytes(earlier)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                title_codes, after_title, _ = listing_output(len(DEMO_NODES), ansi="--ascii" not in options)
                captured = tree.capture_file.read_bytes()
                self.assertTrue(captured.startswith(earlier + title_codes + b"Talverin 1.0"), captured[:80])
                title, line_end, rest = captured[len(earlier) + len(title_codes):].partition(b"\r\n")
                self.assertEqual(line_end, b"\r\n")
                self.assertNotIn(ESC, title)
                self.assertEqual(rest, after_title)


class DoorFileTest(DoorTestCase):
    def test_door_file_comes_back_as_read_with_the_time_left(self):
        for extra_bytes in (0, 2000 - DOOR_FILE_BYTES):
            with self.subTest(f"{DOOR_FILE_BYTES + extra_bytes} bytes"):
                tree = DemoTree(self, "--seconds", "1800")
                with tree.door_file.open("ab") as door_file:
                    door_file.write(b"\xa5" * extra_bytes)
                original = tree.door_file.read_bytes()
                started = time.monotonic()
                run = tree.run()
                spent = time.monotonic() - started
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_door_file_as_read(original, tree.door_file.read_bytes(), spent)

    def test_remote_session_without_a_serial_card_ends_at_the_port(self):
        tree = DemoTree(self, "--remote")
        original = tree.door_file.read_bytes()
        tree.age_door_file()
        run = tree.run()
        # The session did not run: DOS's "not ready", not the 0 of a session that ran.
        self.assertEqual(run.returncode, 21, run.stderr)
        line = f"{SQUARE} Failed to open port: 8906"
        self.assertEqual(run.log_lines(), [f"{line} (COM1, as {tree.config_file} names it: no UART answers there; "
                                           "TALVERIN_COM1 gives the door its card)"])
        self.assertIn(line, run.screen.text())
        self.assertFalse(tree.door_file_written())
        self.assertEqual(tree.door_file.read_bytes(), original)


class SysopTerminalTest(DoorTestCase):
    """The sysop's console on a real terminal, played by tmux, looked at after the door
    has ended."""

    def run_in_tmux(self, tree):
        sysop = SysopTerminal(self, tree, linger=RUN_TIMEOUT_SECONDS)
        code = sysop.exit_code(RUN_TIMEOUT_SECONDS)
        # From the start of the history: the door's top row may have scrolled into it
        # when the final screen was written out after the door's own.
        return code, sysop.cells(history=True)

    @staticmethod
    def row_text(cells):
        return "".join(character for character, _, _ in cells).rstrip()

    def test_listing_stays_on_the_terminal_in_its_colours(self):
        tree = DemoTree(self)
        code, rows = self.run_in_tmux(tree)
        self.assertEqual(code, 0)
        texts = [self.row_text(row) for row in rows]
        top = [row for row, text in enumerate(texts) if text.startswith("Martha Quinlan")]
        self.assertTrue(top, "\n".join(texts))
        rows, texts = rows[top[-1] :], texts[top[-1] :]
        self.assertEqual([(fg, bg) for _, fg, bg in rows[0][:28]], [(15, 1)] * 28)
        self.assertTrue(texts[2].startswith("Talverin 1.0"), "\n".join(texts))
        _, _, attributes = listing_output(len(DEMO_NODES), ansi=True)
        for number in range(1, len(DEMO_NODES) + 1):
            line = node_line_text(number)
            self.assertEqual(texts[3 + number], line)
            shown = [(fg, bg) for _, fg, bg in rows[3 + number][: len(line)]]
            self.assertEqual(shown, [(a & 0x0F, a >> 4 & 7) for a in attributes[number - 1]], f"node {number}")

    def test_square_of_a_fatal_message_on_the_terminal(self):
        tree = DemoTree(self)
        tree.settings_file.unlink()
        code, rows = self.run_in_tmux(tree)
        self.assertEqual(code, 0)
        texts = [self.row_text(row) for row in rows]
        message = f"{SQUARE} File Not Found: TALVERIN.INI"
        self.assertIn(message, texts)
        self.assertEqual(texts[texts.index(message) - 1], DASHES)

