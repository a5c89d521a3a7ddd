#!/usr/bin/env bash
# The demo: today's workflow on a sample data folder, as an author and a player go through it.
# Two mods are made and checked against the folder (one by `diff` of an edited copy, one from a
# manifest by `make --against`), installed one on top of the other, listed with `installed`,
# and taken back in the other order, after which the five files are byte for byte the
# original ones; then the shipping step with the Windows patcher.
# Usage: demo.sh BIN-FOLDER [WINDOWS-PATCHER]: BIN-FOLDER holds linkpatch and linkpatch-tool;
# WINDOWS-PATCHER is the built Windows linkpatch.exe, when there is one.
set -euo pipefail
bin=$(cd "$1" && pwd)
windows_patcher=${2:-}
[ -z "$windows_patcher" ] || [ ! -f "$windows_patcher" ] || windows_patcher=$(realpath "$windows_patcher")
tool="$bin/linkpatch-tool"
work=$(mktemp -d "${TMPDIR:-/tmp}/linkpatch-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

step() { printf '\n== %s\n' "$*"; }
# Shows a command as the reader would type it, then runs it.
run() {
  local word line='$'
  for word in "$@"; do
    [ "$word" = "$tool" ] && word=linkpatch-tool
    [[ "$word" = *" "* ]] && word="\"$word\""
    line+=" $word"
  done
  printf '%s\n' "$line"
  "$@"
}
# Writes TEXT over the start of entry ENTRY of archive ARCHIVE of the folder DATA, in place: the
# demo's stand-in for the author's own editing tools (the entry is an uncompressed one).
edit_entry() {
  local data=$1 archive=$2 entry=$3 text=$4 offset
  offset=$("$tool" list "$data" "$archive" | awk -v e="$entry" '$1 == e { print $2 }')
  printf '%s' "$text" | dd of="$data/LINKDATA$archive.BIN" bs=1 seek="$offset" conv=notrunc status=none
}
files=(LINKDATA0.BIN LINKDATA1.BIN LINKDATA2.BIN LINKDATA3.BIN LINKDATA.idx)

step "a sample data folder: the entry counts of layout 2, small entries"
run "$tool" sample game --layout 2
cp -r game pristine # kept aside, only to compare with at the end

step "mod A, made by comparing folders: copy the data folder, edit the copy, diff them"
cp -r game edited
edit_entry edited 3 7 "LOUD TITLES"
run "$tool" diff game edited -o mod-a --name "Loud Titles" --version 1.0
echo "(diff takes the layout from the folders' entry counts; the patch is checked against"
echo " ORIGINAL: its check section holds each record's bytes before and after)"

step "check it on the player's folder: the patcher's own plan, nothing written"
run "$tool" check mod-a game

step "the player installs mod A: the patch in the data folder, run there"
cp mod-a game/
(cd game && run ./mod-a </dev/null)
echo
run "$tool" installed game

step "mod B, made from a manifest: a new motion block for a compressed entry"
run "$tool" extract game 1 10 --motion -o walk.bin
tr a-z A-Z <walk.bin >new-walk.bin
cat >mod-b.txt <<'MANIFEST'
# ARCHIVE ENTRY KIND PAYLOAD-FILE
1 10 motion new-walk.bin   # a compressed entry: the patcher expands it first
MANIFEST
cat mod-b.txt
run "$tool" make -o mod-b --against pristine --name "Loud Walk" mod-b.txt
echo "(made --against the folder as it was: the layout comes from its entry counts)"

step "the player installs mod B on top of mod A"
cp mod-b game/
(cd game && run ./mod-b </dev/null)
echo
run "$tool" installed game
run "$tool" verify game mod-a mod-b

step "the player takes them back in the other order: mod A first, then mod B"
run "$tool" uninstall game "Loud Titles"
run "$tool" installed game
run "$tool" uninstall game mod-b
run "$tool" installed game

step "the five files are byte for byte what they were"
for f in "${files[@]}"; do
  cmp "pristine/$f" "game/$f"
  echo "$f: identical"
done

step "shipping to players: the patch on the Windows patcher"
if [ -n "$windows_patcher" ] && [ -f "$windows_patcher" ]; then
  run "$tool" diff pristine edited -o mod-a.exe --stub "$windows_patcher" --name "Loud Titles" \
    --version 1.0
  echo "(mod-a.exe is the Windows program a player drops into the data folder and runs)"
else
  echo "Players run the 32-bit Windows patcher: a patch for them is made with --stub and that"
  echo "program. It is not built here; build it, then make the patch from it:"
  echo '  $ cmake --preset win32 && cmake --build --preset win32 --target linkpatch'
  echo '  $ linkpatch-tool diff game edited -o mod-a.exe --stub build/win32/bin/linkpatch.exe'
  echo "Without --stub, the patch is made from the patcher beside the tool, here a Linux"
  echo "program, and a name ending in .exe is warned of:"
  run "$tool" diff pristine edited -o mod-a.exe --name "Loud Titles" --version 1.0
fi
