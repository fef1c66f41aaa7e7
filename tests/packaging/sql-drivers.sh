#!/bin/sh
# Every Qt SQL driver the program loads by name is in the package's Depends, and the ODBC
# drivers of the servers are recommended: without the driver's plugin a site's base does
# not open after the installation. The drivers are read from the sources, their Debian
# packages from dpkg, the relations from the .deb when one is given, else from the
# package configuration of the build.
# Usage: sql-drivers.sh SOURCE_DIR BUILD_DIR [PACKAGE.deb]
set -eu
src=$1
build=$2
deb=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

relation() { # Depends | Recommends | Suggests
    if [ -n "$deb" ]; then
        dpkg-deb -f "$deb" "$1"
    else
        key=$(echo "$1" | tr '[:lower:]' '[:upper:]')
        sed -n "s/^set(CPACK_DEBIAN_PACKAGE_$key \"\(.*\)\")\$/\1/p" "$build/CPackConfig.cmake"
    fi
}
# "libfoo (>= 1), libbar | libbaz" -> one name a line
names() { tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -v '^$' || true; }

drivers=$(grep -rhoE 'addDatabase\(QStringLiteral\("Q[A-Z0-9]+"\)' \
              --include='*.cpp' --include='*.h' \
              "$src/core" "$src/app" "$src/cli" "$src/stock" "$src/users" "$src/sync" \
              "$src/reports" "$src/machines" "$src/counter" "$src/dashboard" "$src/formats" |
          sed -E 's/.*"(Q[A-Z0-9]+)".*/\1/' | sort -u)
[ -n "$drivers" ] || fail "no Qt SQL driver found in the sources"
depends=$(relation Depends | names)
[ -n "$depends" ] || fail "the package has no Depends"
for driver in $drivers; do
    # QODBC -> libqsqlodbc.so, QSQLITE -> libqsqlite.so, QPSQL -> libqsqlpsql.so
    lower=$(echo "${driver#Q}" | tr '[:upper:]' '[:lower:]')
    case $lower in sqlite) plugin=libqsqlite.so ;; *) plugin=libqsql$lower.so ;; esac
    owner=$(dpkg -S "*/qt6/plugins/sqldrivers/$plugin" 2>/dev/null | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no installed Debian package holds $plugin (driver $driver)"
    echo "$driver: $plugin from $owner"
    echo "$depends" | grep -qx "$owner" || fail "Depends lacks $owner for $driver: $(relation Depends)"
done
# The servers' ODBC drivers: PostgreSQL and SQL Server (FreeTDS).
recommended=$( (relation Recommends; echo ,; relation Suggests) | names)
for odbc in odbc-postgresql tdsodbc; do
    echo "$recommended" | grep -qx "$odbc" || fail "neither Recommends nor Suggests names $odbc"
done
echo "pilotes SQL vérifiés : $(echo $drivers)"
