"""The door kit as a door writer gets it: installed with cmake --install into a DESTDIR
tree, its headers a closed public interface (each include found among them, none that the
kit's entry points do not reach, nothing of the host's back ends), and the news door built
(and the one-liners door) out of its own folder against that staged install alone, once through the CMake package
and once through pkg-config, with nothing of the source tree on its include path, then run
on a demo BBS.
"""

import json
import os
import shlex
import subprocess
import unittest
from pathlib import Path

from tests.e2e.door_kit import INCLUDE_ROOT, SOURCE, included_by, kit_headers
from tests.e2e.test_news import NEWS_PROGRAM, NewsTree, news_line
from tests.e2e.test_oneliners import ONELINERS_PROGRAM, OnelinersTree, wall_entry
from tests.harness.build import Scope, build_directory, require_programs, require_tools, temporary_directory

PREFIX = "/usr/local"
NEWS_SOURCE = SOURCE / "doors/news"
ONELINERS_SOURCE = SOURCE / "doors/oneliners"
STEP_TIMEOUT_SECONDS = 180


def cached(name):
    for line in (build_directory() / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(f"{name}:"):
            return line.split("=", 1)[1]
    return ""


def include_directories(compile_commands):
    """Every directory a compile command of the build puts on the include path."""
    directories = set()
    for entry in json.loads(compile_commands.read_text()):
        words = shlex.split(entry["command"])
        for index, word in enumerate(words):
            for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
                if word == flag:
                    directories.add(words[index + 1])
                elif word.startswith(flag) and flag == "-I":
                    directories.add(word[len(flag) :])
    return {Path(directory).resolve() for directory in directories}


class DoorKitInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_programs(NEWS_PROGRAM)
        require_tools("cmake", "ninja", "pkg-config")
        cls.scope = Scope()
        cls.stage_root = temporary_directory(cls.scope, "talverin-kit-")
        env = {**os.environ, "DESTDIR": str(cls.stage_root)}
        done = subprocess.run(["cmake", "--install", str(build_directory()), "--prefix", PREFIX], env=env,
                              capture_output=True, text=True, timeout=STEP_TIMEOUT_SECONDS)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.prefix = cls.stage_root / PREFIX.lstrip("/")

    @classmethod
    def tearDownClass(cls):
        cls.scope.close()

    def installed_headers(self):
        root = self.prefix / INCLUDE_ROOT
        return root, {str(path.relative_to(root)) for path in root.rglob("*.h")}

    def test_headers_are_a_closed_interface_without_the_host(self):
        root, installed = self.installed_headers()
        # The kit's own folders, the entry points of the serial library, the emulated PC
        # and the door host, and what those include: no more.
        self.assertEqual(sorted(installed), sorted(kit_headers()))
        for header in sorted(installed):
            with self.subTest(header):
                self.assertEqual((root / header).read_bytes(), (SOURCE / header).read_bytes())
                self.assertLessEqual(set(included_by((root / header).read_text())), installed)
        self.assertEqual({Path(header).parts[0] for header in installed},
                         {"base", "pc", "nodes", "console", "serial", "doorkit", "doorhost"})
        # Every installed header compiles with the staged include directory alone.
        probe = temporary_directory(self) / "all_headers.cpp"
        probe.write_text("".join(f'#include "{header}"\n' for header in sorted(installed)))
        compiled = subprocess.run([cached("CMAKE_CXX_COMPILER"), "-std=c++20", "-fsyntax-only", "-I", str(root),
                                   str(probe)], capture_output=True, text=True, timeout=STEP_TIMEOUT_SECONDS)
        self.assertEqual(compiled.returncode, 0, compiled.stderr)

    def test_a_door_sees_neither_the_host_nor_the_lister(self):
        """From the kit's include root, in the project's build as installed, a door's
        include of a host or lister header is not found; a kit header is."""
        probe = temporary_directory(self) / "probe.cpp"
        for root in (build_directory() / "kit_include", self.prefix / INCLUDE_ROOT):
            for header, found in (("host/system_clock.h", False), ("front/main_flow.h", False),
                                  ("serial/uart_detect.h", False), ("doorkit/colour_codes.h", True)):
                with self.subTest(root=str(root), header=header):
                    probe.write_text(f'#include "{header}"\n')
                    compiled = subprocess.run([cached("CMAKE_CXX_COMPILER"), "-std=c++20", "-fsyntax-only", "-I",
                                               str(root), str(probe)], capture_output=True, text=True,
                                              timeout=STEP_TIMEOUT_SECONDS)
                    self.assertEqual(compiled.returncode == 0, found, compiled.stderr)
                    if not found:
                        self.assertIn(header, compiled.stderr)

    def build_news_door(self, how, source=NEWS_SOURCE, program=NEWS_PROGRAM, **environment):
        """Configures and builds a door's folder (doors/news) alone against the staged kit;
        the program."""
        build = temporary_directory(self) / "build"
        configure = ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
                     "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", f"-DCMAKE_CXX_COMPILER={cached('CMAKE_CXX_COMPILER')}",
                     f"-DCMAKE_BUILD_TYPE={cached('CMAKE_BUILD_TYPE')}", *how]
        env = {**os.environ, **environment}
        for command in (configure, ["cmake", "--build", str(build)]):
            done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT_SECONDS)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        directories = include_directories(build / "compile_commands.json")
        self.assertIn((self.prefix / INCLUDE_ROOT).resolve(), directories)
        for directory in directories:
            self.assertFalse(directory.is_relative_to(SOURCE), f"{directory} is in the source tree")
            self.assertTrue(directory.is_relative_to(self.stage_root), f"{directory} is not the staged kit's")
        return build / program

    def assert_news_door_runs(self, door):
        tree = NewsTree(self)
        tree.write_news(3)
        tree.age_door_file()
        env = tree.door_environment()
        done = subprocess.run([str(door), "1"], cwd=tree.door_directory, env=env, capture_output=True, text=True,
                              timeout=STEP_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        screen = tree.dumped_screen()
        self.assertEqual([screen.row(3 + i).rstrip() for i in range(3)], [news_line(n) for n in (1, 2, 3)])
        self.assertTrue(tree.door_file_written())

    def test_news_door_builds_on_the_cmake_package(self):
        door = self.build_news_door([f"-DCMAKE_PREFIX_PATH={self.prefix}"])
        self.assert_news_door_runs(door)

    def test_news_door_builds_on_pkg_config(self):
        door = self.build_news_door(["-DNEWS_WITH_PKG_CONFIG=ON"],
                                    PKG_CONFIG_PATH=str(self.prefix / "lib/pkgconfig"))
        self.assert_news_door_runs(door)

    def test_oneliners_door_builds_on_the_cmake_package(self):
        door = self.build_news_door([f"-DCMAKE_PREFIX_PATH={self.prefix}"], source=ONELINERS_SOURCE,
                                    program=ONELINERS_PROGRAM)
        tree = OnelinersTree(self)
        tree.write_wall(2)
        done = subprocess.run([str(door), "1"], cwd=tree.door_directory, env=tree.door_environment(),
                              capture_output=True, text=True, timeout=STEP_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(tree.dumped_screen().row(5).rstrip(), wall_entry(1))
