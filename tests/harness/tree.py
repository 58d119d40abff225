"""A demo BBS tree written by make_demo_bbs, the door run headless on it, and the screen
dump the door leaves (TALVERIN_SCREEN_DUMP)."""

import os
import re
import subprocess

from .build import HarnessError, program, temporary_directory

SCREEN_COLUMNS = 80
RUN_TIMEOUT_SECONDS = 60
OLD_MTIME = 946684800  # 2000-01-01: a door file still this old was not written back


class Screen:
    """A screen dump: rows of text, rows of attribute bytes, the cursor (column, row)."""

    def __init__(self, dump):
        lines = dump.split("\n")
        rows = lines.index("")
        self.rows = lines[:rows]
        self.attributes = [bytes.fromhex(line) for line in lines[rows + 1 : 2 * rows + 1]]
        cursor = re.fullmatch(r"cursor (\d+) (\d+)", lines[2 * rows + 1])
        if cursor is None or any(len(row) != SCREEN_COLUMNS for row in self.rows):
            raise HarnessError("not a screen dump:\n" + dump)
        if any(len(row) != SCREEN_COLUMNS for row in self.attributes):
            raise HarnessError("attribute rows are not 80 bytes:\n" + dump)
        self.cursor = (int(cursor.group(1)), int(cursor.group(2)))

    def row(self, number):
        return self.rows[number - 1]

    def attributes_of(self, number):
        return self.attributes[number - 1]

    def text(self):
        return "\n".join(row.rstrip() for row in self.rows)


class DoorRun:
    """How a run of the door ended: its exit code, its log (standard error) and its
    screen dump, if it wrote one."""

    def __init__(self, returncode, stderr, screen):
        self.returncode = returncode
        self.stderr = stderr
        self._screen = screen

    @property
    def screen(self):
        if self._screen is None:
            raise HarnessError(f"the door wrote no screen dump (exit code {self.returncode}): {self.stderr}")
        return self._screen

    def log_lines(self):
        return self.stderr.splitlines()


class DemoTree:
    """A BBS tree written by make_demo_bbs with these options in a directory of its own,
    removed when owner cleans up."""

    def __init__(self, owner, *options):
        self.root = temporary_directory(owner, "talverin-tree-")
        made = subprocess.run([str(program("make_demo_bbs")), str(self.root), *options], capture_output=True,
                              text=True, check=True)
        self.environment = dict(line.split("=", 1) for line in made.stdout.splitlines()
                                if re.match(r"[A-Z_]+=", line))
        self.node = int(options[options.index("--node") + 1]) if "--node" in options else 1
        self.bbs = self.root / "BBS"
        self.door_directory = self.root / "DOOR"

    @property
    def door_file(self):
        return self.bbs / "DOORS" / f"ZQDOOR.{self.node}"

    @property
    def config_file(self):
        return self.bbs / f"CONFIG.{self.node}"

    @property
    def capture_file(self):
        return self.bbs / "CAPTURE" / f"ZQCAP{self.node}.CAP"

    @property
    def settings_file(self):
        return self.door_directory / "TALVERIN.INI"

    def node_file(self, number):
        return self.bbs / "NODES" / f"NODE.{number}"

    def age_door_file(self):
        """Dates the door file back, so that a write-back shows in its time stamp."""
        os.utime(self.door_file, (OLD_MTIME, OLD_MTIME))

    def door_file_written(self):
        return self.door_file.stat().st_mtime != OLD_MTIME

    @property
    def screen_dump(self):
        return self.root / "screen.txt"

    @property
    def attach_directory(self):
        return self.root / "attach"

    def door_environment(self, **environment):
        """The door's environment: the tree's settings, headless, the screen dumped to
        screen_dump (removed first), the control socket in the tree's own attach directory
        (so that doors of two trees on one node number never meet); an environment value of
        None removes that variable."""
        if self.screen_dump.exists():
            self.screen_dump.unlink()
        env = {name: value for name, value in os.environ.items()
               if name == "PATH" or name.endswith("SAN_OPTIONS")}
        env.update(self.environment)
        env.update(TALVERIN_CONSOLE="none", TALVERIN_SCREEN_DUMP=str(self.screen_dump),
                   TALVERIN_ATTACH=str(self.attach_directory))
        env.update(environment)
        return {name: value for name, value in env.items() if value is not None}

    def door_command(self, args=None):
        """BUILD/talverin with the command-line arguments args (by default the node number)."""
        return [str(program("talverin")), *(args if args is not None else [str(self.node)])]

    def dumped_screen(self):
        dump = self.screen_dump
        return Screen(dump.read_text(encoding="utf-8")) if dump.exists() else None

    def run(self, args=None, **environment):
        """Runs the door headless to its end; an environment value of None removes that
        variable."""
        env = self.door_environment(**environment)
        done = subprocess.run(self.door_command(args), cwd=self.door_directory, env=env, capture_output=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        return DoorRun(done.returncode, done.stderr.decode("utf-8", "replace"), self.dumped_screen())
