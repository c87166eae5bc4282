#!/usr/bin/env bash
# Fails when a lower layer reaches up: platform, kit and implode are
# stand-ins for the machine and know nothing of the program, the external
# sort stands on the platform alone, and the spine in app/ is known only to
# itself and to the Linux entry. Checks the tree under the given root (the
# repository by default).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root/src"

status=0
complain() {
  echo "layering: $1" >&2
  status=1
}

# Quoted includes only: "folder/name.hpp" names a folder of src/.
includes_of() {
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$@" 2>/dev/null | \
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2 \3/'
}

sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) 2>/dev/null; }

# Each lower layer and the folders it may reach.
declare -A may_include=(
  [platform]="platform kit implode"
  [kit]="platform kit implode"
  [implode]="platform kit implode"
  [sort]="platform sort"
)

for lower in "${!may_include[@]}"; do
  [ -d "$lower" ] || continue
  while read -r where target; do
    [ -n "$where" ] || continue
    case "$target" in
      */*) ;;
      *) continue ;;  # a neighbour in the same folder
    esac
    case " ${may_include[$lower]} " in
      *" ${target%%/*} "*) ;;
      *) complain "src/${where} includes \"${target}\": ${lower} reaches only ${may_include[$lower]}" ;;
    esac
  done < <(sources "$lower" | sort | while read -r f; do includes_of "$f"; done)
done

while read -r where target; do
  [ -n "$where" ] || continue
  case "$where" in
    app/* | main.cpp:*) continue ;;
  esac
  case "$target" in
    app/*) complain "src/${where} includes \"${target}\": only app/ itself and main.cpp know the spine" ;;
  esac
done < <(sources . | sed 's|^\./||' | sort | while read -r f; do includes_of "$f"; done)

# Host paths are for showing and logging: above the platform nothing is made,
# changed or removed through one, since what a path leads to may change
# between looking and acting. The platform acts on what it found.
while IFS= read -r hit; do
  complain "src/${hit%%:*}: acts on a host path; use the DOS services (they act on what they found)"
done < <(sources . | sed 's|^\./||' | grep -vE '^(platform/|main\.cpp$)' | sort | \
           xargs -r grep -HnE '::(mkdir|rmdir|unlink|unlinkat|rename|renameat2?|chmod|chown|lchown|truncate|symlink|link)[[:space:]]*\(|fs::(remove|remove_all|rename|create_directory|create_directories|permissions|resize_file)[[:space:]]*\(' || true)

exit "$status"
