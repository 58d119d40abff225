"""The build whose programs run: BUILD/talverin, BUILD/make_demo_bbs, BUILD/vterm_caller.

The build directory is TALVERIN_BUILD when set (the runner and the benchmarks set it from
their --build), else build/ in the repository."""

import contextlib
import os
import shutil
import tempfile
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]


class HarnessError(AssertionError):
    pass


def build_directory():
    return Path(os.environ.get("TALVERIN_BUILD") or REPOSITORY / "build").resolve()


def use_build(path):
    """Runs the programs of this build from now on, in this process and its children."""
    os.environ["TALVERIN_BUILD"] = str(Path(path).resolve())


def program(name):
    return build_directory() / name


def sanitized_build():
    """Whether the build runs under the address and undefined-behaviour sanitizers, which
    make the door several times slower."""
    cache = build_directory() / "CMakeCache.txt"
    try:
        return "TALVERIN_SANITIZE:BOOL=ON" in cache.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return False


def require_programs(*names):
    for name in ("talverin", "make_demo_bbs", *names):
        if not os.access(program(name), os.X_OK):
            raise HarnessError(f"{program(name)} is not built")


def require_tools(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise HarnessError(f"not installed: {', '.join(missing)} (tools/install-deps.sh installs them)")


class Scope(contextlib.ExitStack):
    """An owner of cleanups outside a test (a benchmark's run): what was added with
    addCleanup is undone, last first, when the with block ends."""

    def addCleanup(self, function, *args, **kwargs):  # noqa: N802, the name unittest gives it
        self.callback(function, *args, **kwargs)


def temporary_directory(owner, prefix="talverin-"):
    """A new directory, removed with everything in it when owner cleans up."""
    path = Path(tempfile.mkdtemp(prefix=prefix))
    owner.addCleanup(shutil.rmtree, path, ignore_errors=True)
    return path
