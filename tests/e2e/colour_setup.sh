#!/usr/bin/env bash
# The colour set-up in a real terminal: the menus' normal colour moved one
# background row (0x71 becomes 0x01) and the textured background switched
# off are saved; after a restart the options file holds the byte, the menu
# is drawn in the new colours and no texture character is drawn.
set -euo pipefail
source "$(dirname "$0")/harness.sh" colours "$1"
mkdir -p "$work/home"

start() {
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
  wait_for "Main Menu"
}
menu_row() { tmux capture-pane -e -p -t "$session" | grep -F "Archive files to diskette"; }

start
before=$(menu_row)
screen | grep -qF $'\u2591' || { echo "the default background is not textured"; exit 1; }
keys U
wait_for "Utilties"
keys S
wait_for "Select Colors"
keys Enter
wait_for "Use SpaceBar to move setting"
keys Down Enter
wait_for "Select Colors"
keys X
wait_for "Use a textured background?"
keys N
wait_for "Select Colors"
keys Escape
wait_for "Main Menu"
keys E
wait_for "velm ended: 0"
tmux kill-session -t "$session"

test "$(od -An -tx1 -j $((310 + 6 * 3)) -N1 "$work/home/VLXMORIX.DAT" | tr -d ' ')" = 01
start
after=$(menu_row)
[ "$before" != "$after" ] || { echo "the menu is drawn as before"; exit 1; }
if screen | grep -qF $'\u2591'; then echo "texture still drawn"; screen; exit 1; fi
keys E
wait_for "velm ended: 0"
