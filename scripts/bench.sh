#!/usr/bin/env bash
# Builds and runs the benchmarks; prints their figures. `scripts/bench.sh pg-large` runs
# only the ten-million-sale PostgreSQL bench, which takes minutes and about 10 GB of disk
# (through libpq; BENCH_PG_ODBC=1 through psqlODBC; BENCH_PG_DIR=FOLDER keeps the filled
# database for the next run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ "${1:-}" = "pg-large" ]; then
  build/bench/bench_pg_large
  exit
fi
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  [ "$(basename "$b")" = bench_pg_large ] && continue
  echo "== $(basename "$b")"
  "$b"
done
