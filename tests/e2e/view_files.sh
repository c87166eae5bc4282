#!/usr/bin/env bash
# The real binary in a real terminal (tmux): V in the manual selection on a
# directory, on a text file (tabs, a 120-character line, 600 lines: End
# shows the 497th read and no further) and on a document (a wrapped paragraph and
# a page break), then back to the list and out with Exit.
set -euo pipefail
source "$(dirname "$0")/harness.sh" view "$1"

tree="$work/tree"
mkdir -p "$work/home" "$tree/SUB"
{
  printf 'tab\there\n'
  printf 'x%.0s' $(seq 1 119); printf 'Y\n'
  for n in $(seq 3 600); do printf 'line %d\n' "$n"; done
} > "$tree/TEXT.TXT"
{
  # Mark, text offset 16, then the text: a paragraph the document's own
  # wrap breaks, a page break, one more line.
  printf '\377WPC\020\000\000\000\000\000\000\000\000\000\000\000'
  for n in $(seq 1 30); do printf 'word%02d ' "$n"; done
  printf '\n\014after the break\n'
} > "$tree/MEMO.DOC"
# The listing: " <PARENT>", " <ROOT>", SUB, then the newest file first.
touch -d '2026-12-01 10:00' "$tree/MEMO.DOC"
touch -d '2026-12-02 10:00' "$tree/TEXT.TXT"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
tmux send-keys -t "$session" A
wait_for "Select Archive type"
tmux send-keys -t "$session" S
for _ in $(seq 1 100); do
  now=$(screen)
  grep -qF "Select files for archival" <<<"$now" && break
  grep -qF "descriptions" <<<"$now" && tmux send-keys -t "$session" N
  sleep 0.1
done
wait_for "TEXT.TXT"

tmux send-keys -t "$session" Down Down V
wait_for "Cannot view directory"
tmux send-keys -t "$session" Enter

tmux send-keys -t "$session" Down V
wait_for " TEXT.TXT  "
wait_for "tab     here"
wait_for "xxxxxxxxxxY"
screen | grep -qF "line 3"
# The 120-character line takes two reads, so the 497th read is line 496.
tmux send-keys -t "$session" End
wait_for "line 496"
if screen | grep -qF "line 497"; then echo "line 497 shown"; screen; exit 1; fi
tmux send-keys -t "$session" Escape
wait_for "Select files for archival"

tmux send-keys -t "$session" Down V
wait_for " MEMO.DOC  "
wait_for "word01 word02"
wait_for "======================================================================"
wait_for "after the break"
tmux send-keys -t "$session" Escape
wait_for "Select files for archival"

tmux send-keys -t "$session" Escape
wait_for "Main Menu"
tmux send-keys -t "$session" E
wait_for "velm ended: 0"
