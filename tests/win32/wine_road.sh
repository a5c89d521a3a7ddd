# The Windows road of a test run: the players' 32-bit build under 32-bit wine where this machine
# runs 32-bit programs, else the 64-bit build under 64-bit wine; LINKPATCH_WINDOWS=win64 takes
# the 64-bit road on any machine. Sourced by ./dev, which installs that road's wine, and by
# wine_stage.sh, which runs it.
#   windows_road DIR   sets WINDOWS_BUILD, WINEARCH, WINE, WINESERVER and WINE_PACKAGES (DIR: a
#                      folder of the build for the probe below)
# Both loaders and servers are called directly: the "wine" wrapper would pick the 32-bit loader
# whenever it is installed, and the "wineserver" one the 64-bit server.
#
# Each loader comes with its preloader (a package of its own, only suggested). The preloader takes
# the addresses every Windows process needs at fixed places (its shared user data at 0x7ffe0000
# among them) before the system lays out anything else. Without it the loader asks for them only
# after the system has placed its libraries and heap at random addresses, and about one start in
# two thousand finds one taken: wine then ends the program with status 1 before its first
# instruction, with nothing on either output (its "failed to map the shared user data" is an err
# message, which WINEDEBUG=-all keeps quiet).

# Whether this machine runs 32-bit x86 programs: a kernel built or booted without its 32-bit
# layer refuses them with "Exec format error", and 32-bit wine cannot start there. The probe is
# the smallest such program, written here: an ELF header, one loadable segment, and the code of
# exit(42). The timeout keeps a kernel that does something stranger from holding the stage up.
runs_32bit_programs() {
  local probe="$1/probe32" status=0
  local hex="7f454c46 01 01 01 00 0000000000000000 0200 0300 01000000" # ELF32 LSB, executable, i386
  hex+=" 54800408 34000000 00000000 00000000 3400 2000 0100 0000 0000 0000" # entry, 1 phdr at 52
  hex+=" 01000000 00000000 00800408 00800408 60000000 60000000 05000000 00100000" # PT_LOAD r-x
  hex+=" b801000000 bb2a000000 cd80"                                       # exit(42) via int 0x80
  mkdir -p "$1"
  printf '%b' "$(sed 's/ //g; s/../\\x&/g' <<<"$hex")" >"$probe"
  chmod +x "$probe"
  timeout -k 5 20 "$probe" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 42 ]
}

windows_road() {
  if [ "${LINKPATCH_WINDOWS:-}" != win64 ] && runs_32bit_programs "$1"; then
    WINDOWS_BUILD=win32 WINEARCH=win32 WINE_PACKAGES="wine32:i386 wine32-preloader:i386"
    WINE=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32
  else
    [ "${LINKPATCH_WINDOWS:-}" = win64 ] || printf '== %s\n' \
      "this machine cannot run 32-bit programs: testing the win64 build under 64-bit wine instead" >&2
    WINDOWS_BUILD=win64 WINEARCH=win64 WINE_PACKAGES="wine64 wine64-preloader"
    WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
  fi
}
