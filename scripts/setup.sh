#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (the man page and the
# Debian package among them) and the benchmarks need, only those that are
# missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libncurses-dev libstorm-dev tmux clang libclang-rt-14-dev attr
          man-db groff-base dpkg-dev file lintian mtools dosfstools strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
