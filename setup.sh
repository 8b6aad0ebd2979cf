#!/usr/bin/env bash
# Installs every Debian package that building, testing and the tools need, then configures and
# builds the project into build/: the targets named on the command line, or everything. Safe to
# run again: installed packages are skipped and the build is incremental.
#   ./setup.sh                                   everything (plug-ins, tools, tests, benchmarks)
#   ./setup.sh Quillmark_VST3 QuillmarkRender    only these targets and what they need
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source juce-tools libeigen3-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
    xvfb xauth x11-utils xdotool imagemagick jalv lilv-utils jackd2
    fonts-league-spartan fonts-dancingscript python3 python3-fonttools python3-numpy
    qemu-user # runs the network tests on an emulated processor without AVX
    clang libclang-rt-14-dev # libFuzzer and its sanitizers (tests/fuzz)
    clang-format # the tree's one style (./test.sh --format)
    strace # counts what the idle window wakes up for (docs/idle-window.md)
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build_dir="${QUILLMARK_BUILD_DIR:-build}"
# shellcheck disable=SC2086 # extra options are words
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release ${QUILLMARK_CMAKE_OPTIONS:-}
if [ $# -gt 0 ]; then
    cmake --build "$build_dir" -j"$(nproc)" --target "$@"
else
    cmake --build "$build_dir" -j"$(nproc)"
fi
