#!/usr/bin/env bash
# Checks the built Windows programs, linkpatch.exe and linkpatch-tool.exe, from the outside: each
# a console program for the build's processor that needs no DLL but the system's own, carrying
# our icon (every size, byte for byte as make_icon.py draws it), a manifest for that processor
# that asks for no elevation and declares the program DPI-aware, and a version resource naming
# the program and the project's version.
#   tests/win32/exe_test.sh x86 build/win32
#   tests/win32/exe_test.sh x64 build/win64
set -euo pipefail
ARCH=$1 BUILD=$2
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
case "$ARCH" in
  x86) format=pei-i386 machine=i386 manifest_arch=x86 objdump=i686-w64-mingw32-objdump ;;
  x64) format=pei-x86-64 machine=x86-64 manifest_arch=amd64 objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "usage: $0 x86|x64 BUILD_DIR" >&2 && exit 2 ;;
esac
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "no project version in $BUILD/CMakeCache.txt" >&2 && exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$SOURCE/app/resources/make_icon.py" "$WORK/drawn.ico"
failures=0

check_exe() {
  local name=$1 exe="$BUILD/bin/$1.exe" before=$failures
  fail() {
    printf 'FAIL: %s: %s\n' "$name.exe" "$*" >&2
    failures=$((failures + 1))
  }
  [ -f "$exe" ] || { fail "not built" && return; }

  # Header: the processor's code, console subsystem.
  local headers
  headers=$($objdump -p "$exe") || fail "$objdump cannot read it"
  grep -q "file format $format\$" <<<"$headers" || fail "not a $machine executable"
  grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]' <<<"$headers" || fail "not a console program"

  # Imports: only DLLs every Windows has; no C++ runtime, zlib or threads library beside the exe.
  local dll dlls
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '\n' ' ' | sed 's/ $//')
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ntdll.dll) ;;
      *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done

  # Icon: the group rebuilt from the exe equals the file the script draws.
  wrestool -x --type=group_icon --name=1 -o "$WORK/$name.ico" "$exe" || fail "no icon group 1"
  # (wrestool pads the file it rebuilds with zeros; the bytes before them are the icon.)
  local drawn_size sizes
  drawn_size=$(stat -c %s "$WORK/drawn.ico")
  cmp -s -n "$drawn_size" "$WORK/$name.ico" "$WORK/drawn.ico" &&
    [ -z "$(tail -c +"$((drawn_size + 1))" "$WORK/$name.ico" | tr -d '\0')" ] ||
    fail "the embedded icon is not the drawn one"
  sizes=$(icotool -l "$WORK/$name.ico" |
    sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' |
    tr '\n' ' ' | sed 's/ $//')
  [ "$sizes" = "16x16 24x24 32x32 48x48" ] || fail "icon sizes are '$sizes'"

  # Manifest: resource 1 of type 24, what the process loader reads.
  wrestool -x --raw --type=24 --name=1 -o "$WORK/$name.manifest" "$exe" ||
    fail "no manifest resource"
  python3 "$SOURCE/tests/win32/resource_check.py" manifest "$WORK/$name.manifest" \
    "$manifest_arch" || fail "manifest"

  # Version: resource 1 of type 16, what the file's Properties show.
  local description
  wrestool -x --raw --type=16 --name=1 -o "$WORK/$name.version" "$exe" ||
    fail "no version resource"
  description=$(python3 "$SOURCE/tests/win32/resource_check.py" version "$WORK/$name.version" \
    "$name" "$VERSION") || fail "version resource"

  [ "$failures" -eq "$before" ] || return 0
  printf '%s.exe: console %s, system DLLs only (%s), icon %s, manifest %s asInvoker + DPI-aware, "%s" %s\n' \
    "$name" "$machine" "$dlls" "$sizes" "$manifest_arch" "$description" "$VERSION" >&2
}

check_exe linkpatch
check_exe linkpatch-tool
if [ "$failures" -ne 0 ]; then
  printf '%d check(s) of the programs in %s failed\n' "$failures" "$BUILD/bin" >&2
  exit 1
fi
