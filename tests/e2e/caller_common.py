"""What the caller tests share: the door run in the background with its COM port on a
host line, the caller's terminal (BUILD/vterm_caller, on libvterm), the sysop's terminal
in tmux while the door runs, the BBS records the tests change, and what an ANSI caller
should see of the listing.

Imported by the caller_*.py test modules, which run_e2e.py loads; BUILD is run_e2e's.
"""

import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import time

import run_e2e
from run_e2e import (DEMO_NODES, SETTINGS_COLOURS, TITLE_COLOUR, ColourCodes, DoorRun, Screen,
                     node_line_pieces)

# How long the door may take to reach the point where it waits for its caller, and a
# caller's whole session; generous, since a wait only ends early when things work.
ANNOUNCE_TIMEOUT_SECONDS = 20
SESSION_TIMEOUT_SECONDS = 40
POLL_INTERVAL_SECONDS = 0.02
LISTEN_ANNOUNCEMENT = re.compile(r"waiting for a caller on (\S+)")

# Door file (ZQDOOR.<node>) and configuration (CONFIG.<node>) fields the tests change.
SYSOP_CHATTED = 737
CARRIER_LOST = 740
ALERT_FLAG = run_e2e.ALERT_FLAG_OFFSET
BAUD_RATE = 1114
CONFIG_COM_PORT = 857
CONFIG_MACROS = 2313
MACRO_BYTES = 66
MACRO_CAPACITY = 65

NODE_RECORD_BYTES = 106
NODE_NAME_CAPACITY = 70
NODE_STATUS_CODE = 71
NODE_PARAMETER = 72
NODE_PARAMETER_CAPACITY = 32
NODE_INACTIVE = 105
WAITING_FOR_CALL = 1

PAUSE = b"\x01"
PAUSE_PROMPT = "(Pause)...Space to Resume: "

# The COM1 card's line when a test does not choose one: a socket the door listens on,
# on a port the system picks.
ANY_PORT_LISTENER = "listen:0"


def vterm_caller_program():
    return run_e2e.BUILD / "vterm_caller"


def require_programs(*names):
    for name in ("talverin", "make_demo_bbs", *names):
        if not (run_e2e.BUILD / name).is_file():
            raise AssertionError(f"{run_e2e.BUILD / name} is not built")


