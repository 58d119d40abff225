"""The test suite as ctest and `make test` present it: every unit test under the name
GoogleTest gives it (the same on every run), the end-to-end suite registered beside them,
and tools/run-tests.py's summary and exit status on a small project of passing, failing and
silent tests.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from tests.harness.build import build_directory


SOURCE = Path(__file__).resolve().parents[2]
RUN_TESTS = SOURCE / "tools" / "run-tests.py"
TIMEOUT_SECONDS = 120
CTEST_NAME = re.compile(r"^\s*Test\s+#\d+: (.+)$", re.MULTILINE)

# A project whose ctest suite holds a passing test with a long output, a failing test, a test
# that crashes, one that hangs past its time-out, one whose program is missing and one that
# skips itself; the failures' output must appear in full, the passing output not at all, and
# a skip is no failure.
SMALL_PROJECT = """
cmake_minimum_required(VERSION 3.20)
project(summary_check NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "i=0; while [ $i -lt 200 ]; do echo passing-line-$i; i=$((i+1)); done")
add_test(NAME fails COMMAND sh -c "echo first-failing-line; echo last-failing-line; exit 3")
add_test(NAME crashes COMMAND sh -c "echo before-the-crash; kill -SEGV $$")
add_test(NAME hangs COMMAND sh -c "echo before-the-hang; exec sleep 30")
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
add_test(NAME missing COMMAND /nonexistent/talverin-test-program)
add_test(NAME skips COMMAND sh -c "echo skipping-line; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
"""


def ctest_names(build, *arguments):
    listed = subprocess.run(["ctest", "--test-dir", str(build), "-N", *arguments], capture_output=True, text=True,
                            timeout=TIMEOUT_SECONDS, check=True).stdout
    return CTEST_NAME.findall(listed)


def gtest_names(program):
    """Suite.Test names as the test program lists them, without the parameter comments."""
    listed = subprocess.run([str(program), "--gtest_list_tests"], capture_output=True, text=True,
                            timeout=TIMEOUT_SECONDS, check=True).stdout
    names, suite = [], None
    for line in listed.splitlines():
        entry = line.split("#")[0].rstrip()
        if not line.startswith(" "):
            suite = entry
        else:
            names.append(suite + entry.strip())
    return names


class CtestNamesTest(unittest.TestCase):
    def test_unit_tests_carry_their_own_names_and_e2e_is_registered(self):
        program = build_directory() / "talverin_tests"
        if not program.is_file():
            self.fail(f"{program} is not built")
        unit = ctest_names(build_directory(), "-L", "unit")
        self.assertEqual(sorted(unit), sorted(gtest_names(program)))
        self.assertEqual(ctest_names(build_directory(), "-L", "e2e"), ["e2e"])
        self.assertEqual(sorted(ctest_names(build_directory())), sorted(unit + ["e2e"]))


class SummaryTest(unittest.TestCase):
    def configure_small_project(self, source):
        root = Path(tempfile.mkdtemp(prefix="talverin-summary-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        (root / "source").mkdir()
        (root / "source" / "CMakeLists.txt").write_text(source)
        subprocess.run(["cmake", "-S", str(root / "source"), "-B", str(root / "build")], capture_output=True,
                       timeout=TIMEOUT_SECONDS, check=True)
        return root / "build"

    def run_tests(self, build, *arguments, cpus=None):
        return subprocess.run([str(RUN_TESTS), str(build), *arguments], capture_output=True, text=True,
                              timeout=TIMEOUT_SECONDS,
                              preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)

    def test_ctest_runs_as_many_tests_at_once_as_the_process_has_cpus(self):
        """Not the machine's count: under an affinity of fewer CPUs (a CI runner's, taskset's)
        that many tests at once would only crowd each other."""
        usable = sorted(os.sched_getaffinity(0))
        cpus = set(usable[:2])
        build = self.configure_small_project(SMALL_PROJECT)
        self.run_tests(build, "-R", "passes", cpus=cpus)
        first_line = (build / "test.log").read_text().splitlines()[0]
        self.assertIn(f" -j {len(cpus)} ", first_line)

    def test_failures_in_full_and_a_failing_status(self):
        build = self.configure_small_project(SMALL_PROJECT)
        cases = [
            # name, ctest arguments, exit status, lines the summary holds, texts it leaves out
            ("every one", [], 1,
             ["6 tests: 1 passed, 4 failed, 1 skipped", "FAILED: fails (Failed", "first-failing-line",
              "last-failing-line", "FAILED: crashes (Exception: SegFault", "before-the-crash",
              "FAILED: hangs (Timeout", "before-the-hang", "FAILED: missing (Not Run",
              "Failed: fails, crashes, hangs, missing", "Skipped: skips"], ["passing-line-", "skipping-line"]),
            ("the passing and the skipping one", ["-R", "passes|skips"], 0,
             ["2 tests: 1 passed, 0 failed, 1 skipped", "Skipped: skips"], ["passing-line-", "FAILED"]),
            ("no test at all", ["-R", "nothing-matches"], 1, ["No test ran."], []),
        ]
        for name, arguments, status, shown, left_out in cases:
            with self.subTest(name):
                done = self.run_tests(build, *arguments)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                for text in shown:
                    self.assertIn(text, done.stdout)
                for text in left_out:
                    self.assertNotIn(text, done.stdout)
                self.assertIn(f"Full log: {build / 'test.log'}", done.stdout)
                self.assertLess(len(done.stdout.splitlines()), 40, done.stdout)
        # The log keeps everything, also what the summary leaves out.
        self.run_tests(build)
        log = (build / "test.log").read_text()
        self.assertIn("passing-line-199", log)
        self.assertIn("last-failing-line", log)

    def test_a_build_without_tests_fails(self):
        build = self.configure_small_project("cmake_minimum_required(VERSION 3.20)\nproject(empty NONE)\n")
        done = self.run_tests(build)
        self.assertNotEqual(done.returncode, 0, done.stdout)
