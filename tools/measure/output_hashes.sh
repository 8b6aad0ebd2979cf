#!/usr/bin/env bash
# Prints an MD5 for every render in a fixed set, to show that a change left the sound bit for bit
# as it was: run it before and after, and diff the two lists.
#
#   tools/measure/output_hashes.sh [BUILD_DIR] > hashes.txt
#
# The set: every demo phrase at the defaults; every factory preset on every phrase; every Sound at
# Drive 10, 30 and 50 with every stage on, at 44.1, 48 and 96 kHz, in blocks of 1, 64 and 8192,
# mono and stereo. It builds quillmark-demo, quillmark-render and the presets first.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target QuillmarkDemo QuillmarkRender QuillmarkPresets -j2 > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/demo/quillmark-demo" --all "$work/in" > /dev/null
render="$build/tools/render/quillmark-render"

hash_render() # name, input, render arguments...
{
    local name="$1" input="$2"
    shift 2
    "$render" "$input" "$work/out.wav" "$@" > /dev/null
    echo "$(md5sum < "$work/out.wav" | cut -d' ' -f1)  $name"
}

for phrase in "$work"/in/*.wav; do
    kind="$(basename "$phrase" .wav)"
    hash_render "$kind defaults" "$phrase"
    for preset in "$build"/presets/*.qmk; do
        hash_render "$kind $(basename "$preset" .qmk)" "$phrase" --preset "$preset" --channels 2
    done
done

all_on=(--set Up=50 --set Down=50 --set Fat=50 --set Body=-12 --set Amp=1 --set Tone=30 --set Wah=70 --set Gate=40 --set Mix=80)
for sound in 0 1 2 3 4 5; do
    for drive in 10 30 50; do
        for rate in 44100 48000 96000; do
            for block in 1 64 8192; do
                for channels in 1 2; do
                    hash_render "guitar Sound=$sound Drive=$drive ${rate}Hz block $block, $channels ch" "$work/in/guitar.wav" \
                        --rate "$rate" --block "$block" --channels "$channels" --set "Sound=$sound" --set "Drive=$drive" "${all_on[@]}"
                done
            done
        done
    done
done
