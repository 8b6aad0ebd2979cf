#!/usr/bin/env bash
# The main job: sets up and builds the plug-ins and the tools it runs, makes the demo phrases,
# renders the guitar phrase through the effect with a few settings and one factory preset of each
# category on its own phrase, and prints where the WAV files are.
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
"$build_dir/tools/demo/quillmark-demo" --all "$out_dir/inputs"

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

# One factory preset of each category, in stereo, on the phrase of its own instrument.
render_preset() {
    local input="$1" preset="$2"
    local output="$out_dir/preset-${preset#? }.wav"
    output="${output// /-}"
    "$render" "$out_dir/inputs/$input.wav" "$output" --channels 2 --preset "$build_dir/presets/$preset.qmk"
    echo "  $(realpath "$output")  ($preset on the $input phrase)"
}
echo "Rendered factory presets:"
render_preset guitar "0 Edge of Breakup"
render_preset lead "0 Stadium Lead"
render_preset bass "1 Sub Growl"
render_preset lead "2 Saw Lead"
render_preset drums "3 Parallel Smash"
render_preset keys "4 Barking Tines"
render_preset guitar "5 Total Fuzz"

if [[ "${1:-}" == "--standalone" ]]; then
    if [[ -n "${DISPLAY:-}" ]]; then
        standalone=$(find "$build_dir" -path '*Standalone/Quillmark' -type f | head -n 1)
        echo "Starting $standalone"
        "$standalone" &
    else
        echo "No display: not starting the Standalone."
    fi
fi
