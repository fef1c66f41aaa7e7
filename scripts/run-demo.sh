#!/usr/bin/env bash
# The run command: installs what is missing, builds, prepares the demo application
# folder ./demo and opens the program there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

demo="$PWD/demo"
scripts/demo-folder.sh "$demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: pas d'écran (ni DISPLAY ni WAYLAND_DISPLAY) : lancez cette commande dans une session graphique." >&2
  exit 1
fi
AUTOMAT_HOME="$demo" exec build/bin/automat
