"""The BBS records the tests and the benchmarks read or change: where their fields lie,
and the writers of the fields that take more than a byte. Where the fields lie is read from
the door kit's own header, doorkit/bbs_records.h, and the node readers' layout of NODE.<n>
that it takes in (nodes/bbs_record_nodes.h), so that the tests cannot disagree with the door
about a record."""

import re
import struct
from pathlib import Path

RECORDS_HEADER = Path(__file__).resolve().parents[2] / "doorkit" / "bbs_records.h"
NODE_RECORD_HEADER = Path(__file__).resolve().parents[2] / "nodes" / "bbs_record_nodes.h"

_SCOPE_START = re.compile(r"^(?:namespace|class|enum class) (\w+)\b.*\{$")
_SCOPE_END = re.compile(r"^\}")
_CONSTANT = re.compile(r"^(?:inline |static )?constexpr std::size_t (\w+) = (\d+);")
_ENUMERATOR = re.compile(r"^(\w+) = (\d+),")


def read_record_fields(text):
    """Every offset, capacity and size the header names, as "scope.name": its
    `constexpr std::size_t` constants in the field namespaces and the record classes, and
    the enumerators of DropFileFlag."""
    fields = {}
    scope = None
    for line in text.splitlines():
        line = line.strip()
        if start := _SCOPE_START.match(line):
            scope = start.group(1)
        elif _SCOPE_END.match(line):
            scope = None
        elif scope and (found := _CONSTANT.match(line) or _ENUMERATOR.match(line)):
            fields[f"{scope}.{found.group(1)}"] = int(found.group(2))
    return fields


_FIELDS = read_record_fields(RECORDS_HEADER.read_text())
# The door kit names the node readers' field namespace nodeField.
_FIELDS.update({name.replace("bbsNodeField.", "nodeField.", 1): value
                for name, value in read_record_fields(NODE_RECORD_HEADER.read_text()).items()})


def _field(name):
    if name not in _FIELDS:
        raise RuntimeError(f"{RECORDS_HEADER} names no {name}: the tests' view of the records is out of date")
    return _FIELDS[name]


# The door file, DOORS/ZQDOOR.<node>: the bytes the door reads and hands back.
DOOR_FILE_BYTES = _field("DropFileRecord.sizeBytes")
SECONDS_ALLOWED = slice(_field("doorField.secondsAllowed"), _field("doorField.secondsAllowed") + 4)  # 32-bit, LE
SYSOP_CHATTED = _field("DropFileFlag.sysopChatted")
CARRIER_LOST = _field("DropFileFlag.carrierLost")
ALERT_FLAG = _field("DropFileFlag.alertFlag")
BAUD_RATE = _field("doorField.baudRate")  # 32-bit, little-endian

# The node's configuration, CONFIG.<node>.
CONFIG_CAPTURE_DIRECTORY = _field("configField.captureDirectory")  # a counted string
CONFIG_PORT_IRQ = _field("configField.portIrq")
CONFIG_PORT_VECTOR = _field("configField.portVectorText")  # a counted string
CONFIG_COM_PORT = _field("configField.comPortNumber")
CONFIG_MACROS = _field("configField.firstMacro")  # twenty counted strings, one after the other
MACRO_BYTES = _field("configField.macroStride")
MACRO_CAPACITY = _field("configField.macroCapacity")

# A node record, NODES/NODE.<number>.
NODE_RECORD_BYTES = _field("NodeStatusRecord.sizeBytes")
NODE_NAME = _field("nodeField.userName")  # a counted string
NODE_NAME_CAPACITY = _field("nodeField.userNameCapacity")
NODE_STATUS_CODE = _field("nodeField.statusCode")
NODE_PARAMETER = _field("nodeField.statusParameter")  # a counted string
NODE_PARAMETER_CAPACITY = _field("nodeField.statusParameterCapacity")
NODE_INACTIVE = _field("nodeField.nodeInactive")
WAITING_FOR_CALL = 1

# The settings file, DOOR/TALVERIN.INI: the node directory, then the four colour texts.
PAUSE = b"\x01"


def poke(path, offset, value):
    data = bytearray(path.read_bytes())
    data[offset] = value
    path.write_bytes(bytes(data))


def write_i32(path, offset, value):
    data = bytearray(path.read_bytes())
    data[offset : offset + 4] = struct.pack("<i", value)
    path.write_bytes(bytes(data))


def read_i32(data, offset):
    return struct.unpack_from("<i", data, offset)[0]


def set_baud_rate(tree, baud):
    write_i32(tree.door_file, BAUD_RATE, baud)


def set_com_port(tree, com_number):
    poke(tree.config_file, CONFIG_COM_PORT, com_number)


def set_macro(tree, number, text):
    """Sysop macro 1 to 20 (Shift+F1 to Shift+F10, Ctrl+F1 to Ctrl+F10) in CONFIG."""
    if len(text) > MACRO_CAPACITY:
        raise ValueError(f"a macro holds at most {MACRO_CAPACITY} characters")
    data = bytearray(tree.config_file.read_bytes())
    offset = CONFIG_MACROS + MACRO_BYTES * (number - 1)
    data[offset : offset + 1 + len(text)] = bytes([len(text)]) + text
    tree.config_file.write_bytes(bytes(data))


def write_node(tree, number, name, status_code=WAITING_FOR_CALL, parameter=b"", inactive=False):
    """NODE.<number> with this user name and activity (bytes, code page 437)."""
    name = name[:NODE_NAME_CAPACITY]
    parameter = parameter[:NODE_PARAMETER_CAPACITY]
    record = bytearray(NODE_RECORD_BYTES)
    record[NODE_NAME : NODE_NAME + 1 + len(name)] = bytes([len(name)]) + name
    record[NODE_STATUS_CODE] = status_code
    record[NODE_PARAMETER : NODE_PARAMETER + 1 + len(parameter)] = bytes([len(parameter)]) + parameter
    record[NODE_INACTIVE] = 1 if inactive else 0
    tree.node_file(number).write_bytes(bytes(record))


def write_settings(tree, colours):
    """TALVERIN.INI with the tree's node directory and these four colour texts (bytes)."""
    node_directory = tree.settings_file.read_bytes().split(b"\r\n")[0]
    tree.settings_file.write_bytes(b"\r\n".join([node_directory, *colours]) + b"\r\n")


def set_number_colour(tree, text):
    """The settings file's fourth colour text, the one before each node number."""
    colours = tree.settings_file.read_bytes().split(b"\r\n")[1:5]
    write_settings(tree, [*colours[:3], text])
