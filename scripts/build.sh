#!/usr/bin/env bash
# build.sh [plain|asan]: configures and builds one of the two builds.
#   plain -> build/       (warnings as errors), programs in build/bin
#   asan  -> build-asan/  (AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  plain) cmake -S . -B build -DPEL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
         cmake --build build -j"$jobs" ;;
  asan)  cmake -S . -B build-asan -DPEL_WERROR=ON -DPEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
         cmake --build build-asan -j"$jobs" ;;
  *) echo "usage: build.sh [plain|asan]" >&2; exit 2 ;;
esac
