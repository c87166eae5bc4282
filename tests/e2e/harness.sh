# Sourced by the end-to-end scripts: a scratch folder, a tmux session of
# 80x25 for the real binary, and the helpers that read its screen and type
# on it. Arguments: a short name for the session, the binary.
[ -n "${VELM_E2E_TRACE:-}" ] && set -x
velm=$2
work=$(mktemp -d)
session="velm-e2e-$1-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

screen() { tmux capture-pane -p -t "$session"; }
# Up to 30 seconds: a build with the sanitizers is slow to draw.
wait_for() {
  for _ in $(seq 1 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "never shown: $1"; screen; exit 1
}
keys() { tmux send-keys -t "$session" "$@"; }
# Answers mount prompts and closing lines until `done_text` is shown; the
# after-archive question gets `action`, and "Ok to remove empty
# directory?" Y where the screen then shows `remove` (N elsewhere, or
# always without it).
answer_until() {
  local done_text=$1 action=$2 remove=${3:-}
  for _ in $(seq 1 600); do
    now=$(screen)
    if grep -qF -- "$done_text" <<<"$now"; then return 0
    elif grep -qF "Action to perfrom on archived files:" <<<"$now"; then keys "$action"
    elif grep -qF "Ok to remove empty directory?" <<<"$now"; then
      if [ -n "$remove" ] && grep -qF -- "$remove" <<<"$now"; then keys Y; else keys N; fi
    elif grep -qF "Waiting" <<<"$now" || grep -qF "Press <Enter> to continue" <<<"$now"; then keys Enter
    fi
    sleep 0.2
  done
  echo "never shown: $done_text"; screen; exit 1
}
# From the main menu: the automatic archive of the current directory, as
# its form comes, with its subdirectories when asked for `tree`, no
# descriptions and no group; the run's questions are the caller's.
archive_through_menus() {
  keys A
  wait_for "Select Archive type"
  keys C
  wait_for "Do you want to enter descriptions"
  keys N
  wait_for "Press F10 to begin"
  if [ "${1:-}" = tree ]; then keys Down Down Y F10; else keys F10; fi
  wait_for "Do you want this to be group archive?"
  keys N
}
# From the main menu: every archived file that matches `pattern` restored
# through the restore form, back at the main menu afterwards.
restore_through_menus() {
  keys R
  wait_for "Pattern to restore"
  keys Down Down "$1" F10
  wait_for "or Restore them"
  keys R
  answer_until "Restore request has been completed successfully." Enter
  keys Enter
  wait_for "Main Menu"
}
