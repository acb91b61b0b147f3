#!/usr/bin/env python3
"""Fails when an #include runs up a layer, when two side-by-side areas include
each other, when files include each other in a circle, or when a library's
file includes a header of a library it does not depend on.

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
    ["core/timeshift"],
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
AREA_CALL = re.compile(r"orvane_area\(([^)]*)\)", re.S)


def libraries(cmake_text):
    """The orvane_area() libraries of CMakeLists.txt: folder -> (name, public
    dependencies, private dependencies)."""
    out = {}
    for body in AREA_CALL.findall(cmake_text):
        words = [w for w in re.sub(r"#.*", "", body).split()]
        name, rest = words[0], words[1:]
        lists = {"DIR": [], "PUBLIC": [], "PRIVATE": []}
        key = None
        for w in rest:
            if w in lists:
                key = w
            elif key:
                lists[key].append(w)
        out[lists["DIR"][0]] = (name, lists["PUBLIC"], lists["PRIVATE"])
    return out


def undeclared_includes(graph, libs):
    """A file of one library may include its own headers and those of the
    libraries it names, and whatever those pass on publicly. The build's
    include folders hold the same line (tests/layers); this says it before
    anything is compiled, and names the line of CMakeLists.txt to change."""
    by_name = {name: (folder, pub, priv) for folder, (name, pub, priv) in libs.items()}

    def has_sources(folder):
        # A folder declared before its first file is written has none.
        return os.path.isdir(folder) and any(n.endswith(".cpp") for n in os.listdir(folder))

    def exported(name, seen):
        if name in seen or name not in by_name:
            return seen
        seen.add(name)
        folder, pub, priv = by_name[name]
        # A library without sources passes everything on.
        for dep in pub + ([] if has_sources(folder) else priv):
            exported(dep, seen)
        return seen

    visible = {}
    for name, (folder, pub, priv) in by_name.items():
        seen = {name}
        for dep in pub + priv:
            exported(dep, seen)
        visible[name] = seen
    faults = []
    for path, includes in sorted(graph.items()):
        mine = libs.get(os.path.dirname(path))
        if mine is None:
            continue
        for inc in includes:
            theirs = libs.get(os.path.dirname(inc))
            if theirs is not None and theirs[0] not in visible[mine[0]]:
                faults.append(f"{path}: includes {inc}, but {mine[0]} does not depend on "
                              f"{theirs[0]} (CMakeLists.txt)")
    return faults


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
    faults += undeclared_includes(graph, libraries(open("CMakeLists.txt").read()))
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
