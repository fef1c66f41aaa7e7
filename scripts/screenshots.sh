#!/usr/bin/env bash
# Writes the pictures of the user guide (docs/guide/images/) and of the README (docs/):
# each one opens the program on a fresh demo folder under a virtual 1024 x 768 screen,
# plays the user's steps, and takes the picture of the window they lead to. Run it again
# after changing a window; the documents' test checks that every picture they name is in
# the list below.
# Needs xvfb, xdotool, x11-utils and imagemagick (scripts/install-deps.sh installs them).
#
# Usage: scripts/screenshots.sh [FILE...]   only the pictures named (default: all of them)
# Environment: BUILD, the build folder (./build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
app=$build/bin/automat
[ -x "$app" ] && [ -x "$build/bin/automat-cmd" ] || {
  echo "screenshots: build the programs first ($app)" >&2
  exit 1
}
for tool in Xvfb xdotool xwininfo import convert; do
  command -v $tool >/dev/null || {
    echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2
    exit 1
  }
done

# The pictures: FILE|WINDOW|STEPS. WINDOW is the title of the window pictured (empty: the
# whole screen). STEPS, separated by blanks: click:X,Y  double:X,Y  key:KEYS (xdotool names)
# type:TEXT (no blank)  wait:TITLE (until a window of that title shows; "_" for a blank,
# ".*" for any text)
# in:X,Y (a click in the window last waited for)  focus:TITLE (the keyboard to that window, as a click on its frame would)
# sleep:SECONDS. The main window's buttons are where the screen of 1024 x 768 puts them.
pictures=(
  "docs/fenetre-principale.png||"
  "docs/guide/images/menu-gestion.png||key:alt+g sleep:1"
  "docs/guide/images/informations-societe.png||click:378,394"
  "docs/guide/images/comptoir.png|Comptoir|key:alt+g key:Return wait:Comptoir focus:Comptoir type:100001 key:Return type:1001 key:Return type:2 sleep:1"
  "docs/guide/images/comptoir-enregistre.png|Comptoir|key:alt+g key:Return wait:Comptoir focus:Comptoir type:100001 key:Return type:1001 key:Return type:2 key:F12 sleep:1"
  "docs/guide/images/badges-maintenances.png|Badges_de_maintenances|key:alt+g key:Down key:Return wait:Badges_de_maintenances"
  "docs/guide/images/sites-et-services.png|Sites_et_Services|key:alt+g key:Down key:Down key:Return wait:Sites_et_Services"
  "docs/guide/images/fournisseurs.png|Fichier_Fournisseurs|key:alt+g key:Down key:Down key:Down key:Return wait:Fichier_Fournisseurs"
  "docs/guide/images/mouvements-de-stock.png|Mouvement_du_stock|key:alt+g key:Down key:Down key:Down key:Down key:Return wait:Mouvement_du_stock"
  "docs/guide/images/profiles.png|Profiles|key:alt+g key:Down key:Down key:Down key:Down key:Down key:Return wait:Profiles"
  "docs/guide/images/familles.png|Fichier_Familles|key:alt+g key:Down key:Down key:Down key:Down key:Down key:Down key:Return wait:Fichier_Familles"
  "docs/guide/images/tailles.png|Tailles_disponibles|key:alt+g key:Down key:Down key:Down key:Down key:Down key:Down key:Down key:Return wait:Tailles_disponibles"
  "docs/guide/images/salaries.png|Gestion_des_salariés|key:alt+g key:Down key:Down key:Down key:Down key:Down key:Down key:Down key:Down key:Return wait:Gestion_des_salariés"
  "docs/guide/images/dotations.png|Dotations|key:alt+g key:Up key:Return wait:Dotations in:640,677 sleep:3"
  "docs/guide/images/tableau-de-bord.png|Tableau_de_bord|click:378,518 wait:Tableau_de_bord sleep:3"
  "docs/guide/images/tournee.png|Préparation_de_tournée|click:378,518 wait:Tableau_de_bord sleep:3 focus:Tableau_de_bord key:alt+t key:alt+p wait:Préparation_de_tournée sleep:2"
  "docs/fenetre-articles.png|Articles_en_stock|click:648,270 wait:Articles_en_stock sleep:2"
  "docs/guide/images/commandes-fournisseurs.png|Commandes_fournisseurs_du.*|click:648,270 wait:Articles_en_stock sleep:2 in:330,657 wait:Commandes_fournisseurs_du.* sleep:1"
  "docs/guide/images/machines.png|Configuration_machine|click:648,332 wait:Configuration_machine sleep:1"
  "docs/fenetre-machine.png|Configuration_machine|click:648,332 wait:Configuration_machine sleep:1 key:Down key:Down key:Down key:Down key:Down key:Return sleep:2"
  "docs/guide/images/fiche-reapprovisionnement.png|Fiche.*|click:648,332 wait:Configuration_machine sleep:1 key:Down key:Down key:Down key:Down key:Down key:Return sleep:2 key:alt+r wait:Fiche.* sleep:2"
  "docs/guide/images/casiers.png|Configuration_machine|click:648,332 wait:Configuration_machine sleep:1 key:Down key:Down key:Down key:Down key:Down key:Down key:Return sleep:2"
  "docs/guide/images/report.png|Report|click:378,270 wait:Report sleep:1"
  "docs/guide/images/apercu-rapport.png|.*Mensuel.*|click:378,270 wait:Report sleep:1 in:163,233 wait:.*Mensuel.* sleep:3"
  "docs/guide/images/journal-des-ventes.png|Détail_de_consomation|click:378,332 wait:Détail_de_consomation sleep:2"
  "docs/guide/images/synchro-termine.png||click:378,456 sleep:8"
)

