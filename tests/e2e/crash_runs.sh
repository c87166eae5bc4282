#!/usr/bin/env bash
# The real binary, with no one there (standard input from /dev/null),
# killed or starved where that hurts most: a placeholder run killed at each
# time stamp and rename, a data drive that fills up, a restore killed in
# the middle of a big file, a volume taken away while the run goes on.
# Every file is judged afterwards; each case is judged on its own, and the
# cases that fail are named at the end.
set -uo pipefail
[ -n "${VELM_E2E_TRACE:-}" ] && set -x
velm=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kills and delays come from strace; where it cannot trace (no ptrace
# in a container, say) those cases are skipped, and say so.
can_trace=yes
strace -f -o /dev/null true 2>/dev/null || can_trace=no

# --- one world per case: C:\DATA, the data directory, a shelf on A: -------

d=""           # the world of the case running
csize=4M       # C:'s capacity
ashelf=""      # extra settings of the shelf drive (",size=700K")

fresh() {
  d="$work/$1"
  rm -rf "$d"
  mkdir -p "$d/home" "$d/c/DATA"
}

# Files of random bytes (they do not shrink), all chosen by age alike.
make_files() {
  local count=$1 size=$2 i
  for i in $(seq 1 "$count"); do head -c "$((size + i * 37))" /dev/urandom >"$d/c/DATA/F$i.BIN"; done
  touch -d '2020-01-01 12:00' "$d"/c/DATA/*
  cp -r "$d/c/DATA" "$d/originals"
}

# velm on the case's world with extra host options before the job; sets
# `code`. `tracer`, when not empty, is the strace command put in front.
tracer=()
# The subshell keeps the shell's own word on a killed job off the output.
run() {
  (VELMORIX_HOME="$d/home" timeout 300 "${tracer[@]}" "$velm" --drive "C=$d/c,size=$csize" \
    --drive "A=shelf:$d/shelf$ashelf" "$@" </dev/null >>"$d/out" 2>>"$d/err"
   exit $?) 2>/dev/null
  code=$?
}

# The options record's after-archive action (offset 96): '1' delete,
# '2' placeholders that restore the file when asked for.
set_delete_action() {
  run  # a first start creates the data files
  printf '%s' "$1" | dd of="$d/home/VLXMORIX.DAT" bs=1 seek=96 conv=notrunc status=none
}

# How often the job calls `syscall`, run on a copy of the world.
count_calls() {
  local syscall=$1 here=$d
  shift
  rm -rf "$work/count" && cp -a "$d" "$work/count"
  d="$work/count"
  tracer=(strace -f -o "$d/trace" -e "trace=$syscall")
  run "$@"
  tracer=()
  d=$here
  grep -c " $syscall(" "$work/count/trace"
}

# Which write of the job, counted over all its writes, is the middle one
# of those that go to the file being restored (its temporary name): the
# run's other writes (log, indexes, messages) vary with buffer sizes.
middle_write_to_restored_file() {
  local here=$d
  rm -rf "$work/count" && cp -a "$d" "$work/count"
  d="$work/count"
  tracer=(strace -f -y -o "$d/trace" -e "trace=write")
  run "$@"
  tracer=()
  d=$here
  awk '/ write\(/ { n++; if ($0 ~ /VELM[0-9]+\.\$\$\$>/) at[++k] = n }
       END { print (k ? at[int((k + 1) / 2)] : 0) }' "$work/count/trace"
}

# The job killed at the n-th call of `syscall`; fails unless it was.
run_killed_at() {
  local syscall=$1 n=$2
  shift 2
  tracer=(strace -f -o /dev/null -e "trace=$syscall" -e "inject=$syscall:signal=KILL:when=$n")
  run "$@"
  tracer=()
  [ "$code" = 137 ] || { echo "not killed at $syscall #$n (exit $code)"; return 1; }
}

# Every original present and identical.
all_identical() {
  local f differ=0
  for f in "$d"/originals/*; do
    cmp -s "$f" "$d/c/DATA/$(basename "$f")" || { echo "differs or is gone: $(basename "$f")"; differ=1; }
  done
  return $differ
}

no_work_files_left() {
  local left
  left=$(find "$d/c" -name 'VELM????.$$$')
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
}

show_world() {
  echo "--- standard error"; cat "$d/err"
  echo "--- VELMORIX.LOG"; cat "$d/home/VELMORIX.LOG" 2>/dev/null
}

# --- 1. a placeholder run killed at each time stamp and each rename --------

placeholder_run_killed() {
  [ "$can_trace" = yes ] || { echo "SKIPPED: strace cannot trace here"; return 0; }
  local archive=('C:\DATA\*.*' /F:3M /DEL /BA) syscall total n
  fresh placeholders
  make_files 6 500000
  set_delete_action 2
  for syscall in utimensat renameat; do
    total=$(count_calls "$syscall" "${archive[@]}")
    [ "$total" -gt 0 ] || { echo "the run never calls $syscall"; return 1; }
    for n in $(seq 1 "$total"); do
      fresh placeholders
      make_files 6 500000
      set_delete_action 2
      run_killed_at "$syscall" "$n" "${archive[@]}" || return 1
      run "${archive[@]}"
      run 'C:\DATA\*.*' /R
      [ "$code" = 0 ] || { echo "killed at $syscall #$n: the restore ends with $code"; show_world; return 1; }
      all_identical || { echo "killed at $syscall #$n"; show_world; return 1; }
      no_work_files_left || return 1
    done
  done
}

# --- 2. the data drive full in the middle of a 300-file run ----------------

data_drive_full() {
  local archive=('C:\DATA\*.*' /F:3900K /DEL /BA)
  fresh full
  make_files 300 1000
  set_delete_action 1
  run --drive "V=$d/home,size=84K" "${archive[@]}"
  run "${archive[@]}"
  [ "$code" = 0 ] || { echo "the run with space ends with $code"; show_world; return 1; }
  run 'C:\DATA\*.*' /R
  [ "$code" = 0 ] || { echo "the restore ends with $code"; show_world; return 1; }
  all_identical || { show_world; return 1; }
  if grep -qF "Damaged file index" "$d/err" "$d/home/VELMORIX.LOG"; then
    echo "an index was left damaged"; show_world; return 1
  fi
}

# --- 3. a restore killed in the middle of a big file ------------------------

restore_killed() {
  [ "$can_trace" = yes ] || { echo "SKIPPED: strace cannot trace here"; return 0; }
  local action restore=('C:\DATA\F1.BIN' /R)
  csize=8M
  # 1: the file is restored anew; 2: over its placeholder.
  for action in 1 2; do
    fresh "restore$action"
    make_files 1 3000000
    set_delete_action "$action"
    run 'C:\DATA\*.*' /F:7M /DEL /BA
    [ "$code" = 0 ] || { echo "action $action: the archive run ends with $code"; show_world; return 1; }
    cmp -s "$d/originals/F1.BIN" "$d/c/DATA/F1.BIN" && { echo "action $action: the original stayed"; return 1; }
    run_killed_at write "$(middle_write_to_restored_file "${restore[@]}")" "${restore[@]}" || return 1
    # Part of the file is on the disk, under whatever name.
    [ -n "$(find "$d/c/DATA" -type f -size +100k -size -2900k)" ] || { echo "action $action: not killed inside the file"; return 1; }
    run "${restore[@]}"
    [ "$code" = 0 ] || { echo "action $action: the restore again ends with $code"; show_world; return 1; }
    all_identical || { echo "action $action"; show_world; return 1; }
    no_work_files_left || return 1
  done
  csize=4M
}

# --- 4. a shelf's medium taken away while the next volume is written --------

volume_taken_away() {
  [ "$can_trace" = yes ] || { echo "SKIPPED: strace cannot trace here"; return 0; }
  fresh gone
  make_files 6 500000
  ashelf=",size=700K"
  set_delete_action 1
  # Each new medium's directory is held up a little after it is made, so
  # that medium 2 is surely gone while volume 3 is written.
  (
    while [ ! -d "$d/shelf/0003" ]; do sleep 0.01; done
    rm -rf "$d/shelf/0002"
  ) &
  local watcher=$!
  tracer=(strace -f -o /dev/null -e "trace=mkdir,mkdirat" -e "inject=mkdir,mkdirat:delay_exit=300000")
  run 'C:\DATA\*.*' /F:3900K /DEL /BA
  tracer=()
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  ashelf=""
  [ ! -d "$d/shelf/0002" ] || { echo "medium 2 was never taken away"; return 1; }
  [ "$code" = 8 ] || { echo "exit $code, not 8"; show_world; return 1; }
  all_identical || { show_world; return 1; }
  grep -qF "Archive volume 2 can no longer be found in drive A:." "$d/err" || { echo "no message"; show_world; return 1; }
  grep -qF "ARCHIVE:VOLUME 2 MISSING FROM A:" "$d/home/VELMORIX.LOG" || { echo "no log line"; show_world; return 1; }
}

failed=()
for case in placeholder_run_killed data_drive_full restore_killed volume_taken_away; do
  echo "=== $case"
  if ("$case"); then echo "passed: $case"; else failed+=("$case"); echo "FAILED: $case"; fi
done
if ((${#failed[@]})); then
  echo "crash runs: failed: ${failed[*]}"
  exit 1
fi
echo "crash runs: all cases passed"
