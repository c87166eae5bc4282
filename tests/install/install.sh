#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR whose path holds a space and
# checks the tree; runs the installed velm --version and --help with no data
# directory (they create none), then starts it in tmux: F1 shows help from
# the file installed under its prefix, copied into a fresh data directory.
# A copy of the program with no help file anywhere says so on F1.
# Argument: the build directory.
set -euo pipefail
[ -n "${VELM_E2E_TRACE:-}" ] && set -x
build=$1
here=$(dirname "$0")
work=$(mktemp -d)
session="velm-install-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

dest="$work/dest dir"
DESTDIR="$dest" cmake --install "$build" >/dev/null
prefix=$(grep -E '^CMAKE_INSTALL_PREFIX:' "$build/CMakeCache.txt" | cut -d= -f2-)
root="$dest$prefix"
diff <(cd "$root" && find . -type f | sed 's|^\./||' | sort) "$here/tree.txt" ||
  fail "the installed tree differs from tree.txt"
velm="$root/bin/velm"

# No terminal and no data directory: nothing may be created.
absent="$work/absent"
run_bare() { env -u XDG_DATA_HOME HOME="$absent/home" VELMORIX_HOME="$absent/data" "$velm" "$@" </dev/null; }
version=$(run_bare --version) || fail "--version ended with $?"
[[ $version =~ ^velm\ [0-9]+(\.[0-9]+)*$ ]] || fail "--version printed: $version"
run_bare --help >"$work/help" || fail "--help ended with $?"
grep -q -- '--drive X=SPEC' "$work/help" || fail "--help lacks the host options"
grep -q -- '/F:n' "$work/help" || fail "--help lacks the switches"
grep -q 'man velm' "$work/help" || fail "--help does not point at the man page"
[ ! -e "$absent" ] || fail "--help or --version created $(find "$absent")"

# Starts a velm in tmux on a fresh data directory and opens help.
start_and_press_f1() {
  local program=$1 home=$2
  mkdir -p "$home"
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work' && VELMORIX_HOME='$home' TERM=xterm-256color '$program' /NC; echo \"velm ended: \$?\"; sleep 30"
  wait_for "Main Menu"
  tmux send-keys -t "$session" F1
}
screen() { tmux capture-pane -p -t "$session"; }
wait_for() {
  for _ in $(seq 1 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "never shown: $1"; screen; exit 1
}
wait_gone() {
  for _ in $(seq 1 300); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  echo "still shown: $1"; screen; exit 1
}
# Closes what F1 showed with `key` and leaves the program from its menu.
close_and_exit() {
  tmux send-keys -t "$session" "$1"
  wait_gone "$2"
  tmux send-keys -t "$session" E
  wait_for "velm ended: 0"
}

if command -v tmux >/dev/null; then
  start_and_press_f1 "$velm" "$work/home"
  wait_for " VELMORIX HELP #1 "
  close_and_exit Escape " VELMORIX HELP #1 "
  cmp "$work/home/VELM.HLP" "$root/share/velmorix/VELM.HLP" || fail "help file not copied from the prefix"

  # The program alone, away from any prefix that holds a help file.
  if [ ! -e "$prefix/share/velmorix/VELM.HLP" ]; then
    mkdir -p "$work/alone/bin"
    cp "$velm" "$work/alone/bin/velm"
    start_and_press_f1 "$work/alone/bin/velm" "$work/home2"
    wait_for "Error 2 accessing help file"
    tmux send-keys -t "$session" Enter
    wait_for "DOS Explanation of error 2 is: File not found"
    close_and_exit Enter "DOS Explanation"
  fi
else
  echo "tmux missing: the installed program was not started in a terminal"
fi
