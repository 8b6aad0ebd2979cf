#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's
# coverage, in build-fuzz/) and runs each over its seeds (valid files the product writes itself),
# then prints how many inputs each ran and the coverage it reached.
#   tests/fuzz/fuzz.sh --runs 1000000        each target for a million inputs
#   tests/fuzz/fuzz.sh --seconds 20 [NAME]   each target (or NAME: State, PresetFile, Wav,
#                                            PresetSource) for a bounded time, as CI does
# An input that breaks a target is kept as build-fuzz/findings/<target>-crash-*; the run fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

limit=()
case "${1:-}" in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    *) echo "usage: tests/fuzz/fuzz.sh --runs N | --seconds S [target...]" >&2; exit 2 ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(State PresetFile Wav PresetSource)

build="${QUILLMARK_FUZZ_BUILD_DIR:-build-fuzz}"
command -v clang++ >/dev/null || { echo "fuzzing needs clang (Debian's clang package)" >&2; exit 1; }
# The preset compiler runs during the build under the same sanitizers; it is not fuzzed there.
ASAN_OPTIONS=detect_leaks=0 QUILLMARK_BUILD_DIR="$build" \
    QUILLMARK_CMAKE_OPTIONS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLMARK_SANITIZE=address,undefined,fuzzer-no-link" \
    ./setup.sh QuillmarkFuzzers

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=0"
status=0
summary=""
for name in "${targets[@]}"; do
    fuzzer="$build/tests/fuzz/QuillmarkFuzz$name"
    corpus="$build/corpus/$name"
    seeds="$build/seeds/$name"
    rm -rf "$seeds"
    mkdir -p "$corpus" "$build/findings"
    "$fuzzer" --write-seeds="$seeds" >/dev/null 2>&1
    log="$build/fuzz-$name.log"
    echo "== $name: $(ls "$seeds" | wc -l) seeds"
    # Standard output is closed: a preset that cannot be read prints its one line there, each run.
    if ! "$fuzzer" "${limit[@]}" -timeout=10 -rss_limit_mb=4096 -max_len=65536 -close_fd_mask=1 \
            -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$corpus" "$seeds" > "$log" 2>&1; then
        status=1
        tail -n 40 "$log"
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || echo "cov: ?")
    seconds=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo "?")
    summary+=$(printf '%-13s %10s inputs  %s  %s s  corpus %s files' "$name" "$runs" "$coverage" "$seconds" "$(ls "$corpus" | wc -l)")$'\n'
done
echo
echo "$summary"
exit $status
