#!/usr/bin/env bash
# The installed documents as a newcomer opens them: the French guide is there, every
# relative link and picture of an installed page leads to an installed file, and both
# manual pages name the guide at the path where it is. Usage: installed-docs.sh PREFIX
set -euo pipefail
prefix=$1
doc=$prefix/share/doc/automat
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$doc/guide/index.md" ] || fail "the guide is not installed in $doc/guide"
python3 - "$doc" <<'PY' || fail "dead links in the installed documents"
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
dead = []
for page in sorted(root.rglob("*.md")):
    fenced = False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        if fenced or line.startswith("    "):
            continue
        for target in re.findall(r"\]\(([^)\s#]+)", re.sub(r"`[^`]*`", "", line)):
            if re.match(r"[a-z]+:", target):
                continue
            if not (page.parent / target).exists():
                dead.append(f"{page.relative_to(root)}: {target}")
for d in dead:
    print(d)
sys.exit(1 if dead else 0)
PY
# The package installs in /usr: a documented unit or command naming /usr/local would start
# nothing (a copy from cmake --install is named as such).
local_paths=$(grep -rnE '/usr/local/(bin/automat|lib/automat|share/automat)' "$doc" |
              grep -v 'cmake --install' || true)
[ -z "$local_paths" ] || fail "/usr/local in the installed documents: $local_paths"
for page in automat automat-cmd; do
  zcat "$prefix/share/man/man1/$page.1.gz" | grep -qF /usr/share/doc/automat/guide/index.md \
    || fail "man $page does not name the guide"
done
echo "documents installés vérifiés"
