#!/usr/bin/env bash
# The steps of the Windows suites, each a test labelled windows of the native build
# (windows_tests.cmake), here with what they share:
#   wine_stage.sh build STATE   picks the road (wine_road.sh), builds that Windows build whole
#                               and at once the other one's two programs, copies the road's programs
#                               into STATE/bin
#   wine_stage.sh start STATE   a fresh wine prefix in STATE/prefix, one persistent wineserver for
#                               the whole stage, wine's services
#   wine_stage.sh unit STATE    the unit tests, as a Windows program under wine
#   wine_stage.sh stop STATE    ends that wineserver
# STATE is the stage's folder (build/native/windows). STATE/wine runs a Windows program there
# (STATE/wine STATE/bin/linkpatch.exe): the end-to-end tests start the programs with it.
set -euo pipefail
STEP=$1
STATE=$(mkdir -p "$2" && cd "$2" && pwd)  # absolute: wine takes no relative prefix
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
source "$SOURCE/tests/win32/wine_road.sh"

log() { printf '== %s\n' "$*" >&2; }

# Runs "$@" for at most $1 seconds; when that runs out, kills it and says what the stage waited
# for ($2). Only a hang gets there: the bounds are many times what a loaded 2-core machine needs.
bounded() {
  local seconds=$1 what=$2 status=0
  shift 2
  timeout -k 10 "$seconds" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    log "gave up after $seconds s waiting for $what"
  fi
  return "$status"
}

# The road the build step picked, and the environment of every wine process of the stage.
load_road() {
  [ -f "$STATE/road" ] || { log "no Windows road picked in $STATE: the test windows.build picks it" && exit 1; }
  source "$STATE/road"
  export WINEPREFIX="$STATE/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH WINESERVER WINELOADER="$WINE"
  unset DISPLAY WAYLAND_DISPLAY
}

# Both Windows builds are made (and checked from the outside, by the tests windows.programs_*);
# the one this machine can run also runs its unit tests and the whole end-to-end suite.
step_build() {
  rm -f "$STATE/road"
  windows_road "$STATE"
  local other=win32
  [ "$WINDOWS_BUILD" = win64 ] || other=win64
  cd "$SOURCE"
  # Both at once, each with half the jobs (at least one): the other's two programs take far
  # less than the road's whole build, whose tail then has the processors to itself.
  local jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} other_build status=0
  jobs=$(((jobs + 1) / 2))
  (cmake --preset "$other" >/dev/null &&
    cmake --build --preset "$other" -j "$jobs" --target linkpatch linkpatch-tool) &
  other_build=$!
  { cmake --preset "$WINDOWS_BUILD" >/dev/null && cmake --build --preset "$WINDOWS_BUILD"; } ||
    status=$?
  wait "$other_build" || status=$?
  [ "$status" -eq 0 ] || { log "a Windows build failed" && return "$status"; }
  rm -rf "$STATE/bin"
  mkdir -p "$STATE/bin"
  cp "$SOURCE/build/$WINDOWS_BUILD/bin/"*.exe "$STATE/bin/"
  printf 'WINDOWS_BUILD=%s WINEARCH=%s WINE=%s WINESERVER=%s\n' \
    "$WINDOWS_BUILD" "$WINEARCH" "$WINE" "$WINESERVER" >"$STATE/road"
  log "Windows: the $WINDOWS_BUILD build, to run under $WINE"
}

# One wine prefix per run, made fresh, and one persistent wineserver for the whole stage: every
# Windows process of the tests meets the others there (share locks hold across them) and none
# pays wine's start-up. The services wineboot starts get no terminal and none of our pipes, so a
# test's pipe ends when its program does.
step_start() {
  load_road
  # A server left by an earlier run is ended, and waited for: while it exits it still holds its
  # socket, and a new prefix folder may get the old one's inode, which names that socket. The
  # persistent server must be the one this stage talks to: a server that wine starts on
  # demand exits whenever no Windows program runs, and a program starting as it exits fails
  # with "Connection reset by peer" and no output at all.
  "$WINESERVER" -k 2>/dev/null || true
  bounded 120 "the earlier wineserver to exit" "$WINESERVER" -w
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  cat >"$STATE/wine" <<RUNNER
#!/bin/sh
# Runs a Windows program under the wine of this stage (tests/win32/wine_stage.sh start wrote it).
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export WINEARCH=$WINEARCH WINESERVER=$WINESERVER WINELOADER=$WINE
unset DISPLAY WAYLAND_DISPLAY
exec $WINE "\$@"
RUNNER
  chmod +x "$STATE/wine"
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 ||
    { log "cannot start a persistent wineserver for $WINEPREFIX" && return 1; }
  bounded 600 "wineboot to make the wine prefix" \
    bash -c '"$@" </dev/null >/dev/null 2>&1' wineboot "$WINE" wineboot -i
  log "Windows: the $WINDOWS_BUILD build under $("$WINE" --version) ($(basename "$WINE"))"
}

step_unit() {
  load_road
  bounded 1800 "the Windows unit tests under wine" \
    "$WINE" "$STATE/bin/linkpatch_unit_tests.exe" --gtest_brief=1 </dev/null
}

step_stop() {
  [ -f "$STATE/road" ] || return 0  # no road, so no wine of the stage
  load_road
  "$WINESERVER" -k 2>/dev/null || true
}

case "$STEP" in
  build) step_build ;;
  start) step_start ;;
  unit) step_unit ;;
  stop) step_stop ;;
  *) echo "usage: $0 build|start|unit|stop STATE" >&2 && exit 2 ;;
esac
