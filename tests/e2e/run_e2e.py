#!/usr/bin/env python3
"""End-to-end tests: the built door, run as a sysop would run it, on demo BBS trees.

Runs the test files tests/e2e/test_*.py (plain unittest files, which
`python3 -m unittest discover` in the repository finds as well) against the programs of
BUILD, and ends with a line of the counts; the exit status is 1 when a test failed.

Usage: python3 tests/e2e/run_e2e.py --build BUILD [-k NAME ...]
"""

import argparse
import sys
import unittest
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("-k", dest="patterns", action="append",
                        help="only the tests whose name holds this text (may be repeated)")
    arguments = parser.parse_args()
    sys.path.insert(0, str(REPOSITORY))
    from tests.harness.build import use_build
    use_build(arguments.build)
    loader = unittest.TestLoader()
    if arguments.patterns:
        loader.testNamePatterns = [f"*{pattern}*" for pattern in arguments.patterns]
    suite = loader.discover(str(REPOSITORY / "tests" / "e2e"), top_level_dir=str(REPOSITORY))
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    failed = {getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors}
    failed |= {test.id() for test in result.unexpectedSuccesses}
    passed = result.testsRun - len(failed) - len(result.skipped)
    print(f"{max(passed, 0)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
