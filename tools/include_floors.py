#!/usr/bin/env python3
"""Checks the include graph of app/src: each folder includes only itself and the folders below it, and no
two units (a header with the sources that implement it) include each other, directly or round a loop. A folder
with floors of its own (the screen's folders under ui/) holds its files only in them, and they obey the same rule.

Run: python3 tools/include_floors.py [app/src]   (exit status 1 and a list of faults when the check fails)
"""
import os
import re
import sys

# Bottom first: a folder may include only the folders before it.
FLOORS = ["core", "model", "board", "wendrel", "storage", "sync", "controller", "ui", "app"]
# The floors inside a folder, bottom first: the chrome and its theme, the note host, the cards, the dialogs and
# sheets, the canvas, the board screen.
INNER_FLOORS = {"ui": ["chrome", "note", "cards", "dialogs", "canvas", "screen"]}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_includes(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".cpp", ".hpp")):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    files[path] = [m.group(1) for m in map(INCLUDE.match, f) if m]
    return files


def units_of(files):
    """A source belongs to the header of its own name, or else to the header in its folder whose name starts its
    own (board_screen_pen.cpp implements board_screen.hpp), or else to the first header of its folder it includes; a header without a source of its own that only one
    unit's files include is that unit's private part."""
    unit = {}
    for path in files:
        if path.endswith(".hpp"):
            unit[path] = path[:-4]
    for path in files:
        if path.endswith(".cpp"):
            stem = path[:-4]
            owners = [h[:-4] for h in files if h.endswith(".hpp") and (h[:-4] == stem or stem.startswith(h[:-4] + "_"))]
            folder = path.rsplit("/", 1)[0] + "/"
            first = next((i for i in files[path] if i.startswith(folder) and i.endswith(".hpp") and i in files), None)
            if owners:
                unit[path] = max(owners, key=len)
            elif first:
                unit[path] = unit[first]
            else:
                unit[path] = stem
    implemented = {unit[p] for p in files if p.endswith(".cpp")}
    for path in files:
        if path.endswith(".hpp") and unit[path] not in implemented:
            users = {unit[p] for p, inc in files.items() if path in inc and p != path}
            if len(users) == 1:
                unit[path] = users.pop()
    return unit


def floor_of(path):
    """(floor, inner floor) of a file, or None when its folder is in no floor list."""
    parts = path.split("/")
    top = parts[0]
    if top not in FLOORS:
        return None
    inner = INNER_FLOORS.get(top)
    if inner is None:
        return (FLOORS.index(top), 0)
    if len(parts) < 3 or parts[1] not in inner:
        return None
    return (FLOORS.index(top), inner.index(parts[1]))


def check(root):
    files = read_includes(root)
    faults = []
    for path, includes in sorted(files.items()):
        here = floor_of(path)
        if here is None:
            faults.append(f"{path}: folder not in the floor list")
            continue
        for target in includes:
            there = floor_of(target) if target in files else None
            if there is not None and there > here:
                faults.append(f"upward include: {path} includes {target}")
    unit = units_of(files)
    edges = {}
    for path, includes in files.items():
        for target in includes:
            if target in files and unit[target] != unit[path]:
                edges.setdefault(unit[path], set()).add(unit[target])
    for loop in strongly_connected(edges):
        faults.append("include cycle: " + " -> ".join(sorted(loop)))
    return faults


def strongly_connected(edges):
    """The groups of two or more units that reach each other (Tarjan's algorithm, on an explicit stack)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    nodes = set(edges) | {t for ts in edges.values() for t in ts}
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(group)
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "src")
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
