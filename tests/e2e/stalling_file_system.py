#!/usr/bin/python3
"""A FUSE file system of one directory, for the session log's tests: it keeps its files in
memory and reports room, as a storage file system does, but each write (with
STALL_WRITES_SECONDS) or each open and create (with STALL_OPENS_SECONDS) takes that long
to answer, as on a stuck NFS server or a FUSE daemon that hangs.

    /usr/bin/python3 stalling_file_system.py MOUNT_POINT -f

Runs in the foreground until it is unmounted or killed. Needs Debian's python3-fuse.
"""

import errno
import os
import stat
import sys
import threading
import time

import fuse

fuse.fuse_python_api = (0, 2)

WRITE_STALL_SECONDS = float(os.environ.get("STALL_WRITES_SECONDS", "0"))
OPEN_STALL_SECONDS = float(os.environ.get("STALL_OPENS_SECONDS", "0"))


class StallingFileSystem(fuse.Fuse):
    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.files = {}
        self.lock = threading.Lock()

    def getattr(self, path):
        status = fuse.Stat()
        if path == "/":
            status.st_mode = stat.S_IFDIR | 0o755
            status.st_nlink = 2
            return status
        with self.lock:
            if path not in self.files:
                return -errno.ENOENT
            status.st_size = len(self.files[path])
        status.st_mode = stat.S_IFREG | 0o640
        status.st_nlink = 1
        return status

    def readdir(self, path, offset):
        with self.lock:
            names = [name[1:] for name in self.files]
        for name in [".", "..", *names]:
            yield fuse.Direntry(name)

    def statfs(self):
        room = fuse.StatVfs()
        room.f_bsize = room.f_frsize = 4096
        room.f_blocks, room.f_bfree, room.f_bavail = 1024, 1000, 1000
        room.f_files, room.f_ffree = 100, 90
        room.f_namemax = 255
        return room

    def create(self, path, flags, mode):
        time.sleep(OPEN_STALL_SECONDS)
        with self.lock:
            self.files.setdefault(path, bytearray())
        return 0

    def open(self, path, flags):
        time.sleep(OPEN_STALL_SECONDS)
        with self.lock:
            return 0 if path in self.files else -errno.ENOENT

    def truncate(self, path, size):
        with self.lock:
            del self.files[path][size:]
        return 0

    def read(self, path, size, offset):
        with self.lock:
            return bytes(self.files[path][offset:offset + size])

    def write(self, path, data, offset):
        time.sleep(WRITE_STALL_SECONDS)
        with self.lock:
            self.files[path][offset:offset + len(data)] = data
        return len(data)


def main():
    server = StallingFileSystem(dash_s_do="setsingle")
    server.multithreaded = True
    server.parse(sys.argv[1:], errex=1)
    server.main()


if __name__ == "__main__":
    main()
