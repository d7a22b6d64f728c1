#!/usr/bin/env bash
# Builds the Debian package from a Release build: build-release/cuevane_<version>_<arch>.deb.
# Install it with: sudo apt-get install ./build-release/cuevane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
need=(dpkg-dev file librsvg2-bin appstream desktop-file-utils)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
appstreamcli validate --no-net packaging/linux/app.cuevane.Cuevane.metainfo.xml
desktop-file-validate packaging/linux/app.cuevane.Cuevane.desktop
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCUEVANE_BUILD_TESTS=OFF -DCUEVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-release
(cd build-release && cpack -G DEB)
ls -1 build-release/cuevane_*.deb
