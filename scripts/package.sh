#!/usr/bin/env bash
# Builds the Debian package into ./build: installs what is missing, builds the tree as the
# build command does, with the distribution's hardening flags, then packs what its install
# rules install (`cpack -G DEB`).
# Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The distribution's hardening flags (dpkg-buildflags), kept in the build's cache.
cmake -S . -B build -DAUTOMAT_DISTRIBUTION_FLAGS=ON >/dev/null
scripts/build.sh
(cd build && cpack -G DEB >/dev/null)
ls build/automat_*.deb
