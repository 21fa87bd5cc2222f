#!/usr/bin/env python3
"""Fails on an include cycle inside one layer folder of the source tree.

A header and its source file count as one unit: a.h -> b.h together with
b.cpp -> a.h is a cycle, as is a.cpp -> b.h with b.cpp -> a.h. Includes are
written from the source root ("app/home/session.h"); only those that stay
inside the including file's layer (its first folder) are followed, since
layering.sh already holds the arrows between layers.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".cpp")


def units(root):
    """Every unit of the tree (its path without extension, from root) and the units it includes."""
    edges = {}
    for folder, _, files in os.walk(root):
        for name in files:
            stem, ext = os.path.splitext(name)
            if ext not in SOURCES:
                continue
            path = os.path.join(folder, name)
            unit = os.path.relpath(os.path.join(folder, stem), root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            targets = edges.setdefault(unit, set())
            for included in INCLUDE.findall(text):
                stem_of, ext_of = os.path.splitext(included)
                if ext_of in SOURCES and os.path.isfile(os.path.join(root, included)):
                    targets.add(stem_of)
    return edges


def layer(unit):
    return unit.split("/", 1)[0]


def cycles(edges):
    """The strongly connected groups of more than one unit (Tarjan), each sorted."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = [0]

    def follow(unit):
        return sorted(t for t in edges.get(unit, ()) if t != unit and t in edges and layer(t) == layer(unit))

    for start in sorted(edges):
        if start in index:
            continue
        # Iterative, so that a deep include chain cannot overflow the stack.
        work = [(start, iter(follow(start)))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = counter[0]
                    counter[0] += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(follow(target))))
                    advanced = True
                    break
                if target in on_stack:
                    low[unit] = min(low[unit], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return sorted(found)


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: include_cycles.py <src folder>", file=sys.stderr)
        return 2
    found = cycles(units(sys.argv[1]))
    for group in found:
        print("include cycle: " + " <-> ".join(group))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
