#!/usr/bin/env bash
# CI gate: the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-asan. Leaks are not checked: Qt and fontconfig keep caches until exit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DAUTOMAT_SANITIZE=ON -DAUTOMAT_WERROR=ON -DAUTOMAT_BENCH=OFF >/dev/null
cmake --build build-asan -j2
cd build-asan
# No strict_string_checks: libcurl reads the FTP server's replies with strtol straight from
# its receive buffer, which is not NUL-terminated, and the strict check then reports a read
# past that buffer whenever a reply ends at its edge (strtol itself stops at the line's end).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j2 --timeout 900 -LE install
# Every window played with a new seed (8000 actions); the seed is printed to play it again
# (AUTOMAT_MONKEY_SEED=<seed>), and kept among the test's seeds once its fault is fixed.
AUTOMAT_MONKEY_SEED=nouvelle AUTOMAT_MONKEY_ACTIONS=8000 QT_QPA_PLATFORM=offscreen LANG=fr_FR.UTF-8 \
    LC_ALL= LANGUAGE=fr TZ=Europe/Paris AUTOMAT_HOME= timeout 900 tests/app/tst_monkey randomInput
