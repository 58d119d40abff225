"""What the demo BBS shows and what the door should send of it: the demo's twelve nodes,
its settings colours, the node line in its coloured pieces, the bytes an ANSI or ASCII
caller gets and the colours each side sees, worked out here apart from the door's code
so that they check it."""

import re

from tests.harness.terminal import Terminal

SQUARE = "\u25a0"  # code page 437 byte 0xFE
FATAL_LINE_WIDTH = 75
DASHES = "-" * FATAL_LINE_WIDTH
DEFAULT_HEAP_BYTES = 524288
PAUSE_PROMPT = "(Pause)...Space to Resume: "

# What the demo's twelve nodes show, name and activity as on the screen; node n shows entry
# (n - 1) mod 12.
DEMO_NODES = [
    ("John Doe", "Waiting for Call"),
    ("Mary Smith", "Reading Messages"),
    ("Bob Jones", "Upload: TALVERIN_DEMO_ARCHIVE_"),
    ("New Caller", "Newuser: Sam Wells"),
    ("Alice Walker", "Download: NODES.ARJ"),
    ("Carl Rivers", "Msg to: All"),
    ("Dana Brook", "Chatting with Sysop"),
    ("", "Node Inactive"),
    ("Maximilian Fair", "Scanning New Files"),
    ("Gus Porter", "Normal BBS Use/IDLE"),
    ("Hank Miller", "Node Inactive"),
    ("Zoë Ångström", "Viewing Bulletins"),  # code page 437 89h, 8Fh, 94h
]

# The demo's TALVERIN.INI colours.
SETTINGS_COLOURS = {"bracket": "@X09", "label": "@X0B", "value": "@X0E", "number": "@X1E"}
TITLE_COLOUR = "@X0F"
BAR_ATTRIBUTE = 0x1F  # white on blue
ALERT_NAME_ATTRIBUTE = 0x80 | 0x10 | 0x0E  # blinking yellow on blue

ESC = b"\x1b"
# What an ANSI caller gets last, after the listing: the terminal's attributes reset, so that
# the BBS's next text comes in the terminal's own colours. The capture file does not get it.
ANSI_RESET = ESC + b"[0m"
BACKGROUND_SEQUENCES = {
    "0": b"[0m", "1": b"[0;34;44m", "2": b"[0;34;42m", "3": b"[0;34;46m",
    "4": b"[0;34;41m", "5": b"[0;34;45m", "6": b"[0;34;43m", "7": b"[0;34;47m",
}
FOREGROUND_SEQUENCES = {
    "0": b"[30m", "1": b"[34m", "2": b"[32m", "3": b"[36m", "4": b"[31m", "5": b"[35m",
    "6": b"[33m", "7": b"[37m", "8": b"[1;30m", "9": b"[1;34m", "A": b"[1;32m",
    "B": b"[1;36m", "C": b"[1;31m", "D": b"[1;35m", "E": b"[1;33m", "F": b"[0;1m",
}


class ColourCodes:
    """What a run of @X colour codes does: the bytes an ANSI caller gets, and the local
    attribute of the characters after each code. The background goes out only when it
    differs from the last one sent; a bold foreground 8 to F forgets that one."""

    def __init__(self):
        self.sent_background = None
        self.attribute = 0x07

    def apply(self, code):
        background, foreground = code[2], code[3]
        sent = b""
        if background != self.sent_background and background in BACKGROUND_SEQUENCES:
            self.sent_background = background
            sent += ESC + BACKGROUND_SEQUENCES[background]
            self.attribute = (self.attribute & 0x8F) | int(background) << 4
        if foreground in FOREGROUND_SEQUENCES:
            self.attribute = (self.attribute & 0x70) | int(foreground, 16)
            if foreground in "89ABCDEF":
                self.sent_background = " "
            sent += ESC + FOREGROUND_SEQUENCES[foreground]
        return sent


def demo_node(number):
    return DEMO_NODES[(number - 1) % len(DEMO_NODES)]


def node_line_pieces(number):
    """The node line as (colour, text) pieces, in the order the line is composed."""
    name, activity = demo_node(number)
    return [
        ("label", " Node "), ("bracket", "["), ("number", f"{number:02d}"), ("bracket", "] - "),
        ("label", "Name "), ("bracket", "["), ("value", name.ljust(15)), ("bracket", "] - "),
        ("label", "Status "), ("bracket", "["), ("value", activity.ljust(30)), ("bracket", "]"),
    ]


def node_line_text(number):
    return "".join(text for _, text in node_line_pieces(number))


def listing_output(nodes, ansi):
    """For the lines after the title: the bytes the caller gets, and each node line's
    local attributes, one per character."""
    codes = ColourCodes()
    title_bytes = codes.apply(TITLE_COLOUR) if ansi else b""
    sent = b"\r\n"  # the empty line after the title
    attributes = []
    for number in range(1, nodes + 1):
        line_attributes = []
        for colour, text in node_line_pieces(number):
            if ansi:
                sent += codes.apply(SETTINGS_COLOURS[colour])
            sent += text.encode("cp437")
            line_attributes += [codes.attribute] * len(text)
        sent += b"\r\n"
        attributes.append(bytes(line_attributes))
    return title_bytes, sent, attributes


class AnsiPen:
    """The colours an ANSI terminal (libvterm) writes with after the SGR sequences it was
    sent, as a PC text attribute (bold makes a normal foreground bright)."""

    def __init__(self):
        self.terminal = Terminal(80, 1)

    def apply(self, sequences):
        self.terminal.feed(sequences)

    @property
    def attribute(self):
        return self.terminal.pen_attribute()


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
