#!/usr/bin/env bash
# The real binary in an 80x25 tmux pane: V on a 50 MB and on a 50 KB text
# file of numbered lines, to the first screen and, with End sent once it
# shows, to the last viewable line; the same for `less +G` on the 497 lines
# the viewer can show. The pane is polled, so figures carry its few
# milliseconds of polling. Prints milliseconds and the binary's VmHWM.
# Usage: view_in_terminal.sh path/to/velm [runs]
set -euo pipefail
velm=$1
runs=${2:-5}
work=$(mktemp -d)
session="velm-view-bench-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
shown() { tmux capture-pane -p -t "$session" | grep -qF -- "$1"; }
wait_for() {
  for _ in $(seq 1 20000); do shown "$1" && return 0; done
  echo "never shown: $1" >&2; tmux capture-pane -p -t "$session" >&2; exit 1
}

numbered() { awk -v size="$2" 'BEGIN { n = 1; while (total < size) { line = sprintf("%08d\r", n++); print line; total += 10 } }' | head -c "$2" > "$1"; }
mkdir -p "$work/home" "$work/large" "$work/small"
numbered "$work/large/NUMBERS.TXT" $((50 * 1024 * 1024))
numbered "$work/small/NUMBERS.TXT" $((50 * 1024))
head -n 497 "$work/small/NUMBERS.TXT" > "$work/HEAD.TXT"

view() {
  local dir=$1
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$dir' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; sleep 30"
  wait_for "Main Menu"
  tmux send-keys -t "$session" A
  wait_for "Select Archive type"
  tmux send-keys -t "$session" S
  for _ in $(seq 1 200); do
    shown "Select files for archival" && break
    shown "descriptions" && tmux send-keys -t "$session" N
  done
  wait_for "NUMBERS.TXT"
  # " <PARENT>", " <ROOT>", NUMBERS.TXT
  tmux send-keys -t "$session" Down Down
  sleep 0.3
  local start first end pid hwm
  start=$(now_ms)
  tmux send-keys -t "$session" V
  wait_for "00000001"
  first=$(now_ms)
  tmux send-keys -t "$session" End
  wait_for "00000497"
  end=$(now_ms)
  pid=$(pgrep -n -f "$velm /NC" || true)
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo "?")
  echo "$(basename "$dir") first_ms=$((first - start)) end_ms=$((end - start)) vm_hwm_kb=$hwm"
  tmux kill-session -t "$session"
}

less_end() {
  local start end
  start=$(now_ms)
  tmux new-session -d -s "$session" -x 80 -y 25 "TERM=xterm-256color less +G '$work/HEAD.TXT'; sleep 30"
  wait_for "00000497"
  end=$(now_ms)
  echo "less_end_ms=$((end - start))"
  tmux kill-session -t "$session"
}

for _ in $(seq 1 "$runs"); do
  view "$work/large"
  view "$work/small"
  less_end
done
