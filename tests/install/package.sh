#!/usr/bin/env bash
# Builds the Debian package from the build directory with CPack: its name,
# its dependencies as dpkg-shlibdeps found them (the C++ run time and
# ncurses, nothing of the test or build tools), the same tree as the install
# test under /usr, and no lintian error. Argument: the build directory.
set -euo pipefail
build=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
version=$(grep -E '^CMAKE_PROJECT_VERSION:' "$build/CMakeCache.txt" | cut -d= -f2-)
deb="$work/out/velmorix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out"; fail "no $deb"; }

dpkg-deb --info "$deb" >"$work/info"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
echo "Depends: $depends"
for lib in libc6 libstdc++6 libncursesw6; do
  grep -q "$lib" <<<"$depends" || fail "$lib missing from Depends"
done
for unwanted in libstorm libgtest libgmock libbenchmark; do
  grep -q "$unwanted" <<<"$depends" && fail "$unwanted in Depends"
done
grep -q '^ Description: frees disk space' "$work/info" || fail "no short description"
grep -q '^  A full-screen terminal program' "$work/info" || fail "no long description"

dpkg-deb -x "$deb" "$work/tree"
diff <(cd "$work/tree/usr" && find . -type f | sed 's|^\./||' | sort) "$here/tree.txt" ||
  fail "the package's tree differs from tree.txt"

command -v lintian >/dev/null || fail "lintian is missing (bash scripts/setup.sh installs it)"
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
exit 0
