#!/usr/bin/env bash
# Files come back as they were, in the real binary: a tree of 0755, 0644,
# 0600 and 0444 files in 0700 directories, long and UTF-8 names, times
# with odd seconds and nanoseconds (and, as root, other owners and groups)
# is archived through the menus with its originals deleted and its emptied
# subdirectories removed, then brought back by `velm 'C:\TREE\*.*' /P /R`
# with no one at a terminal. find shows the same tree, and the contents
# are the same.
set -euo pipefail
source "$(dirname "$0")/harness.sh" round-trip "$1"

tree="$work/c/TREE"
mkdir -p "$work/home" "$tree/Private Stuff" "$tree/GONE"
printf '#!/bin/sh\necho run\n' > "$tree/run.sh"
printf 'plain notes\n' > "$tree/notes.txt"
printf 'for one eye\n' > "$tree/secret"
printf 'look, do not touch\n' > "$tree/READONLY.TXT"
printf 'utf-8\n' > "$tree/Private Stuff/Ünïcødé notes.txt"
head -c 30000 /dev/urandom > "$tree/Private Stuff/a rather long file name.data"
printf 'its directory goes with it\n' > "$tree/GONE/LAST.TXT"
chmod 0755 "$tree/run.sh" "$tree/GONE/LAST.TXT"
chmod 0644 "$tree/notes.txt" "$tree/Private Stuff/Ünïcødé notes.txt"
chmod 0600 "$tree/secret" "$tree/Private Stuff/a rather long file name.data"
chmod 0444 "$tree/READONLY.TXT"
chmod 0700 "$tree/Private Stuff" "$tree/GONE"
format='%P %m %T@ %s\n'
if [ "$(id -u)" = 0 ]; then
  n=0
  while IFS= read -r -d '' entry; do
    chown -h "$((1000 + n)):$((2000 + n))" "$entry"
    n=$((n + 1))
  done < <(find "$tree" -mindepth 1 -print0)
  format='%P %m %T@ %s %U %G\n'
fi
# Odd seconds and a fraction each; children first, so nothing changes a
# directory's time after it is set.
second=1700000001
while IFS= read -r -d '' entry; do
  touch -h -m -d "@$second.$((123456789 + second % 1000))" "$entry"
  second=$((second + 2))
done < <(find "$tree" -depth -print0)
listing() { find "$tree" -printf "$format" | LC_ALL=C sort; }
before=$(listing)
sums=$(cd "$tree" && find . -type f -exec sha256sum {} + | LC_ALL=C sort)

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' --drive 'C=$work/c' \
     --drive 'A=shelf:$work/shelf' /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
archive_through_menus tree
# Delete the originals; the emptied subdirectories go, the tree (the
# current directory) stays.
answer_until "Main Menu" D 'TREE\'
keys E
wait_for "velm ended: 0"
test -z "$(ls -A "$tree")" || { echo "not deleted:"; ls -AR "$tree"; exit 1; }

set +e
VELMORIX_HOME="$work/home" timeout 120 "$velm" --drive "C=$work/c" --drive "A=shelf:$work/shelf" \
  'C:\TREE\*.*' /P /R </dev/null >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" = 0 ] || { echo "/P /R ended with $code"; cat "$work/err"; exit 1; }

diff <(echo "$before") <(listing)
diff <(echo "$sums") <(cd "$tree" && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
