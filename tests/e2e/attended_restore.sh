#!/usr/bin/env bash
# /R with someone at the terminal: a file archived by a batch run and
# edited since is restored over the edit once the user answers Yes to the
# overwrite question; the run ends with its success message and code 0.
set -euo pipefail
source "$(dirname "$0")/harness.sh" attended-r "$1"

mkdir -p "$work/home" "$work/c/DATA"
printf 'the archived words\n' >"$work/c/DATA/NOTES.TXT"
touch -d '2020-01-01 12:00' "$work/c/DATA/NOTES.TXT"
drives=(--drive "C=$work/c,size=4M" --drive "A=shelf:$work/shelf")
VELMORIX_HOME="$work/home" "$velm" "${drives[@]}" 'C:\DATA\*.*' /ND /BA </dev/null >/dev/null 2>&1 ||
  { echo "the batch archive failed"; exit 1; }
test -s "$work/shelf/0001/ARCHIVE.DAT"
printf 'edited since\n' >"$work/c/DATA/NOTES.TXT"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' ${drives[*]} 'C:\\DATA\\NOTES.TXT' /R /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Insert archive disk 1"
keys Enter
wait_for "already exists.  Ok to replace?"
keys Y
wait_for "Restore request has been completed successfully."
keys Enter
wait_for "velm ended: 0"
test "$(cat "$work/c/DATA/NOTES.TXT")" = "the archived words"
