#!/usr/bin/env bash
# Help in a real terminal: the help file ships beside the binary and is
# copied into a fresh data directory; F1 on the main menu shows its panel, a
# key follows a link, and Esc gives the main menu back as it was.
set -euo pipefail
source "$(dirname "$0")/harness.sh" help "$1"

mkdir -p "$work/home" "$work/cwd"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$work/cwd' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
before=$(screen)
keys F1
wait_for " VELMORIX HELP #1 "
wait_for "<Enter> <Esc> <Alt>"
keys 1
wait_for " VELMORIX HELP #2 "
wait_for "Choose how the files to archive are picked"
keys Escape
for _ in $(seq 1 100); do
  [ "$(screen)" = "$before" ] && break
  sleep 0.1
done
if [ "$(screen)" != "$before" ]; then echo "the main menu did not come back"; screen; exit 1; fi
keys E
wait_for "velm ended: 0"

cmp "$work/home/VELM.HLP" "$(dirname "$velm")/VELM.HLP"
