#!/usr/bin/env bash
# Fuzzes the zip reader with libFuzzer for the given number of seconds (default 600)
# on the committed seed corpus of real archives (fuzz/corpus/zip: Info-ZIP, Python, our
# writer).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
scripts/install-deps.sh
# The fuzzer's compiler (scripts/install-deps.sh installs it too).
if ! command -v clang++-14 >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-14 libclang-rt-14-dev zip
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DAUTOMAT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_zip -j2
# New inputs go beside the committed seeds, never into them.
corpus=build-fuzz/corpus-zip
mkdir -p "$corpus"
build-fuzz/fuzz/fuzz_zip -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus" fuzz/corpus/zip
