#!/usr/bin/env bash
# The real binary in a real terminal: a small tree archived with the
# originals kept, one file edited afterwards; "Remove files after archival"
# removes the files that still match their records and keeps the edited
# one; "prEpare files for auto-restore" then makes the removed files again
# as placeholders (0 bytes, 12:00am, the archived date), their emptied
# directory made again too, and still keeps the edited one.
set -euo pipefail
source "$(dirname "$0")/harness.sh" zorvdel "$1"

tree="$work/tree"
expected="$work/expected"
mkdir -p "$work/home" "$tree/SUB"
printf 'first file\n' > "$tree/PLAIN.TXT"
head -c 70000 /dev/urandom > "$tree/SUB/INNER.TXT"
printf 'edited later\n' > "$tree/EDITED.TXT"
touch -d '1992-06-03 14:10:00' "$tree/PLAIN.TXT" "$tree/SUB/INNER.TXT" "$tree/EDITED.TXT"
cp -a "$tree" "$expected"

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
archive_through_menus tree
answer_until "Main Menu" N
for f in PLAIN.TXT SUB/INNER.TXT EDITED.TXT; do cmp "$expected/$f" "$tree/$f"; done

printf 'a line more\n' >> "$tree/EDITED.TXT"
cp "$tree/EDITED.TXT" "$work/edited"

keys U
wait_for "Remove files after archival"
keys R
wait_for "Press F10 to begin or ESC to abort"
keys F10
wait_for "process them immediately?"
keys P
wait_for "Are you sure you wish to delete the files now?"
keys Y
wait_for "File on disk is different size than when archived... Skipping"
keys Enter
wait_for "Files successfully deleted"
keys Enter
wait_for "Main Menu"
test ! -e "$tree/PLAIN.TXT"
test ! -e "$tree/SUB/INNER.TXT"
cmp "$work/edited" "$tree/EDITED.TXT"
rmdir "$tree/SUB"

keys U
wait_for "prEpare files for auto-restore"
keys E
wait_for "Do you want to continue?"
keys Y
wait_for "Press F10 to begin or ESC to abort"
keys F10
wait_for "process them immediately?"
keys P
wait_for "Are you sure you wish to reset time/size on files?"
keys Y
wait_for "File on disk is different size than when archived... Skipping"
keys Enter
wait_for "File successfully processed"
keys Enter
wait_for "Main Menu"
keys E
wait_for "velm ended: 0"

for f in PLAIN.TXT SUB/INNER.TXT; do
  test -f "$tree/$f"
  test ! -s "$tree/$f"
  test "$(date -r "$tree/$f" '+%F %T')" = "1992-06-03 00:00:00"
done
cmp "$work/edited" "$tree/EDITED.TXT"
