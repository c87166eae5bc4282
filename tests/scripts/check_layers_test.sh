#!/usr/bin/env bash
# The layering check on a small tree: it passes as it stands, and each bad
# include below, added to a copy, makes it fail and name the file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../scripts/check_layers.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

bash "$check" "$here/layers" || { echo "FAIL: the clean tree was refused"; exit 1; }

cases=(
  'src/platform/dos.hpp|#include "frame/program.hpp"'
  'src/kit/kit.cpp|#include "store/options.hpp"'
  'src/implode/implode.cpp|#include "media/pf.hpp"'
  'src/frame/program.hpp|#include "app/startup.hpp"'
  'src/kit/kit.cpp|  #  include "app/startup.hpp"'
  'src/sort/sort.cpp|#include "frame/program.hpp"'
  'src/sort/sort.cpp|#include "kit/kit.hpp"'
  'src/frame/program.hpp|void f() { ::mkdir(p.c_str(), 0777); }'
  'src/kit/kit.cpp|void f() { ::renameat2(AT_FDCWD, a, AT_FDCWD, b, 0); }'
  'src/frame/program.hpp|void f() { fs::remove(host); }'
)
failed=0
for c in "${cases[@]}"; do
  file="${c%%|*}"
  line="${c#*|}"
  rm -rf "$scratch/tree" && cp -r "$here/layers" "$scratch/tree"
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
