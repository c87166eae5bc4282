#!/usr/bin/env bash
# The real binary in a real terminal (tmux): it starts on a fresh data
# directory, shows the main menu, runs an F3 command, and leaves with Exit,
# giving the terminal back.
set -euo pipefail
source "$(dirname "$0")/harness.sh" start "$1"

mkdir -p "$work/home" "$work/cwd"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$work/cwd' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
wait_for "V E L M O R I X"
tmux send-keys -t "$session" F3
wait_for "Enter DOS command to execute:"
tmux send-keys -t "$session" "echo e2e-ran" Enter
wait_for "Press any key to continue..."
tmux send-keys -t "$session" x
wait_for "Main Menu"
tmux send-keys -t "$session" E
wait_for "velm ended: 0"

test "$(stat -c %s "$work/home/VLXMORIX.DAT")" = 430
grep -q "DOSCMD:echo e2e-ran" "$work/home/VELMORIX.LOG"
