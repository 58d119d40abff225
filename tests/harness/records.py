"""The BBS records the tests and the benchmarks read or change: where their fields lie,
and the writers of the fields that take more than a byte."""

import struct

# The door file, DOORS/ZQDOOR.<node>: the bytes the door reads and hands back.
DOOR_FILE_BYTES = 1453
SECONDS_ALLOWED = slice(368, 372)  # 32-bit, little-endian
SYSOP_CHATTED = 737
CARRIER_LOST = 740
ALERT_FLAG = 760
BAUD_RATE = 1114  # 32-bit, little-endian

# The node's configuration, CONFIG.<node>.
CONFIG_PORT_IRQ = 845
CONFIG_PORT_VECTOR = 846  # a counted string of at most 3 characters
CONFIG_COM_PORT = 857
CONFIG_MACROS = 2313  # twenty counted strings, one after the other
MACRO_BYTES = 66
MACRO_CAPACITY = 65

# A node record, NODES/NODE.<number>.
NODE_RECORD_BYTES = 106
NODE_NAME_CAPACITY = 70  # a counted string at offset 0
NODE_STATUS_CODE = 71
NODE_PARAMETER = 72  # a counted string
NODE_PARAMETER_CAPACITY = 32
NODE_INACTIVE = 105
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


def set_number_colour(tree, text):
    """The settings file's fourth colour text, the one before each node number."""
    colours = tree.settings_file.read_bytes().split(b"\r\n")[1:5]
    write_settings(tree, [*colours[:3], text])