def require_tools(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise AssertionError(f"not installed: {', '.join(missing)} (tools/install-deps.sh installs them)")


def wait_until(condition, timeout, what):
    """Polls condition until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(POLL_INTERVAL_SECONDS)


def free_tcp_port():
    """A port nobody listens on now, for a test that names its port itself."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---------------------------------------------------------------- BBS records


def write_i32(path, offset, value):
    data = bytearray(path.read_bytes())
    data[offset : offset + 4] = struct.pack("<i", value)
    path.write_bytes(bytes(data))


def read_i32(data, offset):
    return struct.unpack_from("<i", data, offset)[0]


def set_baud_rate(tree, baud):
    write_i32(tree.door_file, BAUD_RATE, baud)


def set_com_port(tree, com_number):
    tree.poke(tree.config_file, CONFIG_COM_PORT, com_number)


def set_macro(tree, number, text):
    """Sysop macro 1 to 20 (Shift+F1 to Shift+F10, Ctrl+F1 to Ctrl+F10) in CONFIG."""
    if len(text) > MACRO_CAPACITY:
        raise ValueError("a macro holds at most 65 characters")
    data = bytearray(tree.config_file.read_bytes())
    offset = CONFIG_MACROS + MACRO_BYTES * (number - 1)
    data[offset : offset + 1 + len(text)] = bytes([len(text)]) + text
    tree.config_file.write_bytes(bytes(data))


def write_node(tree, number, name, status_code=WAITING_FOR_CALL, parameter=b"", inactive=False):
    """NODE.<number> with this user name and activity (bytes, code page 437)."""
    name = name[:NODE_NAME_CAPACITY]
    parameter = parameter[:NODE_PARAMETER_CAPACITY]
    record = bytearray(NODE_RECORD_BYTES)
    record[0 : 1 + len(name)] = bytes([len(name)]) + name
    record[NODE_STATUS_CODE] = status_code
    record[NODE_PARAMETER : NODE_PARAMETER + 1 + len(parameter)] = bytes([len(parameter)]) + parameter
    record[NODE_INACTIVE] = 1 if inactive else 0
    tree.node_file(number).write_bytes(bytes(record))


def write_settings(tree, colours):
    """TALVERIN.INI with the tree's node directory and these four colour texts (bytes)."""
    node_directory = tree.settings_file.read_bytes().split(b"\r\n")[0]
    tree.settings_file.write_bytes(b"\r\n".join([node_directory, *colours]) + b"\r\n")


def pause_every_line(tree):
    """Every node line stops at a pause prompt before its number: the settings file's number
    colour holds only the pause character (a user's name or activity never pauses)."""
    colours = [SETTINGS_COLOURS[colour].encode("cp437") for colour in ("bracket", "label", "value")]
    write_settings(tree, [*colours, PAUSE])


def remote_tree(test, *options):
    return run_e2e.DemoTree(test, "--remote", *options)


# ---------------------------------------------------------------- what the caller should see


class AnsiPen:
    """The colours an ANSI terminal writes with after the SGR sequences it was sent, as a
    PC text attribute (bold makes a normal foreground bright)."""

    ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
    SGR = re.compile(rb"\x1b\[([0-9;]*)m")

    def __init__(self):
        self.foreground, self.background, self.bold = 7, 0, False

    def apply(self, sequences):
        for match in self.SGR.finditer(sequences):
            for code in [int(code) if code else 0 for code in match.group(1).split(b";")]:
                if code == 0:
                    self.foreground, self.background, self.bold = 7, 0, False
                elif code == 1:
                    self.bold = True
                elif 30 <= code <= 37:
                    self.foreground = self.ANSI_TO_PC[code - 30]
                elif 40 <= code <= 47:
                    self.background = self.ANSI_TO_PC[code - 40]

    @property
    def attribute(self):
        foreground = self.foreground + (8 if self.bold and self.foreground < 8 else 0)
        return foreground | self.background << 4


def caller_listing_attributes(nodes=len(DEMO_NODES)):
    """Each node line's colours on an ANSI caller's screen, one attribute per character.
    They differ from the sysop's where a bright white foreground resets the caller's
    background (the node number, white on blue locally, is white on black there)."""
    codes, pen = ColourCodes(), AnsiPen()
    pen.apply(codes.apply(TITLE_COLOUR))
    lines = []
    for number in range(1, nodes + 1):
        attributes = []
        for colour, text in node_line_pieces(number):
            pen.apply(codes.apply(SETTINGS_COLOURS[colour]))
            attributes += [pen.attribute] * len(text)
        lines.append(bytes(attributes))
    return lines


class CodedText:
    """What colour-coded texts become, written one after the other as the door writes
    them: the characters with their colours on an ANSI caller's terminal and on the
    sysop's screen. A pause shows the prompt, and its colour codes stay in force after
    the answer has erased it, so the text goes on where the prompt began in the prompt's
    last colour."""

    TOKEN = re.compile(r"(@X..|\x01)", re.DOTALL)

    def __init__(self):
        self.codes, self.pen = ColourCodes(), AnsiPen()

    def write(self, text):
        """(character, caller attribute, sysop attribute) for each character shown."""
        cells = []
        for token in self.TOKEN.split(text):
            if token == "\x01":
                self.write(PAUSE_PROMPT_CODED)
            elif self.TOKEN.fullmatch(token):
                self.pen.apply(self.codes.apply(token))
            else:
                cells += [(character, self.pen.attribute, self.codes.attribute) for character in token]
        return cells


PAUSE_PROMPT_CODED = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 "


def coded_node_line(number, name=None, activity=None, colours=SETTINGS_COLOURS):
    """A node line as the door composes it, in these settings colours, with this name or
    activity text (padded as the door pads them) in place of the demo node's."""
    pieces = node_line_pieces(number)
    if name is not None:
        pieces[6] = ("value", name.ljust(15)[:15])
    if activity is not None:
        pieces[10] = ("value", activity.ljust(30)[:30])
    return "".join(colours[colour] + text for colour, text in pieces)


def split_title(stream):
    """The bytes before the title's text, the title line, and what follows its CR LF."""
    start = stream.find(b"Talverin 1.0")
    end = stream.find(b"\r\n", start)
    if start < 0 or end < 0:
        raise AssertionError(f"no title line in what the caller got: {stream[:200]!r}")
    return stream[:start], stream[start:end], stream[end + 2 :]


def strip_telnet(stream):
    """The data bytes of a telnet stream as a client that agreed to no option reads them:
    commands and option negotiation taken out, IAC IAC as one FFh, CR NUL as a bare CR.
    Returns the data and the commands, as (verb, option) pairs."""
    data, commands, i = bytearray(), [], 0
    while i < len(stream):
        byte = stream[i]
        if byte == 0 and i > 0 and stream[i - 1] == ord("\r"):
            i += 1
        elif byte != 0xFF:
            data.append(byte)
            i += 1
        elif i + 1 < len(stream) and stream[i + 1] == 0xFF:
            data.append(0xFF)
            i += 2
        elif i + 2 < len(stream) and 0xFB <= stream[i + 1] <= 0xFE:
            commands.append((stream[i + 1], stream[i + 2]))
            i += 3
        elif i + 1 < len(stream) and stream[i + 1] == 0xFA:
            end = stream.find(b"\xff\xf0", i)
            i = len(stream) if end < 0 else end + 2
        else:
            i += 2
    return bytes(data), commands


# ---------------------------------------------------------------- the door in the background


class BackgroundDoor:
    """The door started headless, left running while the test plays its caller; its
    standard error goes to a file, read while it runs."""

    def __init__(self, test, tree, args=None, pass_fds=(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 **environment):
        self.tree = tree
        self.stderr_path = tree.root / "door-stderr.txt"
        env = tree.door_environment(**environment)
        command = [str(run_e2e.BUILD / "talverin"), *(args if args is not None else [str(tree.node)])]
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, cwd=tree.door_directory, env=env, stdin=stdin, stdout=stdout,
                                            stderr=stderr, pass_fds=pass_fds)
        test.addCleanup(self.kill)

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def caller_address(self, timeout=ANNOUNCE_TIMEOUT_SECONDS):
        """Where the door waits for its caller, as it announces it: HOST:PORT or a pty."""
        def announced():
            found = LISTEN_ANNOUNCEMENT.search(self.stderr())
            if found is None and self.process.poll() is not None:
                raise AssertionError(f"the door ended (exit code {self.process.returncode}) before it waited "
                                     f"for a caller: {self.stderr()}")
            return found and found.group(1)
        return wait_until(announced, timeout, "the door to wait for a caller")

    def finish(self, timeout=SESSION_TIMEOUT_SECONDS):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the door did not end: {self.stderr()}") from None
        return DoorRun(code, self.stderr(), self.tree.dumped_screen())

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def log_without_announcement(run):
    """The door's log lines but the one that says where it waits for its caller."""
    return [line for line in run.log_lines() if not LISTEN_ANNOUNCEMENT.match(line)]


# ---------------------------------------------------------------- the caller's terminal


class CallerView(Screen):
    """What vterm_caller printed: the screens of its snapshot steps, then the caller's
    final screen as a screen dump, how many bytes arrived, who closed the line, the
    telnet commands received and the result."""

    SNAPSHOT_END = re.compile(r"^snapshot \d+\n", re.MULTILINE)

    def __init__(self, output, stderr):
        *snapshots, final = self.SNAPSHOT_END.split(output)
        super().__init__(final)
        self.snapshots = [Screen(snapshot) for snapshot in snapshots]
        self.output = output
        self.stderr = stderr
        facts = dict(line.split(" ", 1) for line in output.split("\n")
                     if line.split(" ", 1)[0] in ("received", "closed", "telnet", "result"))
        self.received = int(facts.get("received", "0"))
        self.closed = facts.get("closed", "")
        self.telnet = facts.get("telnet", "").split()
        self.result = facts.get("result", "")

    def find_row(self, text):
        """The first row (from 1) that holds text, or None."""
        for number, row in enumerate(self.rows, start=1):
            if text in row:
                return number
        return None


class VtermCaller:
    """BUILD/vterm_caller as the caller, started at once and left to run its steps."""

    def __init__(self, test, target, *steps, telnet=None, utf8=False, raw=None, wait_close=True,
                 timeout=SESSION_TIMEOUT_SECONDS):
        kind = "--pty" if target.startswith("/") else "--tcp"
        command = [str(vterm_caller_program()), kind, target, "--timeout-s", str(timeout)]
        if telnet:
            command += ["--telnet", telnet]
        if utf8:
            command.append("--utf8")
        if raw:
            command += ["--raw", str(raw)]
        if not wait_close:
            command.append("--no-wait-close")
        self.timeout = timeout
        self.process = subprocess.Popen(command + list(steps), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.kill)

    def view(self):
        try:
            output, stderr = self.process.communicate(timeout=self.timeout + 10)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("vterm_caller did not end") from None
        text = output.decode("utf-8", "replace")
        if not text.strip() or text.strip().startswith("result unreachable"):
            raise AssertionError(f"vterm_caller reached no door: {stderr.decode('utf-8', 'replace')}")
        return CallerView(text, stderr.decode("utf-8", "replace"))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


# ---------------------------------------------------------------- the sysop's terminal


class SysopTerminal:
    """The door on a terminal played by tmux, with its sysop console, while a caller is
    on its line: keys go in with send-keys, the screen comes out of capture-pane."""

    TMUX_CONFIG = "set -g default-terminal tmux-256color\n"
    started = 0  # for a tmux server of its own each

    def __init__(self, test, tree, columns=80, rows=25, **environment):
        require_tools("tmux")
        self.tree = tree
        self.exit_path = tree.root / "exit-code"
        self.stderr_path = tree.root / "door-stderr.txt"
        config = tree.root / "tmux.conf"
        config.write_text(self.TMUX_CONFIG)
        SysopTerminal.started += 1
        self.tmux = ["tmux", "-L", f"talverin-caller-{os.getpid()}-{SysopTerminal.started}", "-f", str(config)]
        settings = tree.door_environment(TALVERIN_CONSOLE="tty", LANG="C.UTF-8", **environment)
        settings.pop("PATH", None)
        quoted_exit = shlex.quote(str(self.exit_path))
        script = (f"cd {shlex.quote(str(tree.door_directory))} && "
                  + " ".join(f"{name}={shlex.quote(value)}" for name, value in settings.items())
                  + f" {shlex.quote(str(run_e2e.BUILD / 'talverin'))} {tree.node}"
                  + f" 2> {shlex.quote(str(self.stderr_path))}; "
                  + f"echo $? > {quoted_exit}.new; mv {quoted_exit}.new {quoted_exit}; "
                  + f"sleep {SESSION_TIMEOUT_SECONDS}")
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "door", "-x", str(columns), "-y", str(rows),
                                    script], check=True)
        test.addCleanup(subprocess.run, self.tmux + ["kill-server"], capture_output=True)

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace") if self.stderr_path.exists() else ""

    def caller_address(self, timeout=ANNOUNCE_TIMEOUT_SECONDS):
        def announced():
            found = LISTEN_ANNOUNCEMENT.search(self.stderr())
            if found is None and self.exit_path.exists():
                raise AssertionError(f"the door ended before it waited for a caller: {self.stderr()}")
            return found and found.group(1)
        return wait_until(announced, timeout, "the door to wait for a caller")

    def cells(self):
        """The visible screen as rows of (character, foreground, background)."""
        pane = subprocess.run(self.tmux + ["capture-pane", "-p", "-e", "-t", "door"], capture_output=True,
                              text=True, check=True).stdout
        return run_e2e.pane_cells(pane)

    def texts(self):
        return ["".join(character for character, _, _ in row) for row in self.cells()]

    def wait_for(self, text, timeout=SESSION_TIMEOUT_SECONDS):
        """Waits until a row of the sysop's screen holds text; returns the rows."""
        def shown():
            texts = self.texts()
            return texts if any(text in row for row in texts) else None
        try:
            return wait_until(shown, timeout, f"{text!r} on the sysop's screen")
        except AssertionError:
            raise AssertionError(f"{text!r} never showed on the sysop's screen:\n" + "\n".join(self.texts())) \
                from None

    def cursor(self):
        """The terminal's cursor as (column, row), from 1."""
        shown = subprocess.run(self.tmux + ["display-message", "-p", "-t", "door", "#{cursor_x} #{cursor_y}"],
                               capture_output=True, text=True, check=True).stdout.split()
        return int(shown[0]) + 1, int(shown[1]) + 1

    def wait_for_line(self, text, timeout=SESSION_TIMEOUT_SECONDS):
        """Waits until a row holds text and the cursor has gone on to the start of a later
        row: the line's Enter has been taken."""
        def ended():
            texts, (column, row) = self.texts(), self.cursor()
            holding = [number for number, shown in enumerate(texts, start=1) if text in shown]
            return holding and column == 1 and row > holding[-1]
        try:
            wait_until(ended, timeout, f"the line {text!r} on the sysop's screen")
        except AssertionError:
            raise AssertionError(f"the line {text!r} never ended on the sysop's screen:\n" + "\n".join(self.texts())) \
                from None

    def resize(self, columns, rows):
        """The sysop's terminal takes a new size, as when its window is dragged."""
        subprocess.run(self.tmux + ["resize-window", "-t", "door", "-x", str(columns), "-y", str(rows)], check=True)

    def keys(self, *keys):
        """tmux key names (F1, Enter, Space, Escape, M-h, NPage, S-F1, ...); any other
        text is typed as it stands."""
        subprocess.run(self.tmux + ["send-keys", "-t", "door", *keys], check=True)

    def finish(self, timeout=SESSION_TIMEOUT_SECONDS):
        wait_until(self.exit_path.exists, timeout, "the door to end on the sysop's terminal")
        return DoorRun(int(self.exit_path.read_text()), self.stderr(), self.tree.dumped_screen())


def door_file_matches_but(test, original, written, changed_offsets):
    """Every byte of the door file back as read, except secondsAllowed and changed_offsets
    (a dict offset -> expected value)."""
    test.assertEqual(len(written), run_e2e.DOOR_FILE_BYTES)
    expected = bytearray(original[: run_e2e.DOOR_FILE_BYTES])
    for offset, value in changed_offsets.items():
        expected[offset] = value
    seconds = run_e2e.SECONDS_ALLOWED
    expected[seconds] = written[seconds]
    test.assertEqual(bytes(written).hex(), bytes(expected).hex())
