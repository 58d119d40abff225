#!/usr/bin/env python3
"""The door's run on a TCP socket that the BBS hands over (fd:N), against the same run on a
local socket pair.

At its end the door waits until a TCP caller has acknowledged the last byte, and a caller
who reads without sending delays his acknowledgements: were the last small segment held
back until the one before it is acknowledged, the run would last some forty milliseconds
longer than the same session on a local socket pair, which has nothing to acknowledge. A
caller in this process reads everything; the door's whole run, from start to exit, is timed
for each kind of socket in turn, and the medians and their ratio are printed. It only
reports.

Usage: python3 bench/handed_socket_end_bench.py --build BUILD [--runs N]
"""

import argparse
import socket
import statistics
import threading
import time

from bench_support import check_ended_well, use_built_programs
from tests.harness.build import HarnessError, Scope
from tests.harness.door import BackgroundDoor
from tests.harness.tree import DemoTree

DEFAULT_RUNS = 21
DEFAULT_NODES = 200
READ_BYTES = 65536


def tcp_pair():
    """The caller's end and the BBS's end of a loopback TCP connection."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        caller = socket.create_connection(listener.getsockname())
        bbs_side, _ = listener.accept()
    return caller, bbs_side


def read_all(caller):
    """Reads everything, his side delaying its acknowledgements as a caller's often does
    (the kernel acknowledges at once for a while after the connection opens)."""
    caller.settimeout(10)
    try:
        while True:
            if caller.family == socket.AF_INET:
                caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 0)
            if not caller.recv(READ_BYTES):
                break
    except (OSError, socket.timeout):
        pass


def timed_run(scope, tree, make_pair):
    """Seconds from the door's start to its exit, its caller reading all along."""
    caller, bbs_side = make_pair()
    reader = threading.Thread(target=read_all, args=(caller,), daemon=True)
    reader.start()
    started = time.perf_counter()
    door = BackgroundDoor(scope, tree, pass_fds=(bbs_side.fileno(),), TALVERIN_COM1=f"fd:{bbs_side.fileno()}")
    run = door.finish()
    seconds = time.perf_counter() - started
    check_ended_well(run)
    # The BBS takes the caller back, then lets him go.
    bbs_side.close()
    reader.join(10)
    caller.close()
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS)
    parser.add_argument("--nodes", type=int, default=DEFAULT_NODES)
    arguments = parser.parse_args()
    use_built_programs(arguments.build)
    with Scope() as scope:
        tree = DemoTree(scope, "--remote", "--nodes", str(arguments.nodes))
        tcp, local = [], []
        timed_run(scope, tree, tcp_pair)  # warm-up
        for _ in range(arguments.runs):
            tcp.append(timed_run(scope, tree, tcp_pair))
            local.append(timed_run(scope, tree, socket.socketpair))
    tcp_ms = statistics.median(tcp) * 1000
    local_ms = statistics.median(local) * 1000
    print(f"door run on a handed-over TCP socket: {tcp_ms:.1f} ms (median of {arguments.runs})")
    print(f"door run on a local socket pair (reference): {local_ms:.1f} ms")
    print(f"ratio TCP / local: {tcp_ms / local_ms:.2f}")


if __name__ == "__main__":
    try:
        main()
    except HarnessError as error:
        raise SystemExit(f"handed_socket_end_bench: {error}")
