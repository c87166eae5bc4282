#!/usr/bin/env bash
# The indexes rebuilt from the volumes alone: a tree archived with Delete
# onto a shelf of several volumes, the data directory's indexes removed and
# the last volume's saved copy of them cut away, `velm --rebuild-index A:`,
# and then everything restored through the menus, identical to the tree.
set -euo pipefail
source "$(dirname "$0")/harness.sh" rebuild "$1"

tree="$work/c/DATA"
mkdir -p "$work/home" "$tree/SUB"
for i in 1 2 3; do head -c 300000 /dev/urandom >"$tree/FILE$i.BIN"; done
seq 1 40000 >"$tree/SUB/NUMBERS.TXT"
printf 'a short note\n' >"$tree/NOTE.TXT"
: >"$tree/EMPTY.TXT"
touch -d '2020-01-01 12:00' "$tree"/* "$tree"/SUB/*
cp -a "$tree" "$work/expected"
drives=(--drive "C=$work/c,size=4M" --drive "A=shelf:$work/shelf,size=500K")

(cd "$tree" && VELMORIX_HOME="$work/home" "$velm" "${drives[@]}" 'C:\DATA\*.*' /P /F:5M /DEL /BA \
  </dev/null >/dev/null 2>"$work/err") || { echo "the batch archive failed"; cat "$work/err"; exit 1; }
test ! -e "$tree/FILE1.BIN" || { echo "the originals were not deleted"; exit 1; }
last=$(ls "$work/shelf" | sort | tail -1)
test "$last" != 0001 || { echo "the set holds one volume only"; exit 1; }

# The indexes lost, and the saved copy too: the last volume's data ends
# before it and its label records none.
rm "$work/home/VLXFILIX.DAT" "$work/home/VLXVOLIX.DAT" "$work/home/VLXGRPIX.DAT"
label="$work/shelf/$last/VOL_$last.VOL"
save_start=$(od -An -tu4 -j30 -N4 "$label" | tr -d ' ')
truncate -s "$save_start" "$work/shelf/$last/ARCHIVE.DAT"
printf 'N' | dd of="$label" bs=1 seek=12 conv=notrunc status=none
before=$(cd "$work/shelf" && find . -type f -exec sha256sum {} + | sort)

set +e
VELMORIX_HOME="$work/home" "$velm" "${drives[@]}" --rebuild-index A: </dev/null >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" = 0 ] || { echo "--rebuild-index ended with $code"; cat "$work/err"; exit 1; }
grep -qF "6 archived files found on" "$work/err" || { echo "not all files found"; cat "$work/err"; exit 1; }
test "$(cd "$work/shelf" && find . -type f -exec sha256sum {} + | sort)" = "$before" ||
  { echo "a volume changed"; exit 1; }

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tree' && VELMORIX_HOME='$work/home' TERM=xterm-256color '$velm' ${drives[*]} /NC; echo \"velm ended: \$?\"; sleep 30"
wait_for "Main Menu"
restore_through_menus '*.*'
keys E
wait_for "velm ended: 0"

diff -r "$work/expected" "$tree" || { echo "the tree did not come back identical"; exit 1; }
