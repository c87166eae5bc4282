#!/usr/bin/env bash
# A batch run of root's that archives with Delete part of a tree another
# user owns. The attacker (uid 2001) owns C:\SHARE; the victim (uid 2002)
# owns C:\HOME\VICTIM. Once the delete list is written, the attacker
# swaps C:\SHARE\SUB for a link to the victim's directory, which holds a
# file of the same name, size and time; in a sticky shared directory he
# removes his own README.TXT, whose DOS name then finds the victim's
# Readme.txt. Whatever he does, the victim's files stay as they were.
# Needs root (to act as the two users); skipped otherwise.
set -euo pipefail
[ -n "${VELM_E2E_TRACE:-}" ] && set -x
velm=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: acting as two users needs root and setpriv"
  exit 0
fi
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

attacker=2001
victim=2002
as() { local uid=$1; shift; setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
fail() { echo "FAILED: $*"; for f in "$work"/err "$work"/home/VELMORIX.LOG; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

run() {
  set +e
  VELMORIX_HOME="$work/home" timeout 120 "$velm" --drive "C=$work/c,size=4M" --drive "A=shelf:$work/shelf" \
    "$@" </dev/null >"$work/out" 2>"$work/err"
  code=$?
  set -e
}

# Fresh drives, the options' after-archive action Delete (offset 96).
fresh() {
  rm -rf "$work/home" "$work/c" "$work/shelf"
  mkdir -p "$work/home" "$work/c/SHARE/SUB" "$work/c/HOME/VICTIM" "$work/c/PUB"
  chmod 1777 "$work/c/PUB"
  run
  printf '1' | dd of="$work/home/VLXMORIX.DAT" bs=1 seek=96 conv=notrunc status=none
}

# The victim's file, made by the victim, with the stamp of `like`.
victim_file() {
  as $victim sh -c "printf '%s' '$2' >'$1' && chmod 640 '$1'"
  touch -r "$3" "$1"
}

# Waits as the attacker for the delete list, then runs `swap`.
attack_when_listed() {
  as $attacker timeout 60 bash -c "until [ -e '$work/home/VELMORIX.DEL' ]; do :; done; $1" &
  attacker_pid=$!
}

check_victim() {
  [ -f "$1" ] || fail "the victim's $1 was deleted"
  [ "$(cat "$1")" = "$2" ] || fail "the victim's $1 was changed"
  [ "$(stat -c %a "$1")" = 640 ] || fail "the victim's $1 changed its mode"
}

# 1. The directory swapped for a link to the victim's. Tried until the
# swap came before the delete step (the attacker's note still in OLD).
in_time=0
for attempt in 1 2 3 4 5; do
  fresh
  printf 'attacker note!' >"$work/c/SHARE/SUB/NOTE.TXT"
  touch -d '2020-01-01 12:00' "$work/c/SHARE/SUB/NOTE.TXT"
  chown -R $attacker:$attacker "$work/c/SHARE"
  chown $victim:$victim "$work/c/HOME/VICTIM"
  victim_file "$work/c/HOME/VICTIM/NOTE.TXT" 'victims note!!' "$work/c/SHARE/SUB/NOTE.TXT"
  attack_when_listed "mv '$work/c/SHARE/SUB' '$work/c/SHARE/OLD' && ln -s ../HOME/VICTIM '$work/c/SHARE/SUB'"
  run 'C:\SHARE\SUB\*.*' /F:9M /DEL /BA
  kill $attacker_pid 2>/dev/null || true
  wait $attacker_pid 2>/dev/null || true
  check_victim "$work/c/HOME/VICTIM/NOTE.TXT" 'victims note!!'
  if [ -f "$work/c/SHARE/OLD/NOTE.TXT" ]; then in_time=1; break; fi
done
[ $in_time = 1 ] || echo "note: the swap never came before the delete step in 5 tries"

# 2. The case shadow: README.TXT holds the DOS name until its owner
# removes it; then the same DOS name finds the victim's Readme.txt.
fresh
as $attacker sh -c "printf 'attacker readme' >'$work/c/PUB/README.TXT'"
touch -d '2020-01-01 12:00' "$work/c/PUB/README.TXT"
victim_file "$work/c/PUB/Readme.txt" 'a victim readme' "$work/c/PUB/README.TXT"
attack_when_listed "rm -f '$work/c/PUB/README.TXT'"
run 'C:\PUB\README.TXT' /F:9M /DEL /BA
kill $attacker_pid 2>/dev/null || true
wait $attacker_pid 2>/dev/null || true
check_victim "$work/c/PUB/Readme.txt" 'a victim readme'

echo "hostile users: the victim's files stayed"
