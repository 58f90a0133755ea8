#!/usr/bin/env bash
# Takes the pictures a player sees, for a person to look at: the main menu and a race,
# each drawn by the program in its SDL window with OpenGL on Mesa's software rasteriser,
# inside a virtual X display of 1024 x 768 x 24 (Xvfb). Writes
#   build/screenshots/menu.png   (./run.sh, ended with Escape, which must end it with 0)
#   build/screenshots/race.png   (./run.sh skipoptions, ended by its process id)
# and fails when the program ended before its picture was taken or a picture has a
# single colour. Each run has a user folder of its own under build/screenshots, and an
# input script of one step that tells (in the trace) when the picture is worth taking:
# the main menu shown, after the intro movie that a key would only skip; the race's
# first frames drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh xvfb xdotool x11-apps netpbm
root="$(pwd)"
out="$root/build/screenshots"
mkdir -p "$out"
# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export SDL_VIDEODRIVER=x11
export VORANTE_GRAPHICS=sdl
export LIBGL_ALWAYS_SOFTWARE=1
# Drawing on after the step, so that what the step waited for is on the screen.
settle="${VORANTE_SCREENSHOT_SETTLE:-1}"

# Starts the program (run.sh builds it first when needed) with the arguments after the
# log's name and the ready step, waits until the script has done that step and the
# program has drawn for the settle time; fails when it ends before.
start() {
  local name="$1" ready="$2"
  shift 2
  local user="$out/user-$name"
  rm -rf "$user"
  printf '%s\n' "$ready" >"$out/$name.script"
  VORANTE_USER_DIR="$user" VORANTE_INPUT_SCRIPT="$out/$name.script" ./run.sh trace=2 "$@" >"$out/$name.log" 2>&1 &
  program=$!
  for _ in $(seq 36000); do
    grep -qsF "Input script: line 1: $ready" "$user/UserData/Log/trace.txt" && break
    kill -0 "$program" 2>/dev/null || { echo "the program ended before \"$ready\" ($*)"; exit 1; }
    sleep 0.1
  done
  sleep "$settle"
  kill -0 "$program" 2>/dev/null || { echo "the program ended before the picture was taken ($*)"; exit 1; }
}

# Grabs the X screen into the PNG and fails for a picture of a single colour.
grab() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"
  local colours
  colours=$(pngtopnm "$1" | ppmhist -noheader | wc -l)
  if [ "$colours" -le 1 ]; then
    echo "$1 has a single colour"
    exit 1
  fi
}

start menu "page MAIN MENU"
grab "$out/menu.png"
xdotool search --onlyvisible --name . windowactivate --sync key Escape 2>/dev/null || xdotool key Escape
status=0
for _ in $(seq 300); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
  echo "the menu did not end on Escape"
  exit 1
fi
wait "$program" || status=$?
program=""
if [ "$status" -ne 0 ]; then
  echo "the menu run ended with status $status"
  exit 1
fi

start race "frames 20" skipoptions
grab "$out/race.png"
kill "$program"
wait "$program" 2>/dev/null || true
program=""

echo "$out/menu.png"
echo "$out/race.png"
