#!/usr/bin/env bash
# The preset audition: builds the factory presets and quillmark-presets into ${QUILLMARK_BUILD_DIR:-build},
# renders every preset on its category's demo input into out/presets/<category>/<name>.wav and writes
# docs/presets.md and docs/presets.png. Extra arguments go to quillmark-presets (e.g. --only TEXT).
# Exits 1 when a preset breaks the loudness or peak rule (the files are written all the same).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUILLMARK_BUILD_DIR:-build}"
case "$build" in
    /*) ;;
    *) build="$root/$build" ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
# Two jobs: the machines this runs on are small and shared.
cmake --build "$build" --target QuillmarkPresets QuillmarkPresetTable -j2

"$build/tools/audition/quillmark-presets" "$build/presets" --audition \
    --sources "$root/resources/presets" --out "$root/out/presets" --docs "$root/docs" "$@"
