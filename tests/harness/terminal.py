"""A terminal emulator, libvterm, read through ctypes: what a terminal shows after a
stream of bytes (a tmux pane captured with its escapes, the SGR sequences the door sends),
in PC colours. It shares nothing with the door's code: it is the tests' own oracle."""

import ctypes
import ctypes.util

from .build import HarnessError

# libvterm's colour type bits, and ANSI colour numbers as PC colours (red is 1 in ANSI, 4 on a PC).
COLOUR_INDEXED = 0x01
COLOUR_DEFAULT_FOREGROUND = 0x02
COLOUR_DEFAULT_BACKGROUND = 0x04
ANSI_TO_PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FOREGROUND, DEFAULT_BACKGROUND = 7, 0
MAX_CHARS_PER_CELL = 6
# The SGR attributes of the pen (VTermAttr).
ATTR_BOLD, ATTR_FOREGROUND, ATTR_BACKGROUND = 1, 8, 9


class Colour(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint8), ("index", ctypes.c_uint8), ("green", ctypes.c_uint8),
                ("blue", ctypes.c_uint8)]


class Cell(ctypes.Structure):
    _fields_ = [("chars", ctypes.c_uint32 * MAX_CHARS_PER_CELL), ("width", ctypes.c_char),
                ("attrs", ctypes.c_uint), ("fg", Colour), ("bg", Colour)]


class Position(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


class Value(ctypes.Union):
    _fields_ = [("boolean", ctypes.c_int), ("number", ctypes.c_int), ("string", ctypes.c_char_p),
                ("colour", Colour)]


def load_library():
    name = ctypes.util.find_library("vterm") or "libvterm.so.0"
    try:
        library = ctypes.CDLL(name)
    except OSError as error:
        raise HarnessError(f"libvterm is not installed (tools/install-deps.sh installs it): {error}") from None
    library.vterm_new.restype = ctypes.c_void_p
    library.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
    library.vterm_free.argtypes = [ctypes.c_void_p]
    library.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
    library.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    library.vterm_obtain_screen.restype = ctypes.c_void_p
    library.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
    library.vterm_obtain_state.restype = ctypes.c_void_p
    library.vterm_obtain_state.argtypes = [ctypes.c_void_p]
    library.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
    library.vterm_screen_get_cell.argtypes = [ctypes.c_void_p, Position, ctypes.POINTER(Cell)]
    library.vterm_state_get_penattr.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(Value)]
    return library


def pc_colour(colour, default, bold=False):
    """A libvterm colour as a PC colour 0 to 15; bold makes a normal foreground bright."""
    if colour.type & (COLOUR_DEFAULT_FOREGROUND | COLOUR_DEFAULT_BACKGROUND):
        number = default
    elif colour.type & COLOUR_INDEXED and colour.index < 16:
        number = ANSI_TO_PC_COLOUR[colour.index % 8] + (8 if colour.index >= 8 else 0)
    else:
        raise HarnessError(f"a colour outside the 16 of a PC: type {colour.type}, index {colour.index}")
    return number + 8 if bold and number < 8 else number


class Terminal:
    """A terminal of columns x rows that takes bytes as a terminal would from its line."""

    library = None

    def __init__(self, columns, rows, utf8=True):
        if Terminal.library is None:
            Terminal.library = load_library()
        self.columns, self.rows = columns, rows
        self.vterm = self.library.vterm_new(rows, columns)
        self.library.vterm_set_utf8(self.vterm, 1 if utf8 else 0)
        self.screen = self.library.vterm_obtain_screen(self.vterm)
        self.state = self.library.vterm_obtain_state(self.vterm)
        self.library.vterm_screen_reset(self.screen, 1)

    def __del__(self):
        if self.library is not None and getattr(self, "vterm", None):
            self.library.vterm_free(self.vterm)

    def feed(self, data):
        self.library.vterm_input_write(self.vterm, data, len(data))

    def cell(self, row, column):
        """(character, foreground, background) of the cell at row and column, from 0, in
        PC colours; the terminal's default colours count as light grey on black."""
        cell = Cell()
        self.library.vterm_screen_get_cell(self.screen, Position(row, column), ctypes.byref(cell))
        character = chr(cell.chars[0]) if cell.chars[0] else " "
        bold = bool(cell.attrs & 1)
        return (character, pc_colour(cell.fg, DEFAULT_FOREGROUND, bold), pc_colour(cell.bg, DEFAULT_BACKGROUND))

    def cells(self):
        return [[self.cell(row, column) for column in range(self.columns)] for row in range(self.rows)]

    def pen_attribute(self):
        """The colours the terminal writes with now, as a PC text attribute."""
        values = {}
        for attribute in (ATTR_BOLD, ATTR_FOREGROUND, ATTR_BACKGROUND):
            value = Value()
            self.library.vterm_state_get_penattr(self.state, attribute, ctypes.byref(value))
            values[attribute] = value
        foreground = pc_colour(values[ATTR_FOREGROUND].colour, DEFAULT_FOREGROUND, values[ATTR_BOLD].boolean)
        return foreground | pc_colour(values[ATTR_BACKGROUND].colour, DEFAULT_BACKGROUND) << 4


def pane_cells(pane, columns=80):
    """A tmux pane captured with -p -e as rows of (character, foreground, background), one
    row a line of the capture (which ends its last line too)."""
    lines = pane.removesuffix("\n").split("\n")
    terminal = Terminal(columns, len(lines) + 1)
    terminal.feed("\r\n".join(lines).encode("utf-8"))
    return [[terminal.cell(row, column) for column in range(columns)] for row in range(len(lines))]
