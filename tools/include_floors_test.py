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
        "ui/chrome/menus.hpp": [], "ui/chrome/menus.cpp": ["ui/chrome/menus.hpp", "ui/chrome/view.hpp"],
        "ui/chrome/view.hpp": [], "ui/chrome/view.cpp": ["ui/chrome/view.hpp", "ui/chrome/menus.hpp"],
    }, ["include cycle: ui/chrome/menus -> ui/chrome/view"]),
    ("a loop of three, one link through a source named after its header's start", {
        "ui/screen/screen.hpp": ["ui/screen/canvas.hpp"],
        "ui/screen/screen_pen.cpp": ["ui/screen/palette.hpp", "ui/screen/screen.hpp"],
        "ui/screen/canvas.hpp": [], "ui/screen/canvas.cpp": ["ui/screen/canvas.hpp", "ui/screen/palette.hpp"],
        "ui/screen/palette.hpp": [], "ui/screen/palette.cpp": ["ui/screen/palette.hpp", "ui/screen/screen.hpp"],
    }, ["include cycle: ui/screen/canvas -> ui/screen/palette -> ui/screen/screen"]),
    ("a private header shared by the sources of one unit", {
        "ui/cards/view.hpp": [], "ui/cards/view.cpp": ["ui/cards/view.hpp", "ui/cards/view_parts.hpp"],
        "ui/cards/view_body.cpp": ["ui/cards/view.hpp", "ui/cards/view_parts.hpp"],
        "ui/cards/view_parts.hpp": ["ui/cards/view.hpp"],
    }, []),
    ("the screen's folders: each uses the ones below it", {
        "ui/chrome/theme.hpp": [], "ui/cards/card.hpp": ["ui/chrome/theme.hpp"],
        "ui/dialogs/explorer.hpp": ["ui/cards/card.hpp"], "ui/canvas/canvas.hpp": ["ui/cards/card.hpp"],
        "ui/screen/screen.hpp": ["ui/canvas/canvas.hpp", "ui/dialogs/explorer.hpp"],
        "app/main.cpp": ["ui/screen/screen.hpp"],
    }, []),
    ("a card that uses a dialog, and a dialog that uses the screen", {
        "ui/cards/card.cpp": ["ui/dialogs/picker.hpp"], "ui/dialogs/picker.hpp": [],
        "ui/dialogs/explorer.cpp": ["ui/screen/screen.hpp"], "ui/screen/screen.hpp": [],
    }, ["upward include: ui/cards/card.cpp includes ui/dialogs/picker.hpp",
        "upward include: ui/dialogs/explorer.cpp includes ui/screen/screen.hpp"]),
    ("a file of the screen outside its folders, and a folder they do not name", {
        "ui/menus.hpp": [], "ui/extra/panel.hpp": ["ui/chrome/theme.hpp"], "ui/chrome/theme.hpp": [],
    }, ["ui/extra/panel.hpp: folder not in the floor list", "ui/menus.hpp: folder not in the floor list"]),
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
