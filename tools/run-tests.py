#!/usr/bin/env python3
"""Runs the build's ctest suite (unit and end-to-end tests) with its whole output kept in a
log file (ctest's progress, then every test's own output), and prints a summary a person
can read: the counts, the time, every failure in full with its output, and where the log
is. The exit status is ctest's: non-zero when any test failed or could not run, and when no
test ran at all.

Usage: tools/run-tests.py BUILD [CTEST_ARGUMENT ...]    (for example -L unit, -R Uart)

Needs ctest 3.21 or later (its JUnit report holds each test's status, time and output).
"""

import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

LOG_NAME = "test.log"
RESULTS_NAME = "test-results.xml"
# ctest cuts a test's output to 1 KiB when it passes; the log keeps it whole.
PASSED_OUTPUT_BYTES = 1 << 20
FAILED_OUTPUT_BYTES = 16 << 20
# ctest's result line for a test that did not pass: "Test  #3: name ....***Exception: SegFault  0.01 sec".
RESULT_LINE = re.compile(r"Test\s+#\d+: (\S+) \.*\s*\*\*\*(.+?)\s+[0-9.]+ sec")


def usable_cpus():
    """The CPUs this process may run on (a CPU affinity or a container's cpuset leaves fewer
    than the machine has)."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def run_ctest(build, arguments, log_path, results_path):
    command = ["ctest", "--test-dir", str(build), "-j", str(usable_cpus()), "--output-on-failure",
               "--test-output-size-passed", str(PASSED_OUTPUT_BYTES),
               "--test-output-size-failed", str(FAILED_OUTPUT_BYTES),
               "--output-junit", str(results_path.resolve()), *arguments]
    if results_path.exists():
        results_path.unlink()
    started = time.monotonic()
    with log_path.open("w", encoding="utf-8") as log:
        log.write("$ " + " ".join(command) + "\n")
        log.flush()
        status = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
    return status, time.monotonic() - started


def read_results(results_path):
    """The test cases of ctest's JUnit file as (name, status, seconds, output)."""
    cases = []
    for case in ElementTree.parse(results_path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        cases.append((case.get("name"), case.get("status"), float(case.get("time") or 0), output))
    return cases


def append_outputs(cases, log_path):
    with log_path.open("a", encoding="utf-8") as log:
        for name, status, taken, output in cases:
            log.write(f"\n==== {name} ({status}, {taken:.2f} s) ====\n{output.rstrip()}\n")


def failure_reasons(log_text):
    """What ctest said of each test that did not pass: Failed, Timeout, Exception: SegFault."""
    return dict(RESULT_LINE.findall(log_text))


def print_summary(cases, seconds, log_path, reasons):
    # A test that skipped itself, or one disabled, is skipped; one ctest could not start (its
    # program missing, say) is "notrun" as well, and failed.
    def skipped_itself(case):
        name, status = case[0], case[1]
        return status == "disabled" or (status == "notrun" and reasons.get(name) == "Skipped")

    skipped = [case for case in cases if skipped_itself(case)]
    failed = [case for case in cases if case[1] != "run" and not skipped_itself(case)]
    for name, status, taken, output in failed:
        print(f"==== FAILED: {name} ({reasons.get(name, status)}, {taken:.1f} s) ====")
        print(output.rstrip())
        print()
    passed = len(cases) - len(failed) - len(skipped)
    print(f"{len(cases)} tests: {passed} passed, {len(failed)} failed, {len(skipped)} skipped, "
          f"in {seconds:.1f} s")
    if skipped:
        print("Skipped: " + ", ".join(name for name, _, _, _ in skipped))
    if failed:
        print("Failed: " + ", ".join(name for name, _, _, _ in failed))
    print(f"Full log: {log_path}")
    return failed


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = Path(sys.argv[1])
    log_path, results_path = build / LOG_NAME, build / RESULTS_NAME
    status, seconds = run_ctest(build, sys.argv[2:], log_path, results_path)
    if not results_path.exists():
        # ctest did not get as far as running tests: its own complaint is all there is.
        print(log_path.read_text(encoding="utf-8", errors="replace").rstrip())
        print(f"ctest ended with status {status} and ran no test. Full log: {log_path}")
        return status or 1
    cases = read_results(results_path)
    reasons = failure_reasons(log_path.read_text(encoding="utf-8", errors="replace"))
    append_outputs(cases, log_path)
    failed = print_summary(cases, seconds, log_path, reasons)
    if not cases:
        print("No test ran.")
        return 1
    if status != 0 and not failed:
        print(f"ctest ended with status {status}: see the log.")
    return 1 if status != 0 or failed else 0


if __name__ == "__main__":
    sys.exit(main())
