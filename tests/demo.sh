#!/usr/bin/env bash
# The demo: make a patch for a sample data folder, check it, back it up with its undo, apply
# it, verify it, make the same patch by comparing folders, and undo it. Usage: demo.sh BIN-FOLDER (holding linkpatch and linkpatch-tool).
set -euo pipefail
bin=$(cd "$1" && pwd)
tool="$bin/linkpatch-tool"
work=$(mktemp -d "${TMPDIR:-/tmp}/linkpatch-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

step() { printf '\n== %s\n' "$*"; }
# The entries the patch changes, as "ARCHIVE ENTRY".
changed=("0 3" "1 10" "3 7")
snapshot() {
  for e in "${changed[@]}"; do "$tool" extract data $e -o "$1-${e// /-}.bin" >/dev/null; done
}

step "a sample data folder (the real entry counts, small entries)"
"$tool" sample data

step "payloads: the text entry and two motion blocks, upper-cased"
"$tool" extract data 3 7 -o text.bin
"$tool" extract data 0 3 -o motion3.bin
"$tool" extract data 1 10 -o motion4.bin
tr a-z A-Z <text.bin >new-text.bin
# A motion block is 0x8400 bytes, 16 bytes into a 3-part container, 32 into a 4-part one.
tail -c +17 motion3.bin | head -c 33792 | tr a-z A-Z >new-motion3.bin
tail -c +33 motion4.bin | head -c 33792 | tr a-z A-Z >new-motion4.bin
cat >patch.txt <<'MANIFEST'
# ARCHIVE ENTRY KIND PAYLOAD-FILE
0 3  motion new-motion3.bin
1 10 motion new-motion4.bin   # a compressed entry: the patcher expands it first
3 7  entry  new-text.bin
MANIFEST
cat patch.txt

step "make the patch, and show it"
"$tool" make -o patch patch.txt
"$tool" show patch

step "check it on the folder (nothing is changed)"
"$tool" check patch data

step "make its undo before applying it"
"$tool" undo patch data -o undo
snapshot before
cp -r data original

step "the player runs the patch in the data folder"
cp patch undo data/
(cd data && echo | ./patch)
echo
echo "LINKDATA1 entry 10 is now an uncompressed copy at the end of its archive:"
"$tool" list data 1 | sed -n '2p;13p'
"$tool" extract data 3 7 -o now-text.bin >/dev/null
printf 'LINKDATA3 entry 7 was "%s...", is "%s..."\n' "$(head -c 30 text.bin)" \
  "$(head -c 30 now-text.bin)"

step "the player asks whether the patch is in the folder"
"$tool" verify data patch

step "the author's other road: compare the untouched folder with an edited one"
"$tool" diff original data -o diffed
"$tool" conflicts patch diffed ||
  echo "(exit status $?: both patches write these entries; a player applies one of them)"

step "the player runs the undo"
(cd data && echo | ./undo)
echo
snapshot after
for e in "${changed[@]}"; do
  cmp -s "before-${e// /-}.bin" "after-${e// /-}.bin" || { echo "entry $e differs"; exit 1; }
done
echo "LINKDATA0 entry 3, LINKDATA1 entry 10 and LINKDATA3 entry 7 hold their original content again."
"$tool" verify data patch || echo "(exit status $?: the patch is no longer in the folder)"
