#!/usr/bin/env bash
# Prepares a demo application folder: automat.ini, the button pictures, the report
# templates, the error log, the postal codes and the demo database. What is already there
# is kept. Used by the run command and by the screenshots.
# Usage: demo-folder.sh FOLDER [BUILD]   (BUILD: the build folder, ./build by default)
set -euo pipefail
cd "$(dirname "$0")/.."
demo=$1
cmd=${2:-build}/bin/automat-cmd
mkdir -p "$demo/image" "$demo/RPT SQL"
if [ ! -f "$demo/automat.ini" ]; then
  cat > "$demo/automat.ini" <<'INI'
; Demo application folder of automat.
[Base de donnée]
Fichier=demo.sqlite
Nom=ZUR
Serveur=VOREROZIVER\AUTOMATE

[App]
MasqueCB=OUI

[Salariés]
; The size lists of the employee card: the demo's families CHAUSSURES and GANTS.
ShoeSizeFamily=2
HandSizeFamily=1
INI
fi

# Button pictures: public-domain Tango icons under the names the program looks for
# (the program reads a picture by its content, whatever its file name says); the list is
# the package's (packaging/icons.txt).
tango=/usr/share/icons/Tango/32x32
if [ -d "$tango" ] && [ ! -d "$demo/icon" ]; then
  mkdir -p "$demo/icon"
  grep -v '^#' packaging/icons.txt | while read -r name source; do
    [ -f "$tango/$source" ] && cp "$tango/$source" "$demo/icon/$name"
  done
  echo "Icônes du thème Tango (domaine public, paquet Debian tango-icon-theme)." > "$demo/icon/LISEZMOI.txt"
fi

# The report templates shipped with the program.
# (with the heading rows of the dotations workbook, DotationMO.xls).
cp -n rpt/* "$demo/RPT SQL/" 2>/dev/null || true

[ -f "$demo/MAINTEN.MDB" ] || "$cmd" init-journal --dossier "$demo" >/dev/null
[ -f "$demo/CP.MDB" ] || "$cmd" init-cp --dossier "$demo" >/dev/null

if [ ! -f "$demo/demo.sqlite" ]; then
  "$cmd" init-db "$demo/demo.sqlite" --demo
fi

