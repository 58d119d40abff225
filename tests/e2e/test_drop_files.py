"""Doors started from the drop files of today's BBSes instead of the BBS records: the
lister and the news door run locally (--local) from DOOR32.SYS, DOOR.SYS, DORINFO1.DEF,
CHAIN.TXT and BBSDEV.DRP, each written as its BBS writes it, showing the caller's name,
time and screen rows; the drop file and the BBS records left as they were; a time the
door cannot trust clamped with a note in the session log; and bad drop files refused
with a line that names the file and the line, before anything is written.
"""

import os
import re
import stat
from pathlib import Path

from tests.e2e.bbs_drop_files import (MYSTIC_DORINFO, SYNCHRONET_DOOR32, WWIV_CHAIN, WWIV_DOOR_SYS, crlf, enigma_bbsdev,
                                      lf)
from tests.e2e.caller import ANY_PORT_LISTENER, VtermCaller
from tests.e2e.door_test_case import DoorTestCase
from tests.harness.build import program, require_programs, require_tools
from tests.harness.door import BackgroundDoor
from tests.harness.tmux import SysopTerminal
from tests.harness.tree import DemoTree

LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} (talverin|talverin-news)\[\d+\]: (.*)$")
FIRST_ROW = 3  # below the status bar
NEWS_PROMPT = "(More)...Space or Enter to go on, Q to stop:"
DID_NOT_START = 125


class DropFileTree(DemoTree):
    """A demo BBS whose node directory NODE3 holds a drop file; the door is started from it
    with --dropfile and --local and without SYSTEM, so that nothing can come from the BBS
    records."""

    def __init__(self, owner, door="talverin"):
        super().__init__(owner)
        self.door = door
        self.node_directory = self.root / "NODE3"
        self.node_directory.mkdir()
        self.age_door_file()

    def write_drop_file(self, name_and_bytes):
        name, data = name_and_bytes
        path = self.node_directory / name
        path.write_bytes(data)
        os.utime(path, (1000000000, 1000000000))
        return path

    def door_command(self, args=None):
        default = ["--dropfile", str(self.node_directory), "--local"]
        return [str(program(self.door)), *(args if args is not None else default)]

    def door_environment(self, **environment):
        environment.setdefault("SYSTEM", None)
        environment.setdefault("TALVERIN_LOG", str(self.root / "door.log"))
        return super().door_environment(**environment)

    def logged(self):
        log = self.root / "door.log"
        if not log.exists():
            return []
        texts = []
        for line in log.read_text(encoding="utf-8").splitlines():
            found = LOG_LINE.match(line)
            if found is None:
                raise AssertionError(f"not a line of the session log: {line!r}")
            texts.append(found.group(2))
        return texts

    def node_directory_state(self):
        return {entry.name: (entry.read_bytes(), entry.stat().st_mtime) for entry in self.node_directory.iterdir()}


class DropFileTestCase(DoorTestCase):
    @classmethod
    def setUpClass(cls):
        require_programs("talverin-news")

    def assert_nothing_written(self, tree, before):
        self.assertEqual(tree.node_directory_state(), before, "the drop file is the BBS's")
        self.assertFalse(tree.door_file_written(), "no door file goes back for a drop file's session")


