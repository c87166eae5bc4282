#!/usr/bin/env bash
# The real binary in a real terminal with a printer file: two files
# archived, then "List archived files" through its five layouts and F8 to
# LPT1; then Restore, List: one file tagged, the list sorted in archive
# date order and printed to LPT1 and to a file. Both listings of that order
# hold the same rows; the program ends with 0.
set -euo pipefail
source "$(dirname "$0")/harness.sh" list "$1"
# Waits until the printer file has grown past `size` bytes and settled.
wait_printed() {
  for _ in $(seq 1 100); do
    [ "$(stat -c %s "$printer" 2>/dev/null || echo 0)" -gt "$1" ] && return 0
    sleep 0.1
  done
  echo "nothing printed"; exit 1
}

tree="$work/tree"
printer="$work/printer.txt"
mkdir -p "$work/home" "$tree"
printf 'alpha\n' > "$tree/ALPHA.TXT"
printf 'beta beta\n' > "$tree/BETA.TXT"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' --printer 'file:$printer' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
archive_through_menus
answer_until "Main Menu" N

keys L
wait_for "Pattern to list"
keys F10
wait_for "List stats -"
wait_for "ALPHA.TXT"
for heading in ArcDate Description "Group Name" "Host path and name" "Time"; do
  keys o
  wait_for "$heading"
done
keys F8
wait_for "Select which printer you would like to use."
keys Enter
wait_printed 0
first_job=$(stat -c %s "$printer")
keys Escape
wait_for "Main Menu"

keys R
wait_for "Pattern to restore"
keys F10
wait_for "or Restore them"
keys L
wait_for "<SPACE> toggles"
keys Right
keys s
wait_for "Change Sort order"
keys A
wait_for "<SPACE> toggles"
keys F8
wait_for "Select which printer you would like to use."
keys Enter
wait_printed "$first_job"
keys F8
wait_for "Select which printer you would like to use."
keys F
wait_for "Enter the target filename:"
keys LIST.TXT Enter
for _ in $(seq 1 100); do [ -s "$tree/LIST.TXT" ] && break; sleep 0.1; done
keys Escape
wait_for "Main Menu"
keys E
wait_for "velm ended: 0"

grep -q "Velmorix listing of archive files as of" "$printer"
grep -q "ALPHA.TXT" "$tree/LIST.TXT"
grep -q "BETA.TXT" "$tree/LIST.TXT"
# The second printer job and the file are the same listing, rows in order.
cmp <(tail -c "$(stat -c %s "$tree/LIST.TXT")" "$printer") "$tree/LIST.TXT"
test "$(grep -c $'\r$' "$tree/LIST.TXT")" = "$(wc -l < "$tree/LIST.TXT")"
