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
# One file sets the application folder for every unit.
for unit in automat-synchro automat-alertes automat-resume; do
    grep -qx 'EnvironmentFile=-%h/.config/automat/automat.env' "$unit.service" || {
        echo "$unit.service ne lit pas ~/.config/automat/automat.env"
        exit 1
    }
done
# Without resume.conf the digest's command says which file and which line it lacks, as the
# unit's shell runs it (specifiers and "$$" as systemd gives them).
line=$(sed -n 's/^ExecStart=\/bin\/sh -c //p' automat-resume.service)
line=${line#\'}
line=${line%\'}
script=$(printf '%s' "$line" | sed -e "s|%h|$dir/home|g" -e 's/\$\$/$/g')
status=0
err=$(env -u AUTOMAT_RESUME_MAIL PATH=/nonexistent /bin/sh -c "$script" 2>&1) || status=$?
[ "$status" = 64 ] || { echo "statut $status sans adresse : $err"; exit 1; }
case $err in
*"$dir/home/.config/automat/resume.conf"*AUTOMAT_RESUME_MAIL=*) ;;
*) echo "message sans le fichier ni la ligne : $err"; exit 1 ;;
esac
# What a service writes is its owner's alone, and systemd's own rating of its sandbox is
# no longer "UNSAFE" (9.6 without any setting).
for service in ./*.service; do
    grep -qx 'UMask=0077' "$service" || { echo "$service : UMask=0077 manque"; exit 1; }
    rating=$(systemd-analyze security --offline=yes --no-pager "$service" 2>&1 | tail -n1)
    level=$(echo "$rating" | sed -n 's/.*: \([0-9.]*\) .*/\1/p')
    [ -n "$level" ] || { echo "$service : $rating"; exit 1; }
    echo "$service : exposition $level"
    awk -v l="$level" 'BEGIN { exit !(l <= 7.0) }' || { echo "$service : $rating"; exit 1; }
done
echo "unités vérifiées"
