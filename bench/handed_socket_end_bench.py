#!/usr/bin/env python3
"""The door's run on a TCP socket that the BBS hands over (fd:N, and stdio: the socket as
standard input and output), against the same run on a local socket pair.

At its end the door waits until a TCP caller has acknowledged the last byte, and a caller
who reads without sending delays his acknowledgements: were the last small segment held
back until the one before it is acknowledged, the run would last some forty milliseconds
longer than the same session on a local socket pair, which has nothing to acknowledge. A
caller in this process reads everything; the door's whole run, from start to exit, is timed
for each way in turn, and the medians and 90th percentiles are printed beside the local
pair's, with their ratios (target: a 90th percentile no more than twice the local one's). It
only reports.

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


def handed_as_descriptor(scope, tree, bbs_side):
    return BackgroundDoor(scope, tree, pass_fds=(bbs_side.fileno(),), TALVERIN_COM1=f"fd:{bbs_side.fileno()}")


def handed_as_stdio(scope, tree, bbs_side):
    return BackgroundDoor(scope, tree, stdin=bbs_side.fileno(), stdout=bbs_side.fileno(), TALVERIN_COM1="stdio")


def timed_run(scope, tree, make_pair, start_door):
    """Seconds from the door's start to its exit, its caller reading all along."""
    caller, bbs_side = make_pair()
    reader = threading.Thread(target=read_all, args=(caller,), daemon=True)
    reader.start()
    started = time.perf_counter()
    run = start_door(scope, tree, bbs_side).finish()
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
    ways = {
        "fd:N on TCP": (tcp_pair, handed_as_descriptor),
        "stdio on TCP": (tcp_pair, handed_as_stdio),
        "local pair": (socket.socketpair, handed_as_descriptor),
    }
    with Scope() as scope:
        tree = DemoTree(scope, "--remote", "--nodes", str(arguments.nodes))
        times = {name: [] for name in ways}
        timed_run(scope, tree, tcp_pair, handed_as_descriptor)  # warm-up
        # Alternated, so that a change in the machine's load falls on every way alike.
        for _ in range(arguments.runs):
            for name, (make_pair, start_door) in ways.items():
                times[name].append(timed_run(scope, tree, make_pair, start_door) * 1000)
    local_median = statistics.median(times["local pair"])
    local_p90 = ninetieth(times["local pair"])
    print(f"Door run on a socket the BBS hands over, {arguments.nodes} nodes, caller delaying his "
          f"acknowledgements, {arguments.runs} alternated runs each")
    print(f"{'way':>13}  {'median ms':>9}  {'p90 ms':>7}  {'median / local':>14}  {'p90 / local':>11}")
    for name, runs in times.items():
        median, p90 = statistics.median(runs), ninetieth(runs)
        verdict = "" if name == "local pair" else f"  target <= 2: {'met' if p90 <= 2 * local_p90 else 'not met'}"
        print(f"{name:>13}  {median:>9.1f}  {p90:>7.1f}  {median / local_median:>14.2f}  {p90 / local_p90:>11.2f}"
              + verdict)


def ninetieth(values):
    return statistics.quantiles(values, n=10)[-1]

if __name__ == "__main__":
    try:
        main()
    except HarnessError as error:
        raise SystemExit(f"handed_socket_end_bench: {error}")
