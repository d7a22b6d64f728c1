#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a number of seconds: scripts/fuzz.sh NAME SECONDS
# NAME is one of tests/fuzz/fuzz_*.cpp without the prefix (json_readers, import_file, http_router, ...).
# New inputs found go to build-fuzz/corpus/NAME; crashes to build-fuzz/crash-*. Copy a crash that a fix
# handles into tests/fuzz/corpus/NAME so that every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:?usage: scripts/fuzz.sh NAME SECONDS}"
seconds="${2:-60}"
[ -f "tests/fuzz/fuzz_${name}.cpp" ] || { echo "no fuzz target '${name}'" >&2; exit 2; }

scripts/install-deps.sh
if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCUEVANE_FUZZ=ON -DCUEVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "fuzz_${name}"
mkdir -p "build-fuzz/corpus/${name}"
cd build-fuzz
ASAN_OPTIONS=detect_leaks=0 "tests/fuzz/fuzz_${name}" -max_total_time="${seconds}" -max_len=262144 \
  "corpus/${name}" "../tests/fuzz/corpus/${name}"
