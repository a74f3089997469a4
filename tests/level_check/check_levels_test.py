#!/usr/bin/env python3
"""Runs scripts/check-levels over copies of a small source tree with one include planted."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-levels")
FIXTURE = os.path.join(HERE, "fixture")


class CheckLevels(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.root = os.path.join(self.folder, "tree")
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, path, lines):
        full = os.path.join(self.root, "app", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write("\n".join(lines) + "\n")

    def plant(self, path, line, include):
        """Inserts `#include "<include>"` (or `#include <...>` when include is written in angle
        brackets) so that it becomes line `line` of app/<path>."""
        full = os.path.join(self.root, "app", path)
        with open(full, encoding="utf-8") as handle:
            lines = handle.read().split("\n")
        lines.insert(line - 1, f"#include {include}" if include.startswith("<") else f'#include "{include}"')
        with open(full, "w", encoding="utf-8") as handle:
            handle.write("\n".join(lines))

    def run_check(self):
        result = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True, text=True, timeout=60)
        return result.returncode, result.stdout

    def test_the_fixture_passes(self):
        # Sub-feature folders, relative includes, transitive public links, a library named by its
        # prefix and a listed library without a folder are all in order.
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_planted_include_fails_naming_its_file_and_line(self):
        cases = [
            # (file, line, include, expected report)
            ("base/base.cpp", 2, "top/top.h",
             "app/base/base.cpp:2: includes top/top.h: top (level 2) stands above base (level 0)"),
            ("base/base.cpp", 2, "<top/top.h>",
             "app/base/base.cpp:2: includes top/top.h: top (level 2) stands above base (level 0)"),
            ("base/extra/extra.h", 3, "middle/middle.h",
             "app/base/extra/extra.h:3: includes middle/middle.h: middle (level 1) stands above base (level 0)"),
            ("middle/middle.h", 4, "../top/top.h",
             "app/middle/middle.h:4: includes ../top/top.h: top (level 2) stands above middle (level 1)"),
            ("side/side.cpp", 2, "middle/middle.h",
             "app/side/side.cpp:2: includes middle/middle.h: side does not link middle"),
            # middle links side privately: its users do not get it.
            ("top/top.cpp", 3, "side/side.h",
             "app/top/top.cpp:3: includes side/side.h: top does not link side"),
        ]
        for path, line, include, expected in cases:
            with self.subTest(path=path, include=include):
                self.tearDown()
                self.setUp()
                self.plant(path, line, include)
                status, output = self.run_check()
                self.assertEqual(status, 1)
                self.assertEqual(output.splitlines(), [expected])

    def test_a_library_must_have_a_level(self):
        self.write("stray/CMakeLists.txt", ["app_add_subsystem(stray DEPENDS base SOURCES stray.cpp)"])
        self.write("stray/stray.cpp", ['#include "base/base.h"'])
        status, output = self.run_check()
        self.assertEqual(status, 1)
        self.assertEqual(output.splitlines(),
                         ["app/stray/stray.cpp:1: includes base/base.h: stray has no level in app/CMakeLists.txt"])

    def test_a_new_folder_of_a_listed_library_drops_in(self):
        self.write("later/CMakeLists.txt", ["app_add_subsystem(later DEPENDS middle SOURCES later.cpp)"])
        self.write("later/later.cpp", ['#include "middle/middle.h"', '#include "base/base.h"'])
        self.assertEqual(self.run_check(), (0, ""))
        self.plant("later/later.cpp", 3, "top/top.h")
        self.assertEqual(self.run_check()[0], 1)


if __name__ == "__main__":
    unittest.main()
