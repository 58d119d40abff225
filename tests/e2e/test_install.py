"""The door as a sysop gets it: installed with cmake --install into a DESTDIR tree, and as
the Debian packages (their file lists, their control fields, and the door run from the
unpacked runtime package), each run on a demo BBS written by the installed demo tool; the manual pages,
formatted without a warning; --help and --version; a build of the door alone, which looks
for nothing beyond what the door links, and the package groups of tools/install-deps.sh.
"""

import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

from tests.e2e.door_kit import kit_files
from tests.e2e.door_test_case import DoorTestCase
from tests.e2e.listing import SQUARE
from tests.harness.build import build_directory, require_programs, require_tools
from tests.harness.tree import DemoTree, Screen


SOURCE = Path(__file__).resolve().parents[2]
RUN_TIMEOUT_SECONDS = 60
PACKAGE_TIMEOUT_SECONDS = 180
MAN_PAGES = ("talverin.1", "talverin-demo-bbs.1", "talverin-socket-door.1", "talverin-news.1", "talverin-who.1",
             "talverin-attach.1", "talverin-oneliners.1")
# Installed as programs, not as examples.
PROGRAM_EXAMPLES = {Path("talverin-socket-door")}
SETTING = re.compile(r"\bTALVERIN_[A-Z_]*[A-Z]")
DRIVE_SETTING = re.compile(r"^TALVERIN_DRIVE_[A-Z]$")


def project_version():
    match = re.search(r"project\(talverin VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())
    return match.group(1)


def source_files(folder):
    """The files of a source folder, relative to it: what git keeps (no caches), or every
    file when the sources are not a git checkout."""
    listed = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z", "--cached", "--others", "--exclude-standard",
                             "--", folder], capture_output=True)
    if listed.returncode != 0:
        return files_under(SOURCE / folder)
    return {Path(path).relative_to(folder) for path in listed.stdout.decode().split("\0") if path}


def expected_install():
    """Every file the install lays out for a sysop (the runtime package), relative to its
    prefix; the kit for door writers (kit_files) comes beside it."""
    doc = Path("share/doc/talverin")
    files = {Path("bin/talverin"), Path("bin/talverin-news"), Path("bin/talverin-who"), Path("bin/talverin-attach"),
             Path("bin/talverin-oneliners"), Path("bin/talverin-demo-bbs"),
             Path("bin/talverin-socket-door"), doc / "README.md", doc / "copyright", doc / "changelog.gz"}
    files |= {Path("share/man/man1") / f"{page}.gz" for page in MAN_PAGES}
    files |= {doc / "docs" / path for path in source_files("docs") if path.suffix in (".md", ".json")}
    files |= {doc / "examples" / path for path in source_files("examples") - PROGRAM_EXAMPLES}
    return files


def files_under(root):
    return {path.relative_to(root) for path in root.rglob("*") if not path.is_dir()}


def settings_named(text):
    """The TALVERIN_ settings a text names; a numbered or lettered one (TALVERIN_COM1,
    TALVERIN_DRIVE_C) stands for its family."""
    return {DRIVE_SETTING.sub("TALVERIN_DRIVE", name) for name in SETTING.findall(text)}


def temporary_directory(test):
    path = Path(tempfile.mkdtemp(prefix="talverin-install-"))
    test.addCleanup(shutil.rmtree, path, ignore_errors=True)
    return path


def documented_settings():
    """Every TALVERIN_ setting that the host side reads, as its source code names it."""
    names = set()
    for source in [*(SOURCE / "host").glob("*.cpp"), *(SOURCE / "app").glob("*.cpp"),
                   *(SOURCE / "doorhost").glob("*.cpp")]:
        for quoted in re.findall(r'"(TALVERIN_[A-Z_]*)', source.read_text()):
            # A prefix such as "TALVERIN_COM" or "TALVERIN_DRIVE_" stands for a numbered or
            # lettered family.
            names.add(quoted.rstrip("_"))
    return names


