#!/usr/bin/env bash
# The man page formats without a groff warning, has a NAME line whatis can
# read, and its OPTIONS section names every host option and every switch of
# the program's switch table. Argument: the source tree.
set -euo pipefail
src=$1
page=$src/doc/velm.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/warnings"
[ -s "$work/warnings" ] && { cat "$work/warnings"; fail "groff warnings"; }
lexgrog "$page" | grep -q '"velm - ' || fail "lexgrog finds no NAME line"

groff -man -Tascii -P-cbou "$page" 2>/dev/null |
  sed -n '/^OPTIONS/,/^ENVIRONMENT/p' >"$work/options"
[ -s "$work/options" ] || fail "no OPTIONS section"

names_in() {  # a name stands alone: no letter or digit right after it
  local name=$1
  if [[ $name == *[A-Za-z0-9] ]]; then
    grep -qE -- "(^|[^A-Za-z0-9/-])${name}([^A-Za-z0-9]|\$)" "$work/options"
  else
    grep -qF -- "$name" "$work/options"
  fi
}

# The switch table's rows: {"LETTERS", length, Reach::..., apply}. Rows that
# only refuse a switch written wrongly have nothing to document.
switches=$(grep -oE '\{"[A-Z0-9:]+", *[0-9]+, *Reach::[a-z_]+,( *[a-z_]+)?' "$src/src/app/inparm.cpp" |
  grep -vE ', *refuse[a-z_]*$' | sed -E 's/^\{"([^"]+)".*/\1/')
[ "$(wc -w <<<"$switches")" -ge 20 ] || fail "switch table not found in inparm.cpp"
missing=()
for letters in $switches; do names_in "/$letters" || missing+=("/$letters"); done

host_options=$(grep -oE '"--[a-z]+' "$src/src/main.cpp" | tr -d '"' | sort -u)
[ -n "$host_options" ] || fail "no host options found in main.cpp"
for option in $host_options; do names_in "$option" || missing+=("$option"); done

((${#missing[@]} == 0)) || fail "not in OPTIONS: ${missing[*]}"
