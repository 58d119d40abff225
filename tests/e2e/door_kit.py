"""The door kit as the install lays it out for door writers: the public headers (the kit's
own folders, the entry points of the serial library, the emulated PC and the door host,
and every header those include), the libraries and the two ways a build finds them."""

import re
from pathlib import Path

from tests.harness.build import build_directory

SOURCE = Path(__file__).resolve().parents[2]
INCLUDE_ROOT = Path("include/talverin")
# Every header of these folders is the kit's; of the others only what a door calls.
PUBLIC_FOLDERS = ("base", "console", "doorkit", "nodes")
ENTRY_HEADERS = ("doorhost/door_host.h", "doorhost/colour_check.h", "serial/port_operations.h", "serial/port_record.h",
                 "serial/port_table.h", "serial/tick_timer.h", "pc/pc.h", "pc/runtime_files.h")
LIBRARIES = ("talverin_base", "talverin_pc", "talverin_nodes", "talverin_console", "talverin_serial", "talverin_doorkit",
             "talverin_host", "talverin_doorhost")
INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def included_by(text):
    return INCLUDE.findall(text)


def header_closure(root, entries):
    """The headers under root that entries include, directly or through one another."""
    reached, pending = set(), list(entries)
    while pending:
        header = pending.pop()
        if header in reached:
            continue
        reached.add(header)
        pending += included_by((root / header).read_text())
    return reached


def entry_headers():
    public = [f"{folder}/{path.name}" for folder in PUBLIC_FOLDERS for path in (SOURCE / folder).glob("*.h")]
    return [*public, *ENTRY_HEADERS]


def kit_headers():
    """The kit's public headers, as paths from the source root."""
    return header_closure(SOURCE, entry_headers())


def build_type():
    cache = (build_directory() / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.MULTILINE).group(1)


def kit_files():
    """Every file of the kit's install, relative to the prefix."""
    cmake = Path("lib/cmake/TalverinDoorKit")
    files = {INCLUDE_ROOT / header for header in kit_headers()}
    files |= {Path("lib") / f"lib{library}.a" for library in LIBRARIES}
    files |= {cmake / name for name in ("TalverinDoorKitConfig.cmake", "TalverinDoorKitConfigVersion.cmake",
                                        "TalverinDoorKitTargets.cmake",
                                        f"TalverinDoorKitTargets-{build_type().lower()}.cmake")}
    files.add(Path("lib/pkgconfig/talverin-doorkit.pc"))
    files |= {Path("share/doc/talverin-dev") / name for name in ("copyright", "changelog.gz")}
    return files
