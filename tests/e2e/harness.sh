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
# after-archive question gets `action`.
answer_until() {
  local done_text=$1 action=$2
  for _ in $(seq 1 600); do
    now=$(screen)
    if grep -qF -- "$done_text" <<<"$now"; then return 0
    elif grep -qF "Action to perfrom on archived files:" <<<"$now"; then keys "$action"
    elif grep -qF "Waiting" <<<"$now" || grep -qF "Press <Enter> to continue" <<<"$now"; then keys Enter
    fi
    sleep 0.2
  done
  echo "never shown: $done_text"; screen; exit 1
}
