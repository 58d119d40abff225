"""talverin-who as a sysop and a web server run it: the same list as the door's, from each
BBS's files; JSON that holds to its schema; HTML that no name can put markup into; its exit
codes; and the web page in a real browser, in the colours of the door's own screen."""

import html.parser
import json
import os
import shutil
import subprocess
import zlib
from pathlib import Path

import jsonschema

from tests.e2e.door_test_case import DoorTestCase
from tests.harness.build import REPOSITORY, program, temporary_directory
from tests.harness.tree import RUN_TIMEOUT_SECONDS, DemoTree

KINDS = ("records", "synchronet", "wwiv", "mystic")
SCHEMA = json.loads((REPOSITORY / "docs" / "talverin-who.schema.json").read_text())
WEB = REPOSITORY / "examples" / "web"
FIRST_NODE_ROW = 3  # below the title and an empty line, with no status bar


def who(tree, *args, env=None):
    environment = {"PATH": os.environ.get("PATH", "")}
    environment.update(env or {})
    return subprocess.run([str(program("talverin-who")), *args], cwd=tree.door_directory, env=environment,
                          capture_output=True, timeout=RUN_TIMEOUT_SECONDS)


def mystic_record(name, action, active=True):
    """One node's ChatRec as Mystic 1.10 writes chat<N>.dat (mystic/records.pas ChatRec,
    packed; mystic/bbs_nodeinfo.pas Set_Node_Action): Active, Name String[30], Action
    String[40], Location String[30], Gender, Age, Baud String[6], Invisible, Available,
    InChat, Room."""
    def fpc_string(text, capacity):
        return bytes([len(text)]) + text + b"\0" * (capacity - len(text))
    return (bytes([1 if active else 0]) + fpc_string(name, 30) + fpc_string(action, 40) + fpc_string(b"Leeds", 30)
            + b"M" + bytes([33]) + fpc_string(b"TELNET", 6) + bytes([0, 1, 0, 0]))


class WhoListTest(DoorTestCase):
    def test_lists_what_the_door_shows_for_every_bbs(self):
        for kind in KINDS:
            with self.subTest(kind):
                tree = DemoTree(self, "--no-status-bar", "--bbs", kind)
                run = tree.run()
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, "")
                listed = who(tree)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                lines = listed.stdout.decode("utf-8").splitlines()
                self.assertEqual(len(lines), 12)
                for index, line in enumerate(lines):
                    self.assertEqual(run.screen.row(FIRST_NODE_ROW + index).rstrip(), line)

    def test_json_holds_to_its_schema(self):
        for kind in KINDS:
            with self.subTest(kind):
                tree = DemoTree(self, "--bbs", kind)
                listed = who(tree, "--json")
                self.assertEqual(listed.returncode, 0, listed.stderr)
                nodes = json.loads(listed.stdout)
                jsonschema.validate(nodes, SCHEMA)
                self.assertEqual([node["number"] for node in nodes], list(range(1, 13)))
                self.assertEqual({node["bbs"] for node in nodes}, {kind})
                self.assertEqual(nodes[1]["user"], "Mary Smith")
                # Synchronet's twelfth node is in use quietly: it shows no one.
                self.assertEqual(nodes[11]["user"], "" if kind == "synchronet" else "Zoë Ångström")

    def test_no_name_can_put_markup_into_the_page(self):
        hostile = [
            (b"<script>alert(1)</script>", b"<b>bold</b>"),
            (b"\"quoted\" & 'single'", b"a=\"1\" onload='x'"),
            (b"\x01\x1b[2J\x07\x7f", b"\x0d\x0a\x00\x1a"),
            (b"Zo\x89 \xb0\xdb\xfe", b"\xc9\xcd\xbb"),
        ]
        tree = DemoTree(self, "--bbs", "mystic", "--nodes", str(len(hostile)))
        for number, (name, action) in enumerate(hostile, start=1):
            (tree.bbs / "NODES" / f"chat{number}.dat").write_bytes(mystic_record(name, action))
        page = who(tree, "--html")
        self.assertEqual(page.returncode, 0, page.stderr)
        tags = Tags()
        tags.feed(page.stdout.decode("utf-8"))
        self.assertEqual(tags.names, {"pre", "span"})
        self.assertTrue(all(set(attributes) == {"class"} for attributes in tags.attributes), tags.attributes)
        listed = json.loads(who(tree, "--json").stdout)
        jsonschema.validate(listed, SCHEMA)
        plain_lines = who(tree).stdout.decode("utf-8").splitlines()
        for number, (name, _) in enumerate(hostile, start=1):
            shown = cp437(name)
            self.assertEqual(listed[number - 1]["user"], shown)
            # The page's text is the plain list, line for line.
            self.assertEqual(tags.lines[number - 1], plain_lines[number - 1])

    def test_exit_codes_and_failure_lines(self):
        tree = DemoTree(self, "--bbs", "wwiv")
        instances = tree.bbs / "NODES" / "instance.dat"
        os.truncate(instances, instances.stat().st_size - 30)
        cases = [
            ("a cut last record", (), {}, 1, f"talverin-who: {instances}: 1270 bytes, not a whole number"),
            ("no such source", ("pcboard:/srv/bbs",), {}, 2, "talverin-who: not a node source: pcboard:/srv/bbs"),
            ("unknown option", ("--xml",), {}, 2, "usage: talverin-who"),
            ("no node files", (str(tree.root),), {}, 3, f"talverin-who: {tree.root}: holds no node files"),
        ]
        for name, args, env, code, stderr in cases:
            with self.subTest(name):
                run = who(tree, *args, env=env)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertTrue(run.stderr.decode().startswith(stderr), run.stderr)
        fifo_tree = DemoTree(self, "--bbs", "synchronet")
        dab = fifo_tree.bbs / "NODES" / "node.dab"
        dab.unlink()
        os.mkfifo(dab)
        run = who(fifo_tree)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"{dab}: not a file", run.stderr.decode())


