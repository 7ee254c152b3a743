#!/usr/bin/env bash
# Installs what is missing, builds orvella and framepress into build/ and starts orvella; arguments
# go to orvella.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_TESTS=OFF -DORVELLA_BENCH=OFF >/dev/null
cmake --build build --target orvella framepress -j "$jobs"

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting orvella under Xvfb." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/orvella "$@"
fi
exec build/orvella "$@"
