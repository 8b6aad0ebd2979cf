#!/usr/bin/env bash
# The Standalone as a user sees it: started on a virtual display (no audio device, so no audio
# runs), its window resized to a given editor width, a screenshot of the screen, then the process's
# CPU time over some seconds, as a share of one core.
#
#   tools/measure/standalone_idle.sh [--width 1800] [--seconds 20] [--shot standalone.png]
#
# Needs a built Standalone (./setup.sh) and Xvfb, xdotool, xwininfo and ImageMagick (setup.sh
# installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."

width=1800
seconds=20
shot="standalone.png"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --width) width="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --shot) shot="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

build_dir="${QUILLMARK_BUILD_DIR:-build}"
standalone="$build_dir/Quillmark_artefacts/Release/Standalone/Quillmark"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 2

DISPLAY="$display" "$standalone" >/dev/null 2>&1 &
app=$!
for _ in $(seq 50); do
    window=$(DISPLAY="$display" xdotool search --name '^Quillmark$' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
done
[[ -n "${window:-}" ]] || { echo "the Standalone window did not appear" >&2; exit 1; }

# The window frame adds the title bar and the notice above the editor; keep the editor's shape.
height=$((width * 350 / 900))
DISPLAY="$display" xdotool windowsize "$window" "$((width + 8))" "$((height + 64))"
DISPLAY="$display" xdotool windowmove "$window" 0 0
sleep 5
DISPLAY="$display" import -window root "$shot"
echo "screenshot: $shot ($(DISPLAY="$display" xwininfo -id "$window" | awk '/Width:|Height:/ {printf "%s ", $2}')window)"

ticks=$(getconf CLK_TCK)
before=$(awk '{print $14 + $15}' "/proc/$app/stat")
sleep "$seconds"
after=$(awk '{print $14 + $15}' "/proc/$app/stat")
python3 -c "print(f'CPU over $seconds s: {($after - $before) / $ticks:.2f} s, {100 * ($after - $before) / $ticks / $seconds:.2f} % of one core')"
