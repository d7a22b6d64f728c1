#!/usr/bin/env bash
# The operator's hands on the real window: the real program under Xvfb at 1366 × 768, real X mouse clicks
# and key presses (xdotool), the show read back from the program's own /api/status. Checks the one rule
# for leaving a live timer (a row's ▶ then → → ), that a double press never skips a speaker, and that
# Space after a click on a message button goes to the show.
set -euo pipefail
program="$1"
for tool in Xvfb xdotool curl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data/Cuevane" "$work/config/Cuevane"
python3 - "$work/data/Cuevane/timers.json" <<'PY'
import json, sys
names = [("a", "Accueil", 300000), ("b", "Keynote", 2700000), ("c", "Table ronde", 1800000), ("d", "Pause", 900000)]
json.dump([{"id": i, "title": t, "speaker": "", "duration_ms": d, "warn_yellow_ms": d // 5, "warn_red_ms": d // 20,
            "notes": ""} for i, t, d in names], open(sys.argv[1], "w"))
PY
printf '[General]\nauto_start_server=true\n' > "$work/config/Cuevane/Cuevane.conf"

# A free display of its own: Xvfb writes its number once it is ready.
Xvfb -displayfd 5 -screen 0 1366x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=("$!")
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# A real X window, whatever the caller's environment says (QT_QPA_PLATFORM=offscreen is common for tests).
QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work" "$program" >"$work/app.log" 2>&1 &
pids+=("$!")
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^Serveur démarré sur http:\/\/0\.0\.0\.0:\([0-9]*\)$/\1/p' "$work/app.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the program's server did not start"; cat "$work/app.log"; exit 1; }
# What the operator waits for: the window on screen, then the rundown in it.
timeout 20 xdotool search --sync --onlyvisible --name '^Cuevane' >/dev/null ||
  { echo "the program's window was not mapped"; tail -20 "$work/app.log"; exit 1; }
timers() {
  curl -s "http://127.0.0.1:$port/api/status" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["timers"]))'
}
for _ in $(seq 1 100); do [ "$(timers)" = 4 ] && break; sleep 0.1; done
[ "$(timers)" = 4 ] || { echo "the rundown was not read"; exit 1; }

show() {  # current_id running
  curl -s "http://127.0.0.1:$port/api/status" | python3 -c 'import json,sys; s=json.load(sys.stdin); print(s["current_id"], str(s["transport"]["running"]).lower())'
}
# What the show should become (waited for, up to 5 s: the machine may be busy).
expect() {
  local got
  for _ in $(seq 1 50); do
    got=$(show)
    [ "$got" = "$1" ] && { echo "ok: $2"; return 0; }
    sleep 0.1
  done
  echo "FAIL ($2): expected '$1', got '$got'"
  cat "$work/app.log" | tail -20
  exit 1
}
# What the show should still be (nothing moved).
still() {
  sleep 0.4
  local got
  got=$(show)
  [ "$got" = "$1" ] || { echo "FAIL ($2): expected '$1', got '$got'"; exit 1; }
  echo "ok: $2"
}

# The first row's ▶ (the window fills the screen at this size; rows keep their places).
xdotool mousemove 417 151 click 1
expect "a true" "a row's ▶ starts its timer"
# The second press must come within the window whatever the machine's load: the status between the two is
# only fetched (curl), and read once the second press is in.
xdotool key Right
sleep 0.3
between=$(curl -s "http://127.0.0.1:$port/api/status")
xdotool key Right
got=$(printf '%s' "$between" | python3 -c 'import json,sys; s=json.load(sys.stdin); print(s["current_id"], str(s["transport"]["running"]).lower())')
[ "$got" = "a true" ] || { echo "FAIL (one → does not leave a running timer): expected 'a true', got '$got'"; exit 1; }
echo "ok: one → does not leave a running timer"
expect "b false" "a second → within the window leaves it"
sleep 2
xdotool key Right
sleep 0.2
xdotool key Right
still "c false" "a double → on a stopped timer steps once"
# A click on a message button, then Space: the show starts and pauses; nothing else moves.
xdotool mousemove 639 672 click 1
sleep 0.6
xdotool key space
expect "c true" "Space after a click on a button starts the show"
sleep 0.2
xdotool key space
expect "c false" "and pauses it"
auto=$(curl -s "http://127.0.0.1:$port/api/status" | python3 -c 'import json,sys; print(json.load(sys.stdin)["auto_advance"])')
[ "$auto" = "False" ] || { echo "FAIL: a switch moved"; exit 1; }
echo "all operator checks passed"
