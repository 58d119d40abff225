"""The caller's end of a socket line: connect to where the door waits, read with a bound."""

import select
import socket
import time

from .build import HarnessError
from .door import ANNOUNCE_TIMEOUT_SECONDS, SESSION_TIMEOUT_SECONDS

READ_BYTES = 65536


def connect(address, timeout=ANNOUNCE_TIMEOUT_SECONDS, no_delay=False):
    """A TCP connection to HOST:PORT; no_delay sends each write at once."""
    host, port = address.rsplit(":", 1)
    connection = socket.create_connection((host, int(port)), timeout=timeout)
    if no_delay:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def read_until(connection, wanted, timeout=ANNOUNCE_TIMEOUT_SECONDS, received=None):
    """Reads into received (a bytearray, new by default) until wanted stands in what
    arrived after what it held before; returns received."""
    received = bytearray() if received is None else received
    search_from = max(0, len(received) - len(wanted) + 1)
    deadline = time.monotonic() + timeout
    while received.find(wanted, search_from) < 0:
        left = deadline - time.monotonic()
        if left < 0:
            raise HarnessError(f"{wanted!r} never came; got {bytes(received[-200:])!r}")
        readable, _, _ = select.select([connection], [], [], min(left, 0.2))
        if readable:
            chunk = connection.recv(READ_BYTES)
            if not chunk:
                raise HarnessError(f"the door closed the line before {wanted!r}")
            received += chunk
    return received


def read_until_closed(connection, timeout=SESSION_TIMEOUT_SECONDS):
    """Everything the door sends until it closes the line."""
    received = bytearray()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        readable, _, _ = select.select([connection], [], [], 0.5)
        if readable:
            try:
                chunk = connection.recv(READ_BYTES)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += chunk
    else:
        raise HarnessError(f"the door did not close the line; got {bytes(received[-200:])!r}")
    return bytes(received)
