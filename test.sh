#!/usr/bin/env bash
# The test suite: sets up and builds everything, then runs every test through CTest. Editor and
# host tests need an X display; without one they run under a virtual one.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

build_dir="${QUILLMARK_BUILD_DIR:-build}"
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build_dir" --output-on-failure -j2
fi
exec ctest --test-dir "$build_dir" --output-on-failure -j2