# The pictures asked for, by file name.
wanted=("$@")
is_wanted() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

work=$(mktemp -d)
xvfb_pid=
app_pid=
stop_app() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
}
cleanup() {
  stop_app
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One demo folder for every picture; the synchronisation reads a share holding a
# workbook that goes in and one whose line the database refuses.
scripts/demo-folder.sh "$work/demo" "$build" >/dev/null
mkdir -p "$work/partage"
printf '\n[Synchro]\nServeur=%s\nDossier=ventes\n' "$work/partage" >>"$work/demo/automat.ini"
mkdir -p "$work/partage/ventes"
cp tests/sync/data/normal.xls "$work/partage/ventes/MACHINE6-ventes.xls"
cp tests/sync/data/refus.xls "$work/partage/ventes/MACHINE6-refus.xls"
cp "$work/demo/demo.sqlite" "$work/demo.sqlite"

display=:$((300 + RANDOM % 200))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.2; done

window_id() { # the visible window whose title is $1
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1
}

wait_window() {
  local _
  for _ in $(seq 60); do
    [ -n "$(window_id "$1")" ] && return 0
    sleep 0.5
  done
  echo "screenshots: no window « $1 »" >&2
  return 1
}

take() { # FILE WINDOW STEPS
  local file=$1 title=${2//_/ } steps=$3 step xy last=
  # Each picture starts from the demo as made: no run before changes what it shows.
  rm -rf "$work/demo/SyncrhoServ"* "$work/demo/rejetés"
  cp "$work/demo.sqlite" "$work/demo/demo.sqlite"
  rm -f "$work/demo/demo.sqlite-wal" "$work/demo/demo.sqlite-shm"
  XDG_RUNTIME_DIR=$work AUTOMAT_HOME=$work/demo "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_window "Gestion de"
  sleep 1.5
  # Without a window manager nothing gives the main window the keyboard: a click does.
  xdotool mousemove 1000 700 click 1
  for step in $steps; do
    case $step in
      click:*) xy=${step#click:}; xdotool mousemove "${xy%,*}" "${xy#*,}" click 1 ;;
      double:*) xy=${step#double:}; xdotool mousemove "${xy%,*}" "${xy#*,}" click --repeat 2 1 ;;
      key:*) xdotool key "${step#key:}" ;;
      type:*) xdotool type --delay 30 "${step#type:}" ;;
      wait:*) wait_window "$(echo "${step#wait:}" | tr _ ' ')"; last=$(window_id "$(echo "${step#wait:}" | tr _ ' ')") ;;
      in:*) xy=${step#in:}; xdotool mousemove --window "$last" "${xy%,*}" "${xy#*,}" click 1 ;;
      focus:*) xdotool windowfocus --sync "$(window_id "$(echo "${step#focus:}" | tr _ ' ')")" ;;
      sleep:*) sleep "${step#sleep:}" ;;
      *) echo "screenshots: unknown step $step" >&2; return 1 ;;
    esac
    sleep 0.4
  done
  # The pointer is moved off the picture, so that no button shows as hovered.
  xdotool mousemove 1023 767
  sleep 0.8
  kill -0 "$app_pid" 2>/dev/null || { echo "screenshots: the program ended; $(cat "$work/app.log")" >&2; return 1; }
  local target=root
  [ -n "$title" ] && target=$(window_id "$title")
  mkdir -p "$(dirname "$file")"
  import -window "$target" "$work/shot.png"
  # 256 colours without dithering: the windows' flat colours stay exact, the file small.
  convert "$work/shot.png" -dither None -colors 256 -strip "PNG8:$file"
  stop_app
  echo "$file"
}

for entry in "${pictures[@]}"; do
  IFS='|' read -r file title steps <<<"$entry"
  is_wanted "$file" || continue
  take "$file" "$title" "$steps"
done
