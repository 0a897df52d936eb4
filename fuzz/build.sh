#!/usr/bin/env bash
# Builds the fuzz targets into build/fuzz/ with clang 16 (libFuzzer, ASan, UBSan).
#   fuzz/build.sh            configure and build
# Needs: apt-get install -y clang-16 libclang-rt-16-dev cmake ninja-build libdeflate-dev zlib1g-dev
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cxx="${CXX:-clang++-16}"
cmake -S "$root/fuzz" -B "$root/build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$root/build/fuzz"