class InstalledDoorTestCase(DoorTestCase):
    def run_installed_door(self, bin_directory, tree_root):
        """Writes a demo BBS with the installed demo tool and runs the installed door on it
        headless; gives the run, the screen and the door's command line the tool printed."""
        tool = str(bin_directory / "talverin-demo-bbs")
        wrong = subprocess.run([tool, "--no-such-option"], capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(wrong.returncode, 2)
        self.assertTrue(wrong.stderr.startswith("usage: talverin-demo-bbs DIR"), wrong.stderr)
        made = subprocess.run([tool, str(tree_root)], capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(made.returncode, 0, made.stderr)
        system = re.search(r"^SYSTEM=(.*)$", made.stdout, re.MULTILINE).group(1)
        dump = tree_root / "screen.txt"
        env = {name: value for name, value in os.environ.items() if name == "PATH" or name.endswith("SAN_OPTIONS")}
        env.update(SYSTEM=system, TALVERIN_CONSOLE="none", TALVERIN_SCREEN_DUMP=str(dump))
        done = subprocess.run([str(bin_directory / "talverin"), "1"], cwd=tree_root / "DOOR", env=env,
                              capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(dump.exists(), done.stderr)
        return Screen(dump.read_text(encoding="utf-8")), made.stdout.splitlines()[-1]

    def assert_installed_tree(self, prefix, with_kit=True):
        """The files of the install (with the kit, or the runtime package's alone), the
        examples' modes as in the sources, the door and the tool working from there, and
        --help naming the installed README and manual."""
        expected = expected_install() | (kit_files() if with_kit else set())
        self.assertEqual(sorted(map(str, files_under(prefix))), sorted(map(str, expected)))
        for path in source_files("examples") - PROGRAM_EXAMPLES:
            installed = prefix / "share/doc/talverin/examples" / path
            self.assertEqual(stat.S_IMODE(installed.stat().st_mode) & 0o111,
                             stat.S_IMODE((SOURCE / "examples" / path).stat().st_mode) & 0o111, str(path))
        screen, command = self.run_installed_door(prefix / "bin", temporary_directory(self))
        self.assert_listing(screen, 3)
        # The tool names the door beside itself, so that the printed command runs this install.
        self.assertIn(f"'{prefix / 'bin/talverin'}' 1", command)
        helped = subprocess.run([str(prefix / "bin/talverin"), "--help"], capture_output=True, text=True,
                                timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertIn(f"README: {prefix / 'share/doc/talverin/README.md'}\n", helped.stdout)
        self.assertIn(f"({prefix / 'share/man/man1/talverin.1.gz'})", helped.stdout)
        for page in MAN_PAGES:
            shown = subprocess.run(["man", "-l", str(prefix / "share/man/man1" / f"{page}.gz")],
                                   env={**os.environ, "MANWIDTH": "80"}, capture_output=True, text=True,
                                   timeout=RUN_TIMEOUT_SECONDS)
            self.assertEqual((shown.returncode, shown.stderr), (0, ""), page)
        self.assert_socket_wrapper_runs_the_door_beside_it(prefix / "bin", temporary_directory(self))

    def assert_socket_wrapper_runs_the_door_beside_it(self, bin_directory, tree_root):
        """The wrapper on no PATH of the install's: it takes the door beside it."""
        made = subprocess.run([str(bin_directory / "talverin-demo-bbs"), str(tree_root)], capture_output=True,
                              text=True, timeout=RUN_TIMEOUT_SECONDS, check=True)
        system = re.search(r"^SYSTEM=(.*)$", made.stdout, re.MULTILINE).group(1)
        env = {"PATH": "/usr/bin:/bin", "SYSTEM": system, "TALVERIN_DOOR_DIR": str(tree_root / "DOOR"),
               "TALVERIN_CONSOLE": "none", "TALVERIN_SCREEN_DUMP": str(tree_root / "screen.txt")}
        # A local session: the door opens no port, so the socket is never read; it must be
        # one all the same, as a door refuses an fd:N that is not a caller's line.
        caller, handed = socket.socketpair()
        with caller, handed:
            done = subprocess.run([str(bin_directory / "talverin-socket-door"), "0", "1"], env=env, stdin=handed,
                                  capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_listing(Screen((tree_root / "screen.txt").read_text(encoding="utf-8")), 3)


class InstallTreeTest(InstalledDoorTestCase):
    def test_destdir_install_runs_the_door_on_a_demo_bbs(self):
        destdir = temporary_directory(self)
        for prefix in ("/usr/local", "/opt/talverin"):
            with self.subTest(prefix):
                env = {**os.environ, "DESTDIR": str(destdir)}
                done = subprocess.run(["cmake", "--install", str(build_directory()), "--prefix", prefix], env=env,
                                      capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_installed_tree(destdir / prefix.lstrip("/"))

    def test_manual_pages_format_without_a_warning(self):
        require_tools("groff", "man")
        env = {**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "80"}
        for page in MAN_PAGES:
            with self.subTest(page):
                source = SOURCE / "docs/man" / page
                groff = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(source)], env=env,
                                       capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
                self.assertEqual((groff.returncode, groff.stderr), (0, ""))
                shown = subprocess.run(["man", "-l", str(source)], env=env, capture_output=True, text=True,
                                       timeout=RUN_TIMEOUT_SECONDS)
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                self.assertRegex(shown.stdout.splitlines()[3], rf"^ +{Path(page).stem} +- ")

    def test_manual_names_every_exit_code_of_the_readme_and_every_example(self):
        manual = (SOURCE / "docs/man/talverin.1").read_text().replace("\\-", "-")
        exit_status = manual.split(".SH EXIT STATUS")[1].split("\n.SH ")[0]
        files = manual.split(".SH FILES")[1].split("\n.SH ")[0]
        readme = (SOURCE / "README.md").read_text()
        codes = readme.split("### Exit codes")[1].split("\n#")[0]
        numbers = set(re.findall(r"\b(\d{1,3})\b", codes))
        for first, last in re.findall(r"\b(\d+) to (\d+)\b", codes):
            numbers |= {str(number) for number in range(int(first), int(last) + 1)}
        in_manual = set(re.findall(r"\b(\d{1,3})\b", exit_status))
        for first, last in re.findall(r"\b(\d+) to (\d+)\b", exit_status):
            in_manual |= {str(number) for number in range(int(first), int(last) + 1)}
        self.assertEqual(numbers - in_manual, set())
        for path in source_files("examples") - PROGRAM_EXAMPLES - {Path("README.md")}:
            self.assertIn(str(path), files)

    def test_manual_and_help_name_every_setting(self):
        helped = subprocess.run([str(build_directory() / "talverin"), "--help"], capture_output=True, text=True,
                                timeout=RUN_TIMEOUT_SECONDS)
        manual = (SOURCE / "docs/man/talverin.1").read_text().replace("\\-", "-")
        in_help, in_manual = settings_named(helped.stdout), settings_named(manual)
        self.assertEqual(in_help, in_manual)
        self.assertLessEqual(documented_settings(), in_manual)


def lintian_findings(package):
    """lintian's tags for the package, as (severity letter, tag, detail) triples."""
    done = subprocess.run(["lintian", "--no-tag-display-limit", str(package)], capture_output=True, text=True,
                          timeout=PACKAGE_TIMEOUT_SECONDS)
    findings = re.findall(r"^([EWIPXO]): talverin: (\S+) ?(.*)$", done.stdout, re.MULTILINE)
    return done, findings


class PackageTest(InstalledDoorTestCase):
    def build_package(self, into):
        require_tools("cpack", "dpkg-deb", "dpkg-shlibdeps")
        done = subprocess.run(["cpack", "-G", "DEB", "-B", str(into)], cwd=build_directory(), capture_output=True,
                              text=True, timeout=PACKAGE_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                      check=True).stdout.strip()
        packages = [into / f"{name}_{project_version()}_{architecture}.deb" for name in ("talverin", "talverin-dev")]
        for package in packages:
            self.assertTrue(package.is_file(), sorted(path.name for path in into.iterdir()))
        return packages

    def package_files(self, package):
        listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True, check=True)
        return {line.split()[-1] for line in listing.stdout.splitlines() if not line.startswith("d")}

    def package_fields(self, package):
        return dict(re.findall(r"^ ?([A-Za-z-]+): (.*)$",
                               subprocess.run(["dpkg-deb", "-I", str(package)], capture_output=True, text=True,
                                              check=True).stdout, re.MULTILINE))

    def test_package_holds_the_install_and_runs_unpacked(self):
        package, development = self.build_package(temporary_directory(self))
        self.assertEqual(sorted(self.package_files(package)), sorted(f"./usr/{path}" for path in expected_install()))
        fields = self.package_fields(package)
        self.assertEqual((fields["Package"], fields["Version"]), ("talverin", project_version()))
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        for library in ("libncursesw", "libtelnet"):
            self.assertRegex(fields["Depends"], rf"(^|, ){library}[0-9]*( |,|$)")
        # The descriptions of the terminals Debian's base set lacks, so that the sysop's
        # screen is drawn as its own terminal rather than a stand-in.
        self.assertEqual(fields["Recommends"], "ncurses-term")
        # The kit for door writers is the development package's, and only that.
        self.assertEqual(sorted(self.package_files(development)), sorted(f"./usr/{path}" for path in kit_files()))
        kit_fields = self.package_fields(development)
        self.assertEqual((kit_fields["Package"], kit_fields["Version"]), ("talverin-dev", project_version()))
        for library in ("libncurses-dev", "libtelnet-dev"):
            self.assertRegex(kit_fields["Depends"], rf"(^|, ){library}( |,|$)")
        unpacked = temporary_directory(self)
        subprocess.run(["dpkg-deb", "-x", str(package), str(unpacked)], check=True)
        for program in ("talverin", "talverin-news", "talverin-attach", "talverin-oneliners", "talverin-demo-bbs"):
            described = subprocess.run(["file", "-b", str(unpacked / "usr/bin" / program)], capture_output=True,
                                       text=True, check=True).stdout
            self.assertIn(", stripped", described, program)
        self.assert_installed_tree(unpacked / "usr", with_kit=False)
        if shutil.which("apt-get"):
            # What the package recommends (ncurses-term) is no part of what it needs.
            simulated = subprocess.run(["apt-get", "install", "--simulate", "--no-download", "--no-install-recommends",
                                        f"./{package.name}"],
                                       cwd=package.parent, capture_output=True, text=True,
                                       timeout=PACKAGE_TIMEOUT_SECONDS)
            self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
            self.assertIn("Inst talverin", simulated.stdout)

    def test_lintian_finds_no_error_and_no_warning(self):
        """What lintian still says at its info level, and why, is in README's Install."""
        require_tools("lintian")
        for package in self.build_package(temporary_directory(self)):
            with self.subTest(package.name):
                done, findings = lintian_findings(package)
                self.assertEqual([finding for finding in findings if finding[0] in "EW"], [], done.stdout + done.stderr)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


# Packages and CMake look-ups that belong to the tests, benchmarks or format check only.
TEST_ONLY_PACKAGES = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "libvterm-dev", "tmux", "socat", "telnet", "systemd",
                      "clang-format", "man-db", "groff-base"}
DOOR_PACKAGES = {"cmake", "ninja-build", "g++", "pkg-config", "libncurses-dev", "libtelnet-dev"}


class BuildPartsTest(unittest.TestCase):
    def test_door_alone_configures_without_the_test_tools(self):
        build = temporary_directory(self) / "build"
        done = subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja", "-DBUILD_TESTING=OFF"],
                              capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        targets = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True,
                                 text=True, check=True, timeout=RUN_TIMEOUT_SECONDS).stdout
        executables = {line.split(":")[0] for line in targets.splitlines() if ": CXX_EXECUTABLE_LINKER" in line}
        self.assertEqual(executables, {"talverin", "talverin-news", "talverin-who", "talverin-attach", "talverin-oneliners",
                                       "make_demo_bbs"})
        cache = {line.split(":")[0] for line in (build / "CMakeCache.txt").read_text().splitlines()}
        self.assertEqual(cache & {"GTest_DIR", "benchmark_DIR", "VTERM_FOUND", "Python3_EXECUTABLE"}, set())

    def test_deps_script_installs_each_group_and_no_more(self):
        # As a user on a machine with nothing installed: the script prints the line to run.
        fake_bin = temporary_directory(self)
        for name, body in (("dpkg-query", "exit 1"), ("id", "echo 1000")):
            (fake_bin / name).write_text(f"#!/bin/sh\n{body}\n")
            (fake_bin / name).chmod(0o755)
        env = {**os.environ, "PATH": f"{fake_bin}:{os.environ['PATH']}"}
        cases = [
            # groups, packages it must name, packages it must not name
            (["door"], DOOR_PACKAGES, TEST_ONLY_PACKAGES | {"clang", "dpkg-dev"}),
            (["package"], DOOR_PACKAGES | {"dpkg-dev", "file", "lintian"}, TEST_ONLY_PACKAGES),
            (["test"], DOOR_PACKAGES | TEST_ONLY_PACKAGES - {"clang-format"} | {"dpkg-dev", "file", "lintian"},
             {"clang-format", "clang"}),
            (["format"], {"clang-format"}, DOOR_PACKAGES),
            ([], DOOR_PACKAGES | TEST_ONLY_PACKAGES | {"clang"}, set()),
        ]
        for groups, named, not_named in cases:
            with self.subTest(" ".join(groups) or "every group"):
                done = subprocess.run([str(SOURCE / "tools/install-deps.sh"), *groups], env=env, capture_output=True,
                                      text=True, timeout=RUN_TIMEOUT_SECONDS)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                line = re.search(r"sudo apt-get install -y (.*)$", done.stdout, re.MULTILINE).group(1).split()
                self.assertEqual(len(line), len(set(line)), line)
                self.assertLessEqual(named, set(line))
                self.assertFalse(not_named & set(line), line)
        unknown = subprocess.run([str(SOURCE / "tools/install-deps.sh"), "everything"], env=env, capture_output=True,
                                 text=True, timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(unknown.returncode, 2, unknown.stdout)


class HelpAndVersionTest(DoorTestCase):
    def door(self, *args, stdout=subprocess.PIPE):
        return subprocess.run([str(build_directory() / "talverin"), *args], stdout=stdout, stderr=subprocess.PIPE,
                              text=True, env={"PATH": os.environ.get("PATH", "")}, timeout=RUN_TIMEOUT_SECONDS)

    def test_help_and_version_on_standard_output(self):
        version = self.door("--version")
        self.assertEqual((version.returncode, version.stdout, version.stderr), (0, f"talverin {project_version()}\n", ""))
        helped = self.door("--help")
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertTrue(helped.stdout.startswith("Usage: talverin NODE\n"), helped.stdout)
        # A build that was never installed names the pages of its source tree, which are there.
        self.assertIn(f"\nManual: man -l {SOURCE / 'docs/man/talverin.1'}\nREADME: {SOURCE / 'README.md'}\n",
                      helped.stdout)
        # Short: it fits an 80-column terminal (the paths at the end may run longer).
        usage = helped.stdout.split("\nManual: ")[0]
        self.assertEqual([line for line in usage.splitlines() if len(line) >= 80], [])

    def test_standard_output_that_cannot_be_written_fails_them(self):
        for argument in ("--help", "--version"):
            with self.subTest(argument), open("/dev/full", "w") as full:
                done = self.door(argument, stdout=full)
                self.assertEqual(done.returncode, 125, done.stderr)

    def test_any_other_argument_is_the_doors_node_number(self):
        tree = DemoTree(self)
        for args in (["-h"], ["--help", "1"], ["--Version"], ["help"]):
            with self.subTest(" ".join(args)):
                run = tree.run(args)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.log_lines()[-1:], [f"{SQUARE} Invalid Node Number!"])


def setUpModule():
    require_programs()
