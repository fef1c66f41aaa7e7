#!/usr/bin/env python3
"""The documents' pictures and links: each picture that README.md or docs/**/*.md shows
exists and is one that scripts/screenshots.sh writes (so it cannot go stale unnoticed),
each picture the script writes is shown somewhere, and each relative link points to an
existing file. Usage: check-docs.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
documents = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))

# The script's list: one "FILE|WINDOW|STEPS" entry per picture.
script_path = root / "scripts" / "screenshots.sh"
script = script_path.read_text(encoding="utf-8") if script_path.is_file() else ""
known = set(re.findall(r'^\s*"([^"|]+\.png)\|', script, re.MULTILINE))

image = re.compile(r'!\[[^\]]*\]\(([^)\s]+)[^)]*\)|<img[^>]*\bsrc="([^"]+)"')
link = re.compile(r'(?<!!)\[[^\]]*\]\(([^)\s]+)[^)]*\)|<a[^>]*\bhref="([^"]+)"')
faults = []
shown = set()


def prose(text):
    """The lines of the document outside code blocks, code spans taken out."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    ") or line.startswith("\t"):
            continue
        yield number, re.sub(r"`[^`]*`", "", line)


for doc in documents:
    where = doc.relative_to(root)
    for number, line in prose(doc.read_text(encoding="utf-8")):
        for m in image.finditer(line):
            target = m.group(1) or m.group(2)
            path = (doc.parent / target).resolve()
            name = path.relative_to(root).as_posix() if path.is_relative_to(root) else target
            shown.add(name)
            if not path.is_file():
                faults.append(f"{where}:{number}: picture {target} does not exist")
            if name not in known:
                faults.append(f"{where}:{number}: picture {name} is not written by scripts/screenshots.sh")
        for m in link.finditer(line):
            target = (m.group(1) or m.group(2)).split("#")[0]
            if not target or re.match(r"^[a-z]+:", target):
                continue  # an anchor of the same page, a web or mail address
            if not (doc.parent / target).exists():
                faults.append(f"{where}:{number}: link {target} points to no file")

for name in sorted(known - shown):
    faults.append(f"scripts/screenshots.sh: picture {name} is shown by no document")

for fault in faults:
    print(fault)
print(f"{len(documents)} documents, {len(shown)} pictures, {len(faults)} fault(s)")
sys.exit(1 if faults else 0)
