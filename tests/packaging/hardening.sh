#!/bin/sh
# The programs and the extension as the distribution hardens them (lintian's
# hardening-no-bindnow and hardening-no-fortify-functions): relocations bound at start, the
# stack protector, and no C library call left unfortified where the fortified variant
# always applies (the printf family: memcpy of a size unknown at compile time stays plain).
# Usage: hardening.sh FILE...
set -eu
status=0
for f in "$@"; do
    symbols=$(readelf --dyn-syms -W "$f" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
    if ! readelf -d "$f" | grep -Eq 'BIND_NOW|Flags:.* NOW\b'; then
        echo "FAIL: $f: relocations not bound at start (-Wl,-z,now)" >&2
        status=1
    fi
    if ! echo "$symbols" | grep -qx '__stack_chk_fail'; then
        echo "FAIL: $f: no stack protector (-fstack-protector-strong)" >&2
        status=1
    fi
    plain=$(echo "$symbols" | grep -Ex '(v?s?n?printf|v?fprintf|v?dprintf|fgets|read|realpath)' || true)
    if [ -n "$plain" ]; then
        echo "FAIL: $f: unfortified $(echo $plain) (-D_FORTIFY_SOURCE=2 with -O2)" >&2
        status=1
    fi
done
exit $status
