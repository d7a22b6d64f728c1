#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, checks what it put in place, starts the
# installed program offscreen with the automatic server start and asks its server for the status, then
# removes the package. Run by CI; needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
deb=$(ls -1 build-release/cuevane_*.deb | head -1)
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
home=$(mktemp -d)
pid=""
extra_pids=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for p in "${extra_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$home"
  "${sudo[@]}" apt-get remove -y -q cuevane >/dev/null 2>&1 || true
}
trap cleanup EXIT

"${sudo[@]}" apt-get install -y -q "./$deb"
dpkg-deb -f "$deb" Depends
version=$(sed -n 's/^project(Cuevane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
test "$(cuevane --version)" = "cuevane $version"
for f in /usr/bin/cuevane /usr/share/applications/app.cuevane.Cuevane.desktop \
         /usr/share/metainfo/app.cuevane.Cuevane.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/app.cuevane.Cuevane.svg \
         /usr/share/icons/hicolor/48x48/apps/app.cuevane.Cuevane.png \
         /usr/share/icons/hicolor/256x256/apps/app.cuevane.Cuevane.png; do
  test -e "$f" || { echo "missing: $f" >&2; exit 1; }
done
appstreamcli validate --no-net /usr/share/metainfo/app.cuevane.Cuevane.metainfo.xml
set +e
cuevane --bogus >/dev/null 2>&1
code=$?
set -e
test "$code" -eq 2

# The installed program, offscreen, with the automatic server start turned on in its preferences.
mkdir -p "$home/.config/Cuevane"
printf '[General]\nauto_start_server=true\n' > "$home/.config/Cuevane/Cuevane.conf"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" \
  QT_QPA_PLATFORM=offscreen cuevane > "$home/log" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 60); do
  port=$(sed -n 's|^Serveur démarré sur http://0.0.0.0:\([0-9]*\)$|\1|p' "$home/log" | head -1)
  [ -n "$port" ] && break
  sleep 0.5
done
test -n "$port" || { cat "$home/log"; echo "the server did not start" >&2; exit 1; }
status=$(python3 -c "import urllib.request,sys; print(urllib.request.urlopen('http://127.0.0.1:$port/api/status', timeout=5).read().decode())")
echo "$status" | python3 -c "import json,sys; s=json.load(sys.stdin); assert s['version']==1 and 'transport' in s, s"
echo "installed package: version $version, server answered on port $port"

# The installed relay, without any display, following a broker started for the check.
free_port() { python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
mqtt_port=$(free_port)
relay_port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser root\n' "$mqtt_port" > "$home/mosquitto.conf"
mosquitto -c "$home/mosquitto.conf" > "$home/mosquitto.log" 2>&1 &
extra_pids+=($!)
# The show's key as the writer's panel gives it, in a file only its owner reads.
python3 -c "import base64,os; print(base64.urlsafe_b64encode(os.urandom(32)).decode().rstrip('='))" > "$home/show.key"
chmod 600 "$home/show.key"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM cuevane --relay --broker "127.0.0.1:$mqtt_port" --show check \
  --key-file "$home/show.key" --port "$relay_port" --data "$home/relay" > "$home/relay.log" 2>&1 &
extra_pids+=($!)
for _ in $(seq 1 40); do
  grep -q "Relais: connecté au broker" "$home/relay.log" && break
  sleep 0.25
done
grep -q "Relais: connecté au broker" "$home/relay.log" || { cat "$home/relay.log"; echo "the relay did not connect" >&2; exit 1; }
python3 -c "import urllib.request,json; s=json.load(urllib.request.urlopen('http://127.0.0.1:$relay_port/api/status', timeout=5)); assert s['version']==1, s"
echo "installed relay: followed the broker on port $mqtt_port, served on port $relay_port"
