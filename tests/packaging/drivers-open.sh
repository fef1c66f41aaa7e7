#!/usr/bin/env bash
# The unpacked package opens its bases with no Qt SQL driver but those its Depends bring:
# the programs see only the driver plugins of the packages named in Depends (a qt.conf
# beside them), then write the error log through Qt's SQLite driver and create a base on
# a PostgreSQL server of the test's own through Qt's ODBC driver and psqlODBC.
# Usage: drivers-open.sh ROOT PACKAGE.deb   (ROOT: the package unpacked by dpkg-deb -x)
set -euo pipefail
root=$1
deb=$2
tmp=$(mktemp -d)
pg_pid=
cleanup() {
  if [ -n "$pg_pid" ]; then
    kill "$pg_pid" 2>/dev/null || true
    wait "$pg_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp" "$root/usr/bin/qt.conf"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

plugins=$tmp/plugins/sqldrivers
mkdir -p "$plugins"
for pkg in $(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'); do
  for f in $(dpkg -L "$pkg" 2>/dev/null | grep '/qt6/plugins/sqldrivers/.*\.so$' || true); do
    ln -s "$f" "$plugins/"
  done
done
echo "Qt SQL drivers from Depends: $(ls "$plugins" | tr '\n' ' ')"
printf '[Paths]\nPlugins=%s\n' "$tmp/plugins" > "$root/usr/bin/qt.conf"
cmd=$root/usr/bin/automat-cmd

# SQLite through Qt: the error log.
mkdir "$tmp/poste"
out=$("$cmd" init-journal --dossier "$tmp/poste" 2>&1) || fail "init-journal: $out"

# PostgreSQL through ODBC.
bin=/usr/lib/postgresql/15/bin
odbc=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n1 || true)
if [ ! -x "$bin/postgres" ] || [ -z "$odbc" ]; then
  [ -n "${CI:-}" ] && fail "PostgreSQL 15 or psqlODBC missing"
  echo "PostgreSQL 15 or psqlODBC missing: the ODBC base is not opened"
  exit 0
fi
as=()
mkdir -m 700 "$tmp/pg"
if [ "$(id -u)" = 0 ]; then
  chown postgres: "$tmp/pg"
  chmod 755 "$tmp"
  as=(runuser -u postgres --)
fi
"${as[@]}" "$bin/initdb" -D "$tmp/pg/data" -A trust -U automat -E UTF8 --locale=C.UTF-8 \
  --no-sync >"$tmp/initdb.log" 2>&1 || fail "initdb: $(tail -5 "$tmp/initdb.log")"
"${as[@]}" "$bin/postgres" -D "$tmp/pg/data" -k "$tmp/pg" -c listen_addresses= -c fsync=off \
  >"$tmp/pg.log" 2>&1 &
pg_pid=$!
for _ in $(seq 200); do
  [ -S "$tmp/pg/.s.PGSQL.5432" ] && break
  sleep 0.1
done
psql -h "$tmp/pg" -U automat -d postgres -qc 'CREATE DATABASE site' >/dev/null \
  || fail "CREATE DATABASE: $(tail -5 "$tmp/pg.log")"
# A keyword of psqlODBC's own keeps the text on ODBC (without it, libpq would serve it).
connection="Driver=$odbc;Server=$tmp/pg;Port=5432;Database=site;Uid=automat;Pwd=;UseServerSidePrepare=0;"
out=$("$cmd" init-db --serveur "$connection" --demo 2>&1) || fail "init-db --serveur: $out"
# Counted by the server itself.
tables=$(psql -h "$tmp/pg" -U automat -d site -Atc \
  "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'")
[ "$tables" -gt 20 ] || fail "the schema is not on the server ($tables tables): $out"
articles=$(psql -h "$tmp/pg" -U automat -d site -Atc "SELECT count(*) FROM articleenstock")
[ "$articles" -gt 100 ] || fail "no demo data on the server ($articles articles): $out"
# A workstation on that base, as a site maps "SQL Server" to psqlODBC: the stock alerts'
# run drops a view that a new base does not have, and says nothing of it on standard error
# (a timer's output is mailed).
mkdir "$tmp/odbc" "$tmp/pgposte"
printf '[SQL Server]\nDriver=%s\n' "$odbc" > "$tmp/odbc/odbcinst.ini"
printf '[Base de donn\xc3\xa9e]\nServeur=%s\nNom=site\nsa=1\n' "$tmp/pg" > "$tmp/pgposte/automat.ini"
psql -h "$tmp/pg" -U automat -d postgres -qc 'CREATE ROLE sa LOGIN SUPERUSER' >/dev/null
alerts=$(ODBCSYSINI=$tmp/odbc "$cmd" alertes --du 01/01/2026 --au 31/01/2026 \
           --dossier "$tmp/pgposte" 2>&1 >/dev/null) || fail "alertes on the server: $alerts"
[ -z "$alerts" ] || fail "alertes on the server wrote on standard error: $alerts"
echo "bases opened through the packaged drivers: SQLite, and PostgreSQL through ODBC" \
  "($tables tables, $articles articles)"
