#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent and non-interactive; installs only what is missing.
set -euo pipefail

packages=(
  # build, and the Debian package (dpkg-shlibdeps computes its Depends; lintian checks it)
  cmake g++ make ccache pkg-config clang-format dpkg-dev lintian
  # the fuzzing tests: clang and its libFuzzer runtime
  clang libclang-rt-14-dev
  # Qt 6 and its French translation
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qt6-serialport-dev
  libqt6sql6-sqlite libqt6sql6-odbc
  # database access
  libsqlite3-dev libicu-dev unixodbc unixodbc-dev tdsodbc libsqliteodbc
  # PostgreSQL's own client library
  libpq-dev
  # a PostgreSQL server (the tests start their own) and its ODBC driver
  postgresql odbc-postgresql
  # formats and network
  zlib1g-dev libfreexl-dev libcurl4-openssl-dev
  # scanner: SANE and its backends (the tests use its "test" backend)
  libsane-dev libsane1
  # test peers
  python3 sqlite3 python3-pyftpdlib python3-aiosmtpd socat xvfb xauth zip unzip
  # the documents' pictures (scripts/screenshots.sh): input and capture on the virtual screen
  xdotool x11-utils imagemagick
  # systemd-analyze verify checks the shipped timers
  systemd
  poppler-utils libreoffice-calc zbar-tools
  # fonts so that offscreen and PDF rendering have glyphs; public-domain icons for the demo
  fonts-dejavu-core tango-icon-theme
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
