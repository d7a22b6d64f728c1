#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec build/src/host/cuevane
