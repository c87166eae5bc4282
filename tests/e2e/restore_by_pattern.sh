#!/usr/bin/env bash
# The real binary in a real terminal on the embedded default (C: the host
# root): a small tree archived with "sCan files automatically", deleted,
# then its *.TXT files restored through the main menu's restore form and
# compared byte for byte; the file of another pattern stays away.
set -euo pipefail
source "$(dirname "$0")/harness.sh" restore "$1"

tree="$work/tree"
expected="$work/expected"
mkdir -p "$work/home" "$tree/SUB"
printf 'first file\n' > "$tree/PLAIN.TXT"
head -c 70000 /dev/urandom > "$tree/SUB/INNER.TXT"
printf 'not asked for\n' > "$tree/OTHER.DAT"
cp -a "$tree" "$expected"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
archive_through_menus tree
answer_until "Main Menu" N

rm -r "$tree/PLAIN.TXT" "$tree/SUB" "$tree/OTHER.DAT"

restore_through_menus '*.TXT'
keys E
wait_for "velm ended: 0"

cmp "$expected/PLAIN.TXT" "$tree/PLAIN.TXT"
cmp "$expected/SUB/INNER.TXT" "$tree/SUB/INNER.TXT"
# The archived stamp comes back, to DOS's two seconds.
stamp_gap=$(( $(date -r "$expected/PLAIN.TXT" +%s) - $(date -r "$tree/PLAIN.TXT" +%s) ))
test "$stamp_gap" -ge 0 -a "$stamp_gap" -le 2
test ! -e "$tree/OTHER.DAT"