class ListerFromDropFileTest(DropFileTestCase):
    def test_every_format_starts_the_lister_with_the_callers_name_and_time(self):
        cases = [
            # name, drop file, the name shown, the other name, the node
            ("Synchronet DOOR32.SYS", SYNCHRONET_DOOR32, "Joe Caller", "Joseph Caller", 3),
            ("WWIV DOOR.SYS", WWIV_DOOR_SYS, "Joe Caller", "JOE CALLER", 3),
            ("Mystic DORINFO1.DEF", MYSTIC_DORINFO, "Joe Caller", "", 1),
            ("WWIV CHAIN.TXT", WWIV_CHAIN, "Joe Caller", "Joseph Caller", 1),
            ("ENiGMA BBSDEV.DRP", enigma_bbsdev(), "Joe Caller", "", 3),
        ]
        for name, drop_file, shown, other, node in cases:
            with self.subTest(name):
                tree = DropFileTree(self)
                tree.write_drop_file(drop_file)
                before = tree.node_directory_state()
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, "")
                bar = run.screen.row(1)
                self.assertTrue(bar.startswith(shown.ljust(29)), bar)
                expected_minutes = "240" if drop_file[0] == "BBSDEV.DRP" else "45"
                self.assertRegex(bar, rf"Left: {expected_minutes} ")
                self.assertTrue(run.screen.row(2).startswith(other.ljust(29)), run.screen.row(2))
                self.assert_listing(run.screen, FIRST_ROW)
                self.assertEqual(tree.logged(), [f'node={node} caller="{shown}" line=local end=normal exit=0'])
                self.assert_nothing_written(tree, before)

    def test_bbsdev_drp_in_the_environment_and_its_utf8_name_in_code_page_437(self):
        tree = DropFileTree(self)
        path = tree.write_drop_file(enigma_bbsdev(alias="Zo\u00eb \U0001F600"))
        run = tree.run([], BBSDEV_DRP=str(path))
        self.assertEqual(run.returncode, 0, run.stderr)
        # What code page 437 has is shown as itself; what it lacks as a question mark.
        self.assertTrue(run.screen.row(1).startswith("Zo\u00eb ?"), run.screen.row(1))
        self.assertEqual(tree.logged(), ['node=3 caller="Zo\u00eb ?" line=local end=normal exit=0'])

    def test_a_time_the_door_cannot_trust_is_clamped_with_a_note(self):
        cases = [
            # name, line 4, line 9, minutes shown, the note
            ("ENiGMA's constant 546", "Test BBS", "546", "240",
             "line 9: 546 minutes, more than the door trusts: 14400 seconds allowed"),
            ("Mystic's 0 for a timer that is off", "Mystic 1.10 A38", "0", "240",
             "line 9: 0 minutes, taken as no limit: 14400 seconds allowed"),
            ("WWIV's seconds", "WWIV 5.9.0", "2700", "45", "line 9: 2700 seconds, which this BBS writes in seconds"),
        ]
        for name, bbs_id, time_line, minutes, note in cases:
            with self.subTest(name):
                tree = DropFileTree(self)
                path = tree.write_drop_file(("door32.sys", crlf(
                    ["2", "-1", "115200", bbs_id, "1", "Joe", "Joe", "30", time_line, "1", "3"])))
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.screen.row(1), rf"Left: {minutes} ")
                self.assertEqual(tree.logged(), [f"node=3 note: {path} {note}",
                                                 'node=3 caller="Joe" line=local end=normal exit=0'])

    def test_the_sysop_names_a_bbss_unit(self):
        tree = DropFileTree(self)
        tree.write_drop_file(("door32.sys", lf(["0", "0", "38400", "Some BBS", "1", "Joe", "Joe", "30", "600", "1",
                                                "3"])))
        run = tree.run(TALVERIN_DROPFILE_TIME_UNIT="seconds")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.screen.row(1), r"Left: 10 ")


class NewsFromDropFileTest(DropFileTestCase):
    def test_the_news_door_pages_by_the_callers_rows(self):
        require_tools("tmux")
        for rows in (10, 16):
            with self.subTest(rows=rows):
                tree = DropFileTree(self, door="talverin-news")
                tree.write_drop_file(enigma_bbsdev(rows=rows))
                (tree.door_directory / "NEWS.TXT").write_bytes(
                    b"".join(f"News line {n}\r\n".encode() for n in range(1, 31)))
                sysop = SysopTerminal(self, tree, TALVERIN_LOG=str(tree.root / "door.log"), SYSTEM=None)
                sysop.wait_for(NEWS_PROMPT)
                sysop.keys("q")
                run = sysop.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                shown = [row.rstrip() for row in run.screen.rows]
                self.assertIn(f"News line {rows - 1}", shown, run.screen.text())
                self.assertNotIn(f"News line {rows}", shown, run.screen.text())
                self.assertTrue(run.screen.row(1).startswith("Joe Caller"), run.screen.row(1))
                self.assertEqual(tree.logged(), ['node=3 caller="Joe Caller" line=local end=normal exit=0'])


