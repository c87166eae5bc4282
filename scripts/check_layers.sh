#!/usr/bin/env bash
# Fails when a layer reaches up. The folders of src/ stand on floors, and a
# file includes only from its own floor or those below it:
#
#   0  platform kit implode   stand-ins for the machine; they know nothing of
#                             the program
#   1  sort                   the external sort, on the platform alone
#   2  frame                  the shared frame and the Program context
#   3  store                  the options record and the indexes
#   4  media transfer         the volume records call the pump, and the pump
#                             writes through the buffered archive file
#   5  archive restore maintain viewer help setup   the activities
#   6  app                    the spine, known only to itself and main.cpp
#
# The one exception is the state: frame/program.hpp, and the state headers
# it includes, may include any folder's state.hpp (plain data, held by the
# one context), and nothing else of a higher floor. Checks the tree under the
# given root (the repository by default).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root/src"

declare -A floor=(
  [platform]=0 [kit]=0 [implode]=0
  [sort]=1
  [frame]=2
  [store]=3
  [media]=4 [transfer]=4
  [archive]=5 [restore]=5 [maintain]=5 [viewer]=5 [help]=5 [setup]=5
  [app]=6
)
# Folders that stand on less than their floor allows.
declare -A reaches_only=(
  [sort]="platform sort"
)

status=0
complain() {
  echo "layering: $1" >&2
  status=1
}

sources() { find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sed 's|^\./||' | sort; }

# Quoted includes only: "folder/name.hpp" names a folder of src/; a name
# without a folder is a neighbour in the same folder.
includes() {
  sources | xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/[^"]*"' | \
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1 \2 \3/'
}

is_state_header() { [[ "$1" == */state.hpp ]]; }

while read -r file; do
  folder="${file%%/*}"
  [ -n "${floor[$folder]+set}" ] || complain "src/${file}: ${folder}/ stands on no floor; give it one in scripts/check_layers.sh"
done < <(sources | grep /)

while read -r file line target; do
  where="src/${file}:${line} includes \"${target}\""
  to="${target%%/*}"
  if [[ "$file" != */* ]]; then
    continue  # main.cpp, the Linux entry, stands above everything
  fi
  from="${file%%/*}"
  [ -n "${floor[$from]+set}" ] || continue  # already refused above
  if [ -z "${floor[$to]+set}" ]; then
    complain "${where}: ${to}/ stands on no floor"
    continue
  fi
  if [ "$to" = app ] && [ "$from" != app ]; then
    complain "${where}: only app/ itself and main.cpp know the spine"
    continue
  fi
  if [ -n "${reaches_only[$from]+set}" ]; then
    case " ${reaches_only[$from]} " in
      *" $to "*) ;;
      *) complain "${where}: ${from}/ reaches only ${reaches_only[$from]}" ;;
    esac
    continue
  fi
  ((floor[$to] <= floor[$from])) && continue
  if { [ "$file" = frame/program.hpp ] || is_state_header "$file"; } && is_state_header "$target"; then
    continue  # the context sees every layer's state
  fi
  complain "${where}: ${from}/ (floor ${floor[$from]}) reaches up to ${to}/ (floor ${floor[$to]})"
done < <(includes)

# Host paths are for showing and logging: above the platform nothing is made,
# changed or removed through one, since what a path leads to may change
# between looking and acting. The platform acts on what it found.
while IFS= read -r hit; do
  complain "src/${hit%%:*}: acts on a host path; use the DOS services (they act on what they found)"
done < <(sources | grep -vE '^(platform/|main\.cpp$)' | \
           xargs -r grep -HnE '::(mkdir|rmdir|unlink|unlinkat|rename|renameat2?|chmod|chown|lchown|truncate|symlink|link)[[:space:]]*\(|fs::(remove|remove_all|rename|create_directory|create_directories|permissions|resize_file)[[:space:]]*\(' || true)

exit "$status"
