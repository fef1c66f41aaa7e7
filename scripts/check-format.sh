#!/usr/bin/env bash
# CI gate: every C++ file of the repository is formatted with its .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cpp.in' | grep -v '\.in$')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/automat-format.log; then
  grep -E '^[^ ].*(error|warning):' /tmp/automat-format.log | sed 's/:[0-9]*:[0-9]*:.*//' | sort -u \
    | sed 's/^/not formatted: /' >&2
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