def cp437(data):
    """Code page 437 as the door shows it: the control bytes as their glyphs."""
    glyphs = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    return "".join(glyphs[byte] if byte < 0x20 else "⌂" if byte == 0x7F else bytes([byte]).decode("cp437")
                   for byte in data)


class Tags(html.parser.HTMLParser):
    """The tags of an HTML text, their attributes, and the text of each line span."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.names, self.attributes, self.lines = set(), [], []
        self._in_line = False

    def handle_starttag(self, tag, attrs):
        self.names.add(tag)
        self.attributes.append(dict(attrs))
        if dict(attrs).get("class") == "tv-line":
            self.lines.append("")

    def handle_data(self, data):
        if self.lines and data != "\n":
            self.lines[-1] += data


class WebPageTest(DoorTestCase):
    """The example page in headless Chromium: each node line's colours in the screenshot are
    those of the same line on the door's screen."""

    # The PC's colours, as the stylesheet gives them.
    PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0x00),
               (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF),
               (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF), (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55),
               (0xFF, 0xFF, 0xFF)]

    def setUp(self):
        self.browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if self.browser is None:
            self.fail("chromium is not installed: tools/install-deps.sh test")

    def test_screenshot_has_the_colours_of_the_door_screen(self):
        tree = DemoTree(self, "--no-status-bar", "--nodes", "6")
        run = tree.run()
        self.assertEqual(run.returncode, 0, run.stderr)
        site = temporary_directory(self, "talverin-web-")
        shutil.copy(WEB / "talverin-who.css", site)
        env = dict(os.environ, PATH=f"{program('talverin-who').parent}:{os.environ.get('PATH', '')}")
        page = subprocess.run([str(WEB / "talverin-who-page")], cwd=tree.door_directory, env=env, capture_output=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(page.returncode, 0, page.stderr)
        (site / "who.html").write_bytes(page.stdout)
        shot = site / "who.png"
        browser = subprocess.run(
            [self.browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--force-device-scale-factor=1", "--window-size=900,300", f"--user-data-dir={site / 'profile'}",
             f"--screenshot={shot}", (site / "who.html").as_uri()],
            capture_output=True, timeout=120)
        self.assertTrue(shot.exists(), browser.stderr.decode(errors="replace"))
        width, height, pixels = read_png(shot)
        line_height = 16 * 1.2
        for index in range(6):
            row = FIRST_NODE_ROW + index
            attributes = run.screen.attributes_of(row)
            text = run.screen.row(row)
            wanted = {self.PALETTE[a >> 4 & 7] for a in attributes[: len(text.rstrip())]}
            wanted |= {self.PALETTE[a & 15] for a, c in zip(attributes, text.rstrip()) if not c.isspace()}
            top = int(8 + line_height * index) + 2
            band = {pixels[y][x] for y in range(top, int(top + line_height) - 4) for x in range(width)}
            seen = {colour for colour in band if colour in self.PALETTE}
            self.assertEqual(seen, wanted, f"node {index + 1}")


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as rows of (r, g, b)."""
    data = Path(path).read_bytes()
    position, chunks = 8, {}
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind = data[position + 4:position + 8]
        chunks.setdefault(kind, b"")
        chunks[kind] += data[position + 8:position + 8 + length]
        position += 12 + length
    width, height = int.from_bytes(chunks[b"IHDR"][0:4], "big"), int.from_bytes(chunks[b"IHDR"][4:8], "big")
    depth, colour_type = chunks[b"IHDR"][8], chunks[b"IHDR"][9]
    assert depth == 8 and colour_type in (2, 6), (depth, colour_type)
    step = 3 if colour_type == 2 else 4
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            up_left = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows
