#!/usr/bin/env python3
"""Cases for include_floors.py: small trees written to a temporary folder. Run: python3 tools/include_floors_test.py"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_floors  # noqa: E402


def tree(files):
    root = tempfile.mkdtemp()
    for path, includes in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write("".join(f'#include "{i}"\n' for i in includes))
    return root


CASES = [
    # (what, files, faults expected)
    ("a floor uses the ones below", {
        "core/text.hpp": [], "core/text.cpp": ["core/text.hpp"],
        "model/board.hpp": ["core/text.hpp"], "model/board.cpp": ["model/board.hpp", "core/text.hpp"],
    }, []),
    ("an include from a lower floor upwards", {
        "core/ids.hpp": [], "core/ids.cpp": ["core/ids.hpp", "model/board.hpp"], "model/board.hpp": [],
    }, ["upward include: core/ids.cpp includes model/board.hpp"]),
    ("a folder the floors do not name", {"extra/a.hpp": ["core/b.hpp"], "core/b.hpp": []},
     ["extra/a.hpp: folder not in the floor list"]),
    ("two units that use each other through their sources", {
        "ui/menus.hpp": [], "ui/menus.cpp": ["ui/menus.hpp", "ui/view.hpp"],
        "ui/view.hpp": [], "ui/view.cpp": ["ui/view.hpp", "ui/menus.hpp"],
    }, ["include cycle: ui/menus -> ui/view"]),
    ("a loop of three, one link through a source named after its header's start", {
        "ui/screen.hpp": ["ui/canvas.hpp"], "ui/screen_pen.cpp": ["ui/palette.hpp", "ui/screen.hpp"],
        "ui/canvas.hpp": [], "ui/canvas.cpp": ["ui/canvas.hpp", "ui/palette.hpp"],
        "ui/palette.hpp": [], "ui/palette.cpp": ["ui/palette.hpp", "ui/screen.hpp"],
    }, ["include cycle: ui/canvas -> ui/palette -> ui/screen"]),
    ("a private header shared by the sources of one unit", {
        "ui/view.hpp": [], "ui/view.cpp": ["ui/view.hpp", "ui/view_parts.hpp"],
        "ui/view_body.cpp": ["ui/view.hpp", "ui/view_parts.hpp"], "ui/view_parts.hpp": ["ui/view.hpp"],
    }, []),
    ("a source without a header belongs to the first header of its folder", {
        "model/board.hpp": ["core/text.hpp"], "model/stored_form.cpp": ["core/text.hpp", "model/board.hpp"],
        "core/text.hpp": [], "core/text.cpp": ["core/text.hpp"],
    }, []),
]


class IncludeFloors(unittest.TestCase):
    def test_cases(self):
        for what, files, expected in CASES:
            with self.subTest(what):
                self.assertEqual(include_floors.check(tree(files)), expected)


if __name__ == "__main__":
    unittest.main()
