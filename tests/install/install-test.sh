#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed programs: the
# templates, schemas and desktop entry are in place, the program finds the user's data
# folder when AUTOMAT_HOME is not set, and it starts on a demo folder.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/automat bin/automat-cmd lib/automat/automat_sqlite.so \
         share/applications/automat.desktop \
         share/icons/hicolor/scalable/apps/automat.svg share/automat/schema/sqlite.sql \
         share/automat/schema/sqlserver.sql share/automat/schema/postgresql.sql \
         share/automat/rpt/DotationMO.xls; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
ls "$prefix"/share/automat/rpt/*.RPT >/dev/null 2>&1 || fail "no report template installed"
grep -q '^Exec=automat$' "$prefix/share/applications/automat.desktop" || fail "desktop entry"
"$(dirname "$0")/../packaging/installed-docs.sh" "$prefix" || fail "installed documents"

# Without AUTOMAT_HOME an installed program uses $XDG_DATA_HOME/automat.
mkdir -p "$tmp/data/automat"
out=$(env -u AUTOMAT_HOME XDG_DATA_HOME="$tmp/data" "$prefix/bin/automat-cmd" config 2>&1 || true)
grep -qF "$tmp/data/automat" <<<"$out" || fail "config does not name the data folder: $out"

# The installed program starts on a demo folder and shows its main window (on a virtual
# screen of the smallest size the program accepts).
demo=$tmp/demo
mkdir -p "$demo/RPT SQL"
cp "$prefix"/share/automat/rpt/* "$demo/RPT SQL/"
"$prefix/bin/automat-cmd" init-db "$demo/demo.sqlite" --demo >/dev/null
printf '[Base de donn\xc3\xa9e]\nFichier=demo.sqlite\n' > "$demo/automat.ini"
# The installed extension opens the database in the sqlite3 shell, as docs/bases-de-donnees.md says.
check=$(sqlite3 -batch -bail -cmd ".load $prefix/lib/automat/automat_sqlite" "$demo/demo.sqlite" \
        "PRAGMA integrity_check" 2>&1) || fail "the installed extension: $check"
[ "$check" = ok ] || fail "integrity_check with the installed extension: $check"
mkdir -m 700 "$tmp/run"
AUTOMAT_HOME=$demo XDG_RUNTIME_DIR=$tmp/run AUTOMAT_SCREENSHOT="$tmp/start.png" \
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$prefix/bin/automat" \
  || fail "the installed program did not start (status $?)"
[ -s "$tmp/start.png" ] || fail "no main window shown"
echo "installed program starts"
