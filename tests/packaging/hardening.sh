#!/bin/sh
# The programs and the extension as the distribution hardens them (lintian's
# hardening-no-bindnow and hardening-no-fortify-functions): relocations bound at start,
# and the fortified variants of the C library's functions.
# Usage: hardening.sh FILE...
set -eu
status=0
for f in "$@"; do
    if ! readelf -d "$f" | grep -Eq 'BIND_NOW|Flags:.* NOW\b'; then
        echo "FAIL: $f: relocations not bound at start (-Wl,-z,now)" >&2
        status=1
    fi
    if ! readelf --dyn-syms -W "$f" | grep -v __stack_chk | grep -q '__[a-z_]*_chk@'; then
        echo "FAIL: $f: no fortified function (-D_FORTIFY_SOURCE=2 with -O2)" >&2
        status=1
    fi
done
exit $status
