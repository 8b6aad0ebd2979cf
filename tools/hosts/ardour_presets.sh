#!/usr/bin/env bash
# Shows what a real DAW lists of the factory presets: Debian's Ardour 7, headless, with the built
# VST3 and LV2 bundles, in a throw-away home folder (Ardour's caches and the plug-in copies stay
# out of yours). Needs the packages ardour (not installed by setup.sh: it is large) and xvfb.
#   tools/hosts/ardour_presets.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${1:-${QUILLMARK_BUILD_DIR:-build}}"
bundles="$(realpath "$build_dir")/Quillmark_artefacts/Release"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found: apt-get install ardour" >&2; exit 2; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3" "$home/.lv2"
cp -r "$bundles/VST3/Quillmark.vst3" "$home/.vst3/"
cp -r "$bundles/LV2/Quillmark.lv2" "$home/.lv2/"

export HOME="$home" QUILLMARK_ARDOUR_SESSION="$home/session"
# Ardour only lists a VST3 that its scanner has seen.
LD_LIBRARY_PATH=/usr/lib/ardour7 xvfb-run -a /usr/lib/ardour7/ardour-vst3-scanner "$home/.vst3/Quillmark.vst3" >/dev/null
# A first session in a new home sometimes misses the scanned VST3 (seen on a busy machine): once more.
for attempt in 1 2; do
    report=$(xvfb-run -a ardour7-lua "$(realpath tools/hosts/ardour_presets.lua)" 2>&1 | grep -E '^(selector|instance|names|LV2|VST3)' || true)
    rm -rf "$QUILLMARK_ARDOUR_SESSION"
    grep -q '^instance, VST3' <<<"$report" && break
done
echo "$report"
