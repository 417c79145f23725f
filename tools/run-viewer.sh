#!/usr/bin/env bash
# Starts the viewer from a build folder.
set -euo pipefail
build=${1:-build}
exe="$build/src/app/qb731"
if [ ! -x "$exe" ]; then
    echo "the viewer is not part of this build yet ($exe missing)" >&2
    exit 1
fi
exec "$exe"
