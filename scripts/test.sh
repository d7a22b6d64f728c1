#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; fi
npm ci --prefix integrations/companion --no-audit --no-fund --loglevel=error
scripts/build.sh default
ctest --preset default -j2
