#!/usr/bin/env bash
# CI gate: the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-asan. Leaks are not checked: Qt and fontconfig keep caches until exit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DAUTOMAT_SANITIZE=ON -DAUTOMAT_WERROR=ON -DAUTOMAT_BENCH=OFF >/dev/null
cmake --build build-asan -j2
cd build-asan
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j2 --timeout 900 -LE install
