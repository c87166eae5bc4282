#!/usr/bin/env bash
# The real binary as cron would run it: no terminal (standard input from
# /dev/null, output to files), on a drive C: of 4,000,000 bytes with a
# shelf on A:. Each case checks the exit code, the files and the log.
set -euo pipefail
[ -n "${VELM_E2E_TRACE:-}" ] && set -x
velm=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; for f in "$work"/err "$work"/home/VELMORIX.LOG; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

# Fresh drives: C:\DATA holds six files of 500,000 bytes (noise, so that
# they do not shrink), about 3,000,000 bytes of the drive's 4,000,000.
fresh() {
  rm -rf "$work/home" "$work/c" "$work/floppy"
  mkdir -p "$work/home" "$work/c/DATA" "$work/floppy"
  for i in 1 2 3 4 5 6; do head -c 500000 /dev/urandom >"$work/c/DATA/FILE$i.BIN"; done
  touch -d '2020-01-0'"$1"' 12:00' "$work"/c/DATA/*
}

# Runs velm with the given arguments; sets `code`.
run() {
  set +e
  VELMORIX_HOME="$work/home" timeout 120 "$velm" --drive "C=$work/c,size=4M" --drive "A=${ADRIVE:-shelf:$work/shelf}" \
    "$@" </dev/null >"$work/out" 2>"$work/err"
  code=$?
  set -e
}

# The options record's `delete` action (offset 96): '1' delete, '3' ask.
set_delete_action() {
  run  # a first start creates the data files (and ends with 8: no job)
  printf '%s' "$1" | dd of="$work/home/VLXMORIX.DAT" bs=1 seek=96 conv=notrunc status=none
}

left() { ls "$work/c/DATA" | wc -l; }
log_has() { grep -qF -- "$1" "$work/home/VELMORIX.LOG" || fail "log lacks: $1"; }

# 1. Archive until 2,000,000 bytes are free, deleting what was archived:
# with the options as created (action Ask), /DEL asks nothing.
fresh 1
run 'C:\DATA\*.*' /F:2M /DEL /BA
[ "$code" = 0 ] || fail "archive with delete: exit $code"
log_has "INPARM:"
log_has "ARCHIVE:COMPLETED"
# 1,000,000 bytes were free: two files of 500,000 reach the target.
[ "$(left)" = 4 ] || fail "archive with delete: $(left) files left"
test -s "$work/shelf/0001/ARCHIVE.DAT" || fail "no volume written"
! grep -qF "Action to perfrom" "$work/home/VELMORIX.LOG" "$work/err" || fail "archive with delete: asked"

# 2. The target is met already: nothing to do, and that is no failure.
run 'C:\DATA\*.*' /F:1K /BA
[ "$code" = 0 ] || fail "target met: exit $code"

# 3. The options say Ask and the command line says nothing: no one is
# there, so the originals stay.
fresh 2
set_delete_action 3
run 'C:\DATA\*.*' /F:2M
[ "$code" = 0 ] || fail "ask: exit $code"
[ "$(left)" = 6 ] || fail "ask: originals gone"
log_has "UNATTENDED:Action to perfrom on archived files:, None"
grep -qF "Action to perfrom on archived files:, None" "$work/err" || fail "ask: not on standard error"

# 4. A second volume on a drive fed by hand: the run cannot complete, the
# originals are untouched, and the job fails.
fresh 3
set_delete_action 1
ADRIVE="removable:$work/floppy,size=700K" run 'C:\DATA\*.*' /F:3M /DEL /BA
[ "$code" = 8 ] || fail "hand-fed second volume: exit $code"
[ "$(left)" = 6 ] || fail "hand-fed second volume: originals touched"
log_has "UNATTENDED:Insert NEW archive diskette 2 into drive A., Quit"

# 5. /R brings placeholders back byte for byte and keeps an edited file.
fresh 4
set_delete_action 2
cp -r "$work/c/DATA" "$work/originals"
run 'C:\DATA\*.*' /F:3M /DEL /BA
[ "$code" = 0 ] || fail "placeholders: exit $code"
placeholders=$(find "$work/c/DATA" -size 0 | wc -l)
[ "$placeholders" -ge 1 ] || fail "no placeholder made"
edited=$(find "$work/c/DATA" -size 0 | head -1)
echo "edited since" >"$edited"
run 'C:\DATA\*.*' /R
[ "$code" = 0 ] || fail "restore: exit $code"
log_has "RESTORE:VERIFY"
[ "$(cat "$edited")" = "edited since" ] || fail "restore replaced an edited file"
for f in "$work"/c/DATA/*; do
  [ "$f" = "$edited" ] || cmp -s "$f" "$work/originals/$(basename "$f")" || fail "restore: $f differs"
done
rm -rf "$work/originals"

# 6. A tree named by its host names: archived with /P and deleted, its
# folder removed, and brought back whole by /P /R under the same spelling.
fresh 5
set_delete_action 1
reports="$work/c/DATA/Quarterly Reports"
mkdir -p "$reports/Second Half"
printf 'first quarter\n' >"$reports/Q1 figures.txt"
printf 'fourth quarter\n' >"$reports/Second Half/q4.txt"
cp -r "$reports" "$work/reports"
run 'C:\DATA\Quarterly Reports\*.*' /P /DEL /BA
[ "$code" = 0 ] || fail "host-named tree: archive exit $code"
[ -z "$(find "$reports" -type f)" ] || fail "host-named tree: originals left"
rm -rf "$reports"
run 'C:\DATA\Quarterly Reports\*.*' /P /R
[ "$code" = 0 ] || fail "host-named tree: restore exit $code"
diff -r "$work/reports" "$reports" || fail "host-named tree: not restored as it was"
rm -rf "$work/reports"

# 7. A refused switch, and a run with no job: 8 at once, nothing waited for.
run /X
[ "$code" = 8 ] || fail "/X: exit $code"
grep -qF "Invalid parameter" "$work/err" || fail "/X: no message on standard error"
run
[ "$code" = 8 ] || fail "no job: exit $code"
grep -qF "no job" "$work/err" || fail "no job: no note on standard error"
echo "batch runs: all cases passed"
