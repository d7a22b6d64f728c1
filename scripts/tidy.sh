#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on every source file of src/, with the build's compile commands (build/, or
# the directory given). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (build first)" >&2; exit 1; }
# Only src/: the build's generated files (moc, resources) are not ours.
status=0
out=$(run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$(pwd)/src/" 2>&1) || status=$?
printf '%s\n' "$out" | grep -v '^Running\|^clang-tidy-[0-9]* \|warnings\? generated\|^Suppressed\|^Use -header-filter\|^Enabled checks\|^$' || true
if [ "$status" -ne 0 ]; then
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: no finding"
