#!/usr/bin/env python3
"""CI gate: the folders' layers, read from the includes and the link lines.

The order is written here once; DEVELOPING.md draws it:

    core < core/db < core/schema < formats < users, stock, sync < reports
         < machines, counter < dashboard < cli, app

A module's logic (module/) includes only the logic of modules below it, and never a
window. Its windows (module/ui/) include their own logic, the logic below it, and the
shared windows of core/ui, never another module's windows: what crosses modules goes
through the services of core/ui, wired in app/. cli/ is logic; app/ may include
anything but cli/. An include names its folder from the source root, except a header of
the including file's own folder ("X.h"). No folder reaches back into one that reaches it.

Exits 1 with one line per fault; `--root DIR` checks another tree (the tests plant faults).
"""
import os
import re
import sys

LEVELS = [
    ["core"],
    ["core/db"],
    ["core/schema"],
    ["formats"],
    ["users", "stock", "sync"],
    ["reports"],
    ["machines", "counter"],
    ["dashboard"],
    ["cli", "app"],
]
LEVEL = {m: i for i, group in enumerate(LEVELS) for m in group}
# Windows of every module may use these; they include only core's logic.
SHARED_UI = "core/ui"
# Trees that test or measure the program: any include, but by folder.
FREE = ("tests", "bench", "fuzz")
GENERATED = {"core/Version.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        dirs[:] = [x for x in dirs if not x.startswith((".", "build"))]
        if rel == ".":
            continue
        for f in files:
            if f.endswith((".h", ".cpp", ".cpp.in")):
                yield os.path.normpath(os.path.join(rel, f))


def split(folder):
    """(module, is a window folder) of a folder: stock/ui -> ("stock", True)."""
    if folder == SHARED_UI:
        return "core/ui", True
    if folder.endswith("/ui"):
        return folder[: -len("/ui")], True
    return folder, folder == "app"


def fault(src_folder, dst_folder):
    """Why src_folder may not include dst_folder, or None when it may."""
    if src_folder == dst_folder or src_folder.split("/")[0] in FREE:
        return None
    src, src_ui = split(src_folder)
    dst, dst_ui = split(dst_folder)
    if dst.split("/")[0] in FREE:
        return "the program includes a test"
    if src_folder == SHARED_UI:
        if dst_ui or LEVEL.get(dst, 99) > LEVEL["core/schema"]:
            return "core/ui includes only core's logic"
        return None
    if src == "app":
        return "app does not include the command line" if dst == "cli" else None
    if dst_ui and not src_ui:
        return "logic includes a window"
    if dst_folder == SHARED_UI:
        return None
    if dst_ui and dst_folder != SHARED_UI and dst != src:
        return "a module's windows include another module's windows"
    if dst == src:
        return None  # windows over their own logic
    if src not in LEVEL or dst not in LEVEL:
        return "folder missing from the order of check-layers.py"
    if LEVEL[dst] >= LEVEL[src]:
        return "%s is not below %s" % (dst, src)
    return None


def cycles(edges):
    """Folders that reach each other through their includes (Tarjan's components)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def ui_links(root):
    """A module's window library linking another module's windows."""
    out = []
    link = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)", re.S)
    for d, dirs, files in os.walk(root):
        dirs[:] = [x for x in dirs if not x.startswith((".", "build"))]
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(d, "CMakeLists.txt")
        for m in link.finditer(open(path, encoding="utf-8").read()):
            target, libs = m.group(1), m.group(2).split()
            if not target.endswith("_ui") or target == "core_ui":
                continue
            for lib in libs:
                if lib.endswith("_ui") and lib not in ("core_ui", target):
                    out.append("%s: %s links %s" % (os.path.relpath(path, root), target, lib))
    return out


def main(argv):
    root = argv[argv.index("--root") + 1] if "--root" in argv else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    files = set(sources(root))
    faults, edges = [], {}
    for path in sorted(files):
        folder = os.path.dirname(path)
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for inc in INCLUDE.findall(text):
            if inc.endswith(".moc"):
                continue
            if "/" not in inc:
                if os.path.join(folder, inc) not in files:
                    faults.append('%s: "%s" is not of its folder: name the folder' % (path, inc))
                continue
            target = os.path.normpath(inc)
            if target not in files and target not in GENERATED:
                faults.append('%s: "%s" is not a path from the source root' % (path, inc))
                continue
            dst = os.path.dirname(target)
            if dst != folder:
                edges.setdefault(folder, set()).add(dst)
            why = fault(folder, dst)
            if why:
                faults.append("%s: includes %s: %s" % (path, inc, why))
    for comp in cycles(edges):
        faults.append("cycle between folders: " + " <-> ".join(comp))
    faults += ui_links(root)
    for f in faults:
        print("check-layers: " + f, file=sys.stderr)
    if faults:
        return 1
    print("check-layers: %d files, %d folders, layers kept" % (len(files), len(
        {os.path.dirname(p) for p in files})))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
