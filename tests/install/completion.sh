#!/usr/bin/env bash
# The bash completion: host options after --, the drive kinds after
# --drive X=, the printer kinds, read from the line as readline splits it.
# Argument: the completion script.
set -euo pipefail
source "$1"
fail() { echo "FAILED: $*"; exit 1; }
cd "$(mktemp -d)"
mkdir srv

# Completes at the end of `line`; answers COMPREPLY joined by spaces.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMPREPLY=()
  _velm
  echo "${COMPREPLY[*]}"
}

# A line, then what the completion answers, with readline's own word breaks
# and with none.
cases=(
  "velm --|--home --drive --printer --mono --rebuild-index --help --version|--home --drive --printer --mono --rebuild-index --help --version"
  "velm --rebuild-index |A: B:|A: B:"
  "velm --h|--home --help|--home --help"
  "velm --drive A=|shelf: removable: srv/|A=shelf: A=removable: A=srv/"
  "velm --drive e=sh|shelf:|e=shelf:"
  "velm --drive A=s|shelf: srv/|A=shelf: A=srv/"
  "velm --printer c|command:|command:"
  "velm --mono --drive  D=rem|removable:|D=removable:"
  "velm C:\\\\DATA|||"
)
for case in "${cases[@]}"; do
  IFS='|' read -r line split whole <<<"$case"
  COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
  got=$(complete_line "$line")
  [ "$got" = "$split" ] || fail "'$line<TAB>' gave '$got', not '$split'"
  COMP_WORDBREAKS=$' \t\n'
  got=$(complete_line "$line")
  [ "$got" = "$whole" ] || fail "'$line<TAB>' without breaks gave '$got', not '$whole'"
done