class CharsetFromDropFileTest(DropFileTestCase):
    def test_a_utf8_caller_sees_the_glyphs_a_code_page_437_caller_sees(self):
        cases = [
            # name, BBSDEV.DRP's character set, TALVERIN_CHARSET, the glyphs reach a UTF-8 terminal
            ("BBSDEV.DRP says UTF-8", "UTF-8", None, True),
            ("the setting over the file", "IBM437", "utf8", True),
            ("code page 437 goes as it is", "IBM437", None, False),
        ]
        for name, charset, setting, glyphs in cases:
            with self.subTest(name):
                tree = DropFileTree(self, door="talverin-news")
                tree.write_drop_file(enigma_bbsdev(comm="stdio", charset=charset))
                (tree.door_directory / "NEWS.TXT").write_bytes(b"\xdb\xdb Caf\x82 \xb0\xb1\xb2\r\n")
                door = BackgroundDoor(self, tree, args=["--dropfile", str(tree.node_directory)],
                                      TALVERIN_COM1=ANY_PORT_LISTENER, TALVERIN_CHARSET=setting)
                view = VtermCaller(self, door.caller_address(), utf8=True).view()
                run = door.finish()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual("\u2588\u2588 Caf\u00e9 \u2591\u2592\u2593" in view.text(), glyphs, view.text())
                self.assertEqual(tree.logged(), ['node=3 caller="Joe Caller" line=remote end=normal exit=0'])


class BadDropFileTest(DropFileTestCase):
    def test_a_drop_file_that_cannot_be_used_is_refused_by_file_and_line(self):
        door32 = ["0", "-1", "38400", "BBS", "7", "Real", "Alias", "50", "45", "1", "3"]
        with_node = list(door32)
        with_node[10] = "three"
        cases = [
            # name, how the node directory is made, the failure after the door's name
            ("a node that is not a number", lambda d: (d / "DOOR32.SYS").write_bytes(lf(with_node)),
             "{d}/DOOR32.SYS line 11: the node \"three\" is not a number"),
            ("too short", lambda d: (d / "DOOR32.SYS").write_bytes(lf(door32[:4])),
             "{d}/DOOR32.SYS: too short: 4 lines, the format has at least 11"),
            ("an unknown BBSDEV.DRP communications type",
             lambda d: (d / "BBSDEV.DRP").write_bytes(crlf(["1.0", "modem"] + [""] * 17)),
             "{d}/BBSDEV.DRP line 2: unknown communications type \"modem\""),
            ("a FIFO, never waited on", lambda d: os.mkfifo(d / "door32.sys"), "{d}/door32.sys: not a regular file"),
            ("a link to elsewhere", lambda d: (d / "DOOR.SYS").symlink_to("/etc/passwd"),
             "{d}/DOOR.SYS: a symbolic link, not the drop file itself"),
            ("no drop file at all", lambda d: None,
             "{d}: no drop file in this directory (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, CHAIN.TXT or DORINFO<n>.DEF)"),
        ]
        for name, make, failure in cases:
            with self.subTest(name):
                tree = DropFileTree(self)
                make(tree.node_directory)
                before = {entry.name for entry in tree.node_directory.iterdir()}
                run = tree.run()
                self.assertEqual(run.returncode, DID_NOT_START, run.stderr)
                expected = failure.format(d=tree.node_directory)
                self.assertEqual(run.log_lines(), [f"talverin: {expected}"])
                self.assertEqual(tree.logged(), [f"node=- fatal: talverin: {expected}",
                                                 'node=- caller="" line=- end=did-not-start exit=125'])
                self.assertEqual({entry.name for entry in tree.node_directory.iterdir()}, before)
                self.assertFalse(tree.door_file_written())

    def test_a_password_line_never_reaches_the_log_or_the_screen(self):
        tree = DropFileTree(self)
        lines = [line for line in WWIV_DOOR_SYS[1].decode().split("\n")][:52]
        lines[13] = "SECRETPW"
        lines[19] = "XX"  # a refused line, so that the whole failure path runs
        tree.write_drop_file(("DOOR.SYS", lf(lines)))
        run = tree.run()
        self.assertEqual(run.returncode, DID_NOT_START, run.stderr)
        self.assertIn("line 20", run.stderr)
        self.assertNotIn("SECRETPW", run.stderr)
        self.assertNotIn("SECRETPW", (tree.root / "door.log").read_text(encoding="utf-8"))

    def test_local_without_a_drop_file_is_refused(self):
        tree = DropFileTree(self)
        run = tree.run(["--local", "1"], SYSTEM=tree.environment["SYSTEM"])
        self.assertEqual(run.returncode, DID_NOT_START, run.stderr)
        self.assertEqual(run.log_lines(), [
            "talverin: --local asks for a local session from a drop file: give --dropfile PATH or BBSDEV_DRP"])
        self.assertFalse(tree.door_file_written())
