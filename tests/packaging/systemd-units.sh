#!/bin/sh
# The shipped user units, checked by systemd's own verifier. Usage: systemd-units.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze absent (paquet systemd) : unités non vérifiées"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for unit in automat-synchro automat-alertes automat-resume; do
    cp "$src/packaging/systemd/$unit.service" "$dir/"
    cp "$src/packaging/systemd/$unit.timer" "$dir/"
done
# Each timer names a service that exists, each service a program that runs.
cd "$dir"
out=$(systemd-analyze verify --man=no ./*.service ./*.timer 2>&1) || {
    echo "$out"
    exit 1
}
# Warnings count as failures: a misspelt key is only a warning.
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
grep -q '^OnCalendar=\*:0/15$' automat-synchro.timer
echo "unités vérifiées"
