#!/usr/bin/env python3
"""Fails when an #include runs up a layer, when two side-by-side areas include
each other, or when files include each other in a circle.

Each area is a folder; a file belongs to the longest area its path starts with.
A file may include its own area's headers, its parent or child area's (the
pieces of one component, e.g. app/audio/mix and app/audio/decode), and the
headers of any area on a lower layer. Run from anywhere; exits 1 on a fault."""
import os, re, sys

# Lowest layer first. Areas on one layer are side by side: neither may include
# the other.
LAYERS = [
    ["core/util"],
    ["core/text"],
    ["core/net", "core/paths"],
    ["core/stream"],
    ["core/catalog", "core/audio"],
    ["core/playback"],
    ["app/log"],
    ["app/audio", "app/term", "app/mpris"],
    ["app/tui"],
    ["app/tui/view"],
    ["app/interactive"],
    ["app/cli"],
    ["app"],
]
LEVEL = {area: n for n, areas in enumerate(LAYERS) for area in areas}
ROOTS = ("app", "core")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def area_of(path):
    parts = path.split("/")[:-1]
    while parts:
        key = "/".join(parts)
        if key in LEVEL:
            return key
        parts.pop()
    return None


def related(a, b):
    """One component: the same area, or one area inside the other, or two
    folders under one component area (app/audio/mix and app/audio/decode)."""
    return a == b or a.startswith(b + "/") or b.startswith(a + "/")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(root)
    graph, faults = {}, []
    for top in ROOTS:
        for dirpath, _, names in os.walk(top):
            for name in names:
                if name.endswith((".hpp", ".cpp", ".h")):
                    path = os.path.join(dirpath, name)
                    graph[path] = INCLUDE.findall(open(path, encoding="utf-8").read())
    for path, includes in sorted(graph.items()):
        mine = area_of(path)
        if mine is None:
            faults.append(f"{path}: its folder has no layer in {__file__}")
            continue
        for inc in includes:
            if not inc.startswith(ROOTS):
                continue
            theirs = area_of(inc)
            if theirs is None or related(mine, theirs):
                continue
            if LEVEL[theirs] >= LEVEL[mine]:
                kind = "side by side with" if LEVEL[theirs] == LEVEL[mine] else "above"
                faults.append(f"{path}: includes {inc}, and {theirs} is {kind} {mine}")
    # Circles among the project's own files.
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, []):
            if nxt not in graph:
                continue
            if state.get(nxt) == 1:
                faults.append("include circle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [])
    for fault in faults:
        print(fault)
    print(f"layers: {len(graph)} files, {len(faults)} faults")
    return 1 if faults else 0


sys.exit(main())
