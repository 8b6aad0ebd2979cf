#!/usr/bin/env bash
# The main job: sets up and builds the plug-ins and the tools it runs, makes the demo guitar
# phrase, renders it through the effect with a few settings and prints where the WAV files are.
# With --standalone and a display, it also starts the Standalone application. (./test.sh builds
# the rest: the test suite and the benchmarks.)
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh Quillmark_VST3 Quillmark_LV2 Quillmark_Standalone QuillmarkRender QuillmarkDemo

build_dir="${QUILLMARK_BUILD_DIR:-build}"
render="$build_dir/tools/render/quillmark-render"
out_dir="out"
mkdir -p "$out_dir"

"$build_dir/tools/demo/quillmark-demo" "$out_dir/demo-input.wav"

render_case() {
    local name="$1"; shift
    "$render" "$out_dir/demo-input.wav" "$out_dir/demo-$name.wav" "$@"
    echo "  $(realpath "$out_dir/demo-$name.wav")  ($*)"
}

echo "Rendered the demo phrase:"
echo "  $(realpath "$out_dir/demo-input.wav")  (input)"
render_case wooly-default
render_case fuzz-with-octave-up --set Sound=Fuzz --set Drive=25 --set Up=40
render_case bassy-sub --set Sound=Bassy --set Drive=10 --set Down=60 --set Body=-10
render_case warp-gated --set Sound=Warp --set Drive=35 --set Gate=30 --set Tone=60
render_case amp-wide-mix --set Sound=Mouse --set Amp=on --set Fat=70 --set Mix=60
render_case preset-saw-lead --preset "$build_dir/presets/2 Saw Lead.qmk"

if [[ "${1:-}" == "--standalone" ]]; then
    if [[ -n "${DISPLAY:-}" ]]; then
        standalone=$(find "$build_dir" -path '*Standalone/Quillmark' -type f | head -n 1)
        echo "Starting $standalone"
        "$standalone" &
    else
        echo "No display: not starting the Standalone."
    fi
fi
