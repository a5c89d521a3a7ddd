#!/usr/bin/env bash
# Checks the built linkpatch.exe from the outside: a 32-bit console program that needs no DLL but
# the system's own, carrying our icon (every size, byte for byte as make_icon.py draws it) and a
# manifest that asks for no elevation and declares the program DPI-aware.
#   tests/win32/exe_test.sh build/win32/bin/linkpatch.exe
set -euo pipefail
EXE=$1
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Header: i386 code, console subsystem.
headers=$(i686-w64-mingw32-objdump -p "$EXE")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit x86 executable"
grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]' <<<"$headers" || fail "not a console program"

# Imports: only DLLs every Windows has; no C++ runtime, zlib or threads library beside the exe.
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ntdll.dll) ;;
    *) fail "imports $dll, which is not a system DLL" ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# Icon: the group rebuilt from the exe equals the file the script draws.
wrestool -x --type=group_icon --name=1 -o "$WORK/embedded.ico" "$EXE" ||
  fail "no icon group 1"
python3 "$SOURCE/app/resources/make_icon.py" "$WORK/drawn.ico"
# (wrestool pads the file it rebuilds with zeros; the bytes before them are the icon.)
drawn_size=$(stat -c %s "$WORK/drawn.ico")
cmp -s -n "$drawn_size" "$WORK/embedded.ico" "$WORK/drawn.ico" &&
  [ -z "$(tail -c +"$((drawn_size + 1))" "$WORK/embedded.ico" | tr -d '\0')" ] ||
  fail "the embedded icon is not the drawn one"
sizes=$(icotool -l "$WORK/embedded.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' |
  tr '\n' ' ' | sed 's/ $//')
[ "$sizes" = "16x16 24x24 32x32 48x48" ] || fail "icon sizes are '$sizes'"

# Manifest: resource 1 of type 24, what the process loader reads.
wrestool -x --raw --type=24 --name=1 -o "$WORK/manifest.xml" "$EXE" || fail "no manifest resource"
python3 - "$WORK/manifest.xml" <<'EOF' || fail "manifest"
import sys
import xml.etree.ElementTree as ET

V1, V3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
root = ET.parse(sys.argv[1]).getroot()
problems = []
if root.tag != V1 + "assembly":
    problems.append("root is " + root.tag)
level = root.find(f"{V3}trustInfo/{V3}security/{V3}requestedPrivileges/{V3}requestedExecutionLevel")
if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
    problems.append("execution level is not asInvoker without uiAccess")
settings = f"{V3}application/{V3}windowsSettings/"
aware = root.find(settings + WS2005 + "dpiAware")
if aware is None or aware.text.strip().lower() not in ("true", "true/pm", "per monitor"):
    problems.append("not declared DPI-aware (dpiAware)")
awareness = root.find(settings + WS2016 + "dpiAwareness")
if awareness is None or "permonitorv2" not in awareness.text.replace(" ", "").lower():
    problems.append("no per-monitor dpiAwareness")
for p in problems:
    print("manifest:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

if [ "$failures" -ne 0 ]; then
  printf '%d check(s) of %s failed\n' "$failures" "$EXE" >&2
  exit 1
fi
printf 'linkpatch.exe: console i386, system DLLs only (%s), icon %s, manifest asInvoker + DPI-aware\n' \
  "$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '\n' ' ' | sed 's/ $//')" "$sizes" >&2
