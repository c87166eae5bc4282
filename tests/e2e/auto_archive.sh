#!/usr/bin/env bash
# The real binary in a real terminal on the embedded default (C: the host
# root): "sCan files automatically" over a tree with a subdirectory, a long
# name and a link, onto shelf medium 0001, with placeholders afterwards.
set -euo pipefail
source "$(dirname "$0")/harness.sh" auto "$1"

tree="$work/tree"
mkdir -p "$work/home" "$tree/sub"
printf 'first file\n' > "$tree/plain.txt"
printf 'a name DOS never had\n' > "$tree/A rather long name.text"
printf 'one level down\n' > "$tree/sub/inner.txt"
ln -s plain.txt "$tree/link"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
tmux send-keys -t "$session" A
wait_for "Select Archive type"
tmux send-keys -t "$session" C
wait_for "Do you want to enter descriptions"
tmux send-keys -t "$session" N
wait_for "Press F10 to begin"
tmux send-keys -t "$session" Down Down Y F10
wait_for "Do you want this to be group archive?"
tmux send-keys -t "$session" N
# The mount prompt, the run's closing line and the action question, in
# whatever order they come, until the main menu is back.
for _ in $(seq 1 600); do
  now=$(screen)
  if grep -qF "Main Menu" <<<"$now"; then break
  elif grep -qF "Action to perfrom on archived files:" <<<"$now"; then tmux send-keys -t "$session" A
  elif grep -qF "Waiting" <<<"$now" || grep -qF "Press <Enter> to continue" <<<"$now"; then
    tmux send-keys -t "$session" Enter
  fi
  sleep 0.2
done
wait_for "Main Menu"
tmux send-keys -t "$session" E
wait_for "velm ended: 0"

for file in plain.txt "A rather long name.text" sub/inner.txt; do
  test "$(stat -c %s "$tree/$file")" = 0
  test "$(date -r "$tree/$file" +%H:%M:%S)" = 00:00:00
done
test "$(readlink "$tree/link")" = plain.txt
test -s "$work/home/shelf/0001/ARCHIVE.DAT"
for name in PLAIN.TXT INNER.TXT; do grep -qa "$name" "$work/home/VLXFILIX.DAT"; done
