#!/usr/bin/env bash
# Applies .clang-format to our C++ sources; with --check, changes nothing and fails when a file is not in
# the style (and says which).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'src/*.mm' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files in the style"
else
  clang-format -i "${files[@]}"
fi
