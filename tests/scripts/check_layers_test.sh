#!/usr/bin/env bash
# The layering check on a small tree with a file on every floor: it passes
# as it stands (media and transfer reach each other, so do the activities,
# the context and the state headers see every state, the spine sees all),
# and each bad line below, added to a copy, makes it fail and name the file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../scripts/check_layers.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

bash "$check" "$here/layers" || { echo "FAIL: the clean tree was refused"; exit 1; }

cases=(
  # Each floor reaches no higher one.
  'src/platform/dos.hpp|#include "frame/program.hpp"'
  'src/kit/kit.cpp|#include "store/options.hpp"'
  'src/implode/implode.cpp|#include "media/pf.hpp"'
  'src/sort/sort.cpp|#include "frame/program.hpp"'
  'src/frame/screen.cpp|#include "store/groups.hpp"'
  'src/store/groups.cpp|#include "media/pf.hpp"'
  'src/media/pf.cpp|#include "archive/progress.hpp"'
  'src/transfer/pump.cpp|#include "restore/restore_run.hpp"'
  'src/restore/restore_run.cpp|#include "app/startup.hpp"'
  'src/frame/program.hpp|#include "app/startup.hpp"'
  'src/kit/kit.cpp|  #  include "app/startup.hpp"'
  # The sort stands on the platform alone, below its floor's reach.
  'src/sort/sort.cpp|#include "kit/kit.hpp"'
  # Only the context and the state headers see a higher layer's state, and
  # they see nothing else of it.
  'src/frame/screen.cpp|#include "media/state.hpp"'
  'src/frame/program.hpp|#include "transfer/pump.hpp"'
  'src/media/state.hpp|#include "archive/run_screen.hpp"'
  # Every folder stands on a floor.
  'src/gadgets/gadget.cpp|#include "frame/program.hpp"'
  'src/app/startup.cpp|#include "gadgets/gadget.hpp"'
  # Host paths are not acted on above the platform.
  'src/frame/program.hpp|void f() { ::mkdir(p.c_str(), 0777); }'
  'src/kit/kit.cpp|void f() { ::renameat2(AT_FDCWD, a, AT_FDCWD, b, 0); }'
  'src/frame/program.hpp|void f() { fs::remove(host); }'
)
failed=0
for c in "${cases[@]}"; do
  file="${c%%|*}"
  line="${c#*|}"
  rm -rf "$scratch/tree" && cp -r "$here/layers" "$scratch/tree"
  mkdir -p "$(dirname "$scratch/tree/$file")"
  echo "$line" >> "$scratch/tree/$file"
  if bash "$check" "$scratch/tree" 2> "$scratch/err"; then
    echo "FAIL: passed with $line in $file"
    failed=1
  elif ! grep -q "$file" "$scratch/err"; then
    echo "FAIL: the complaint about $line does not name $file:"
    cat "$scratch/err"
    failed=1
  fi
done
exit "$failed"
