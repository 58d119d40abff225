"""A wait with a bound: every wait of the tests and the benchmarks goes through it."""

import time

from .build import HarnessError

POLL_INTERVAL_SECONDS = 0.01


def wait_until(condition, timeout, what):
    """Polls condition until it gives a true value, which is returned; after timeout
    seconds raises HarnessError naming what was waited for."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out waiting for {what}")
        time.sleep(POLL_INTERVAL_SECONDS)
