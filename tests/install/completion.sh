#!/usr/bin/env bash
# The bash completion: host options after --, the drive kinds after
# --drive X=. Argument: the completion script.
set -euo pipefail
source "$1"
fail() { echo "FAILED: $*"; exit 1; }

# Completes the last of the given words; answers COMPREPLY joined by spaces.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _velm
  echo "${COMPREPLY[*]}"
}

got=$(complete_words velm --)
[ "$got" = "--home --drive --printer --mono --help --version" ] || fail "velm --<TAB>: $got"
got=$(complete_words velm --h)
[ "$got" = "--home --help" ] || fail "velm --h<TAB>: $got"
cd "$(mktemp -d)"
got=$(complete_words velm --drive A=)
[ "$got" = "A=shelf: A=removable:" ] || fail "--drive A=<TAB>: $got"
got=$(complete_words velm --drive e=sh)
[ "$got" = "e=shelf:" ] || fail "--drive e=sh<TAB>: $got"
got=$(complete_words velm --printer c)
[ "$got" = "command:" ] || fail "--printer c<TAB>: $got"
