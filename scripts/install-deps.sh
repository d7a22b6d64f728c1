#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent; works as root or
# through sudo. Packages already present are not fetched again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-multimedia-dev
  libboost1.81-dev nlohmann-json3-dev libqrcodegencpp-dev libzip-dev libxlsxwriter-dev zlib1g-dev
  fonts-material-design-icons-iconfont fonts-noto-color-emoji qt6-translations-l10n
  libbenchmark-dev clang-format clang-tidy
  chromium zbar-tools xvfb xauth xdotool curl
  ola iproute2 liblo-tools
  libmosquitto-dev mosquitto mosquitto-clients openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (then it brings its own npm): only fill what is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
