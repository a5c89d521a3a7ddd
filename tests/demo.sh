#!/usr/bin/env bash
# The demo: a patch made and applied on a generated sample data folder.
set -euo pipefail
bin=$1
echo "(the demo is completed with the authors' tool)"
"$bin/linkpatch" </dev/null || true
echo
