#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with, when any is missing.
# Sourced by run-demo and run-tests; .ci/run calls it too.
set -euo pipefail
PEL_PACKAGES=(g++ make cmake libgtest-dev libncurses-dev procps tmux python3 clang libinih-dev libbenchmark-dev iproute2 file valgrind libclang-rt-dev man-db groff-base dpkg-dev locales)
missing=()
for p in "${PEL_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
