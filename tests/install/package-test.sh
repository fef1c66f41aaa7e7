#!/usr/bin/env bash
# Packs the built tree as the Debian package, then checks it as an administrator would
# meet it: lintian finds no error, it installs, upgrades over itself and leaves nothing
# behind once purged (into a private dpkg root), and its programs run from the unpacked
# files.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null) \
  || fail "cpack"
deb=$(ls "$tmp"/out/automat_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends

# Depends comes from the libraries linked: Qt, and the SQLite driver loaded at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6core6 libqt6widgets6 libqt6sql6-sqlite libqt6sql6-odbc libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done

# Every file under /usr, with the programs, the extension, the templates (the dotations'
# workbook included), the schemas, the desktop entry, the pages and the completion.
# The Qt SQL drivers the program loads, and the servers' ODBC drivers.
"$(dirname "$0")/../packaging/sql-drivers.sh" "$(dirname "$0")/../.." "$build" "$deb" \
  || fail "SQL drivers"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
# /usr/local is the administrator's: a path of the build's own prefix leaked in.
local_files=$(grep '^\./usr/local/' <<<"$contents" || true)
[ -z "$local_files" ] || fail "files in /usr/local: $local_files"
for f in ./usr/bin/automat ./usr/bin/automat-cmd ./usr/lib/automat/automat_sqlite.so \
         ./usr/share/automat/rpt/DotationMO.xls ./usr/share/automat/rpt/Tournee.RPT \
         ./usr/share/automat/schema/sqlite.sql ./usr/share/applications/automat.desktop \
         ./usr/share/icons/hicolor/scalable/apps/automat.svg \
         ./usr/share/man/man1/automat-cmd.1.gz ./usr/share/man/man1/automat.1.gz \
         ./usr/share/bash-completion/completions/automat-cmd \
         ./usr/share/doc/automat/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
if [ -d "$(dirname "$0")/../../packaging/systemd" ]; then
  for unit in "$(dirname "$0")"/../../packaging/systemd/*; do
    grep -q "/$(basename "$unit")\$" <<<"$contents" || fail "$(basename "$unit") is not in the package"
  done
fi

# The main window's button pictures: each name the program looks for, linked to an icon of
# the recommended Tango theme that exists (when the theme is installed here).
listing=$(dpkg-deb -c "$deb")
while read -r name source; do
  grep -qF "./usr/share/automat/icon/$name -> ../../icons/Tango/32x32/$source" <<<"$listing" \
    || fail "the button picture $name is not in the package"
  if [ -d /usr/share/icons/Tango ] && [ ! -f "/usr/share/icons/Tango/32x32/$source" ]; then
    fail "$name names $source, which tango-icon-theme does not have"
  fi
done < <(grep -v '^#' "$(dirname "$0")/../../packaging/icons.txt")

# The unpacked programs run: a demo database is created and found sound.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
# Built as the package script builds it: hardened by the distribution's flags.
if grep -qx 'AUTOMAT_DISTRIBUTION_FLAGS:BOOL=ON' "$build/CMakeCache.txt"; then
  "$(dirname "$0")/../packaging/hardening.sh" "$root/usr/bin/automat" "$root/usr/bin/automat-cmd" \
    "$root/usr/lib/automat/automat_sqlite.so" || fail "hardening"
else
  echo "not built with the distribution's flags (scripts/package.sh): hardening not checked"
fi
"$root/usr/bin/automat-cmd" init-db "$tmp/demo.sqlite" --demo >/dev/null || fail "init-db --demo"
out=$("$root/usr/bin/automat-cmd" verifier "$tmp/demo.sqlite" 2>&1) || fail "verifier: $out"
check=$(sqlite3 -batch -bail -cmd ".load $root/usr/lib/automat/automat_sqlite" "$tmp/demo.sqlite" \
        "PRAGMA integrity_check" 2>&1) || fail "the packaged extension: $check"
[ "$check" = ok ] || fail "integrity_check with the packaged extension: $check"
# The units start the packaged program, not one of the build's prefix.
if [ -d "$root/usr/lib/systemd" ] && grep -rl /usr/local "$root/usr/lib/systemd"; then
  fail "a systemd unit names /usr/local"
fi
zcat "$root/usr/share/man/man1/automat-cmd.1.gz" | grep -q '^\.SS verifier' || fail "manual page"
"$(dirname "$0")/../packaging/installed-docs.sh" "$root/usr" || fail "installed documents"
# Only the Qt SQL drivers of Depends: the error log through SQLite's, a demo base on
# PostgreSQL through ODBC's.
"$(dirname "$0")/../packaging/drivers-open.sh" "$root" "$deb" || fail "bases through the packaged drivers"
# No made-up address shown to the user (the About box's texts are UTF-16 in the program).
placeholder=$( (strings -a "$root/usr/bin/automat"; strings -a -el "$root/usr/bin/automat") |
               grep -iE '[a-z0-9.-]+\.example(\.(org|com|net))?\b' || true)
[ -z "$placeholder" ] || fail "a placeholder address in automat: $placeholder"

# Installed, installed again over itself, purged: nothing is left behind.
db=$tmp/dpkg
mkdir -p "$db/var/lib/dpkg/info" "$db/var/lib/dpkg/updates"
touch "$db/var/lib/dpkg/status"
# The private root has no other package: the dependencies are forced, and said only on a
# failure.
dpk() {
  dpkg --root="$db" --force-depends --force-not-root --log=/dev/null "$@" >"$tmp/dpkg.log" 2>&1 \
    || { cat "$tmp/dpkg.log" >&2; return 1; }
}
dpk -i "$deb" || fail "dpkg -i"
[ -x "$db/usr/bin/automat-cmd" ] || fail "not installed"
dpk -i "$deb" || fail "dpkg -i over itself"
dpk --purge automat || fail "dpkg --purge"
left=$(find "$db" -mindepth 1 -not -path "$db/var*" -not -type d)
[ -z "$left" ] || fail "left after purge: $left"

# lintian: no error (warnings are printed).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/install-deps.sh)"
fi
echo "package checked"
