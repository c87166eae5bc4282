#!/usr/bin/env bash
# Host names in the real binary and a real terminal: a directory of long,
# mixed-case, spaced and UTF-8 names (one of them a directory) archived with
# "sCan files automatically" and deleted, then restored through the restore
# form: every file is back under its own name, byte for byte. Between the
# two, the list shows them in its fifth layout (F6), the host path and
# name, and prints their whole host paths.
set -euo pipefail
source "$(dirname "$0")/harness.sh" host-names "$1"

tree="$work/tree"
expected="$work/expected"
mkdir -p "$work/home" "$tree/Long Directory Name"
printf 'quarterly figures\n' > "$tree/Quarterly Report 2026.txt"
printf 'mixed case\n' > "$tree/ReadMe.md"
printf 'upper case\n' > "$tree/README.MD"
printf 'spaced\n' > "$tree/notes with spaces.txt"
printf 'utf-8\n' > "$tree/Ünïcødé notes.txt"
head -c 50000 /dev/urandom > "$tree/Long Directory Name/inner file.txt"
cp -a "$tree" "$expected"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' --printer 'file:$work/printer.txt' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
archive_through_menus tree
# Delete the originals; of the emptied directories only the long-named one
# goes (the tree itself is the current directory).
answer_until "Main Menu" D 'TREE\'
test -z "$(ls -A "$tree")" || { echo "not deleted:"; ls -AR "$tree"; exit 1; }

keys L
wait_for "Pattern to list"
keys F10
wait_for "List stats -"
keys F6 F6 F6 F6
wait_for "Host path and name"
wait_for '\tree\Long Directory Name\inner file.txt'
wait_for '\tree\Quarterly Report 2026.txt'
keys F8
wait_for "Select which printer you would like to use."
keys Enter
for _ in $(seq 1 100); do grep -q 'notes.txt' "$work/printer.txt" 2>/dev/null && break; sleep 0.1; done
keys Escape
wait_for "Main Menu"
grep -qF 'Host path and name' "$work/printer.txt"
grep -qF '\tree\Long Directory Name\inner file.txt' "$work/printer.txt"
grep -qF '\tree\Ünïcødé notes.txt' "$work/printer.txt"

restore_through_menus '*.*'
keys E
wait_for "velm ended: 0"

diff <(cd "$expected" && ls -R) <(cd "$tree" && ls -R)
diff -r "$expected" "$tree"
