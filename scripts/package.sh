#!/usr/bin/env bash
# Builds the Debian package into ./build: installs what is missing, builds the tree as the
# build command does, then packs what its install rules install (`cpack -G DEB`).
# Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
(cd build && cpack -G DEB >/dev/null)
ls build/automat_*.deb
