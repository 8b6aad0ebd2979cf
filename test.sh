#!/usr/bin/env bash
# The test suite: sets up and builds everything, then runs every test through CTest. Editor and
# host tests need an X display; without one they run under a virtual one.
#   ./test.sh             the normal build (build/)
#   ./test.sh --sanitize  everything built with AddressSanitizer and UndefinedBehaviorSanitizer in
#                         build-sanitize/, every test run with leak detection; any report fails it
#   ./test.sh --threads   the threads test built with ThreadSanitizer in build-threads/
#   ./test.sh --fuzz [S]  every fuzz target for S seconds (30 by default) in build-fuzz/
#   ./test.sh --format    every C++ file checked against .clang-format (nothing is built)
set -euo pipefail
cd "$(dirname "$0")"
only=()

if [[ "${1:-}" == "--sanitize" ]]; then
    export QUILLMARK_BUILD_DIR="${QUILLMARK_SANITIZE_BUILD_DIR:-build-sanitize}"
    export QUILLMARK_CMAKE_OPTIONS="-DQUILLMARK_SANITIZE=address,undefined"
    suppressions="$PWD/tests/sanitizers"
    # Tools that run during the build (the preset compiler, JUCE's LV2 helper) exit without
    # freeing what they hold; only the tests are held to leak detection.
    ASAN_OPTIONS=detect_leaks=0 ./setup.sh
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
elif [[ "${1:-}" == "--threads" ]]; then
    # Only the threads test, built with ThreadSanitizer: audio, automation, session state and the
    # window at once. Any race report fails it.
    export QUILLMARK_BUILD_DIR="${QUILLMARK_THREADS_BUILD_DIR:-build-threads}"
    export QUILLMARK_CMAKE_OPTIONS="-DQUILLMARK_SANITIZE=thread"
    ./setup.sh QuillmarkThreadTests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
    only=(-R '^Threads\.')
elif [[ "${1:-}" == "--fuzz" ]]; then
    # Every fuzz target for a bounded time over its seeds (tests/fuzz/fuzz.sh --runs N for more).
    exec tests/fuzz/fuzz.sh --seconds "${2:-30}"
elif [[ "${1:-}" == "--format" ]]; then
    # The whole tree in one style: any file that clang-format would change fails it (run
    # `clang-format -i FILE` to fix one).
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    echo "format: every C++ file matches .clang-format"
    exit 0
elif [[ $# -gt 0 ]]; then
    echo "usage: ./test.sh [--sanitize | --threads | --fuzz [SECONDS] | --format]" >&2
    exit 2
else
    ./setup.sh
fi

build_dir="${QUILLMARK_BUILD_DIR:-build}"
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build_dir" --output-on-failure -j2 "${only[@]}"
fi
exec ctest --test-dir "$build_dir" --output-on-failure -j2 "${only[@]}"
