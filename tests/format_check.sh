#!/usr/bin/env bash
# Every C and C++ file git tracks, as .clang-format lays it out (the test format).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "clang-format is not installed (Debian: apt-get install clang-format)" >&2 && exit 1; }
files=$(git ls-files -- '*.c' '*.cpp' '*.h') ||
  { echo "the format check reads the files git tracks: run it in a clone" >&2 && exit 1; }
# shellcheck disable=SC2086  # (no tracked name holds a space)
clang-format --dry-run --Werror $files
