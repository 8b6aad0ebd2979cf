#!/bin/sh
# Measures where the processing time goes and writes the tables of docs/performance.md.
#
#   tools/measure/performance.sh [--before OTHER_BENCH] [--out FILE] [--repetitions N]
#
# Runs build/bench/QuillmarkBench on the stages, sounds, network step and whole chain. With
# --before, a second benchmark program (built from an earlier commit) runs the same cases in the
# same session, alternating with this one case group by case group, and the table shows both.
# The tables replace everything below the marker line in FILE (the text above it is kept); the
# JSON outputs are kept in docs/performance-data/ (after.json, before.json).
set -eu
cd "$(dirname "$0")/../.."

before=""
out="docs/performance.md"
repetitions=3
while [ $# -gt 0 ]; do
    case "$1" in
        --before) before="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --repetitions) repetitions="$2"; shift 2 ;;
        *) echo "usage: $0 [--before OTHER_BENCH] [--out FILE] [--repetitions N]" >&2; exit 2 ;;
    esac
done

after_bench=build/bench/QuillmarkBench
[ -x "$after_bench" ] || { echo "build $after_bench first (cmake --build build --target QuillmarkBench)" >&2; exit 1; }

groups='LstmStep
DriveCore/model:./rate:48000
Warp/rate:48000
ModelResampler
Stages/
ProcessBlock'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # program, filter, output
    "$1" --benchmark_filter="$2" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$3" > /dev/null
}

index=0
echo "$groups" | while read -r group; do
    index=$((index + 1))
    echo "measuring $group" >&2
    run "$after_bench" "$group" "$work/after.$index.json"
    [ -z "$before" ] || run "$before" "$group" "$work/before.$index.json"
done

merge() { # prefix, output: one JSON with every group's benchmarks
    /usr/bin/python3 - "$work" "$1" "$2" <<'PY'
import glob, json, sys
work, prefix, output = sys.argv[1:]
files = sorted(glob.glob(f"{work}/{prefix}.*.json"), key=lambda f: int(f.split(".")[-2]))
merged = None
for name in files:
    data = json.load(open(name))
    if merged is None:
        merged = data
    else:
        merged["benchmarks"] += data["benchmarks"]
json.dump(merged, open(output, "w"), indent=1)
PY
}

data=docs/performance-data
mkdir -p "$data"
merge after "$data/after.json"
if [ -n "$before" ]; then
    merge before "$data/before.json"
    tools/measure/performance_table.py --before "$data/before.json" "$data/after.json" > "$work/tables.md"
else
    tools/measure/performance_table.py "$data/after.json" > "$work/tables.md"
fi

marker='<!-- Everything below is written by tools/measure/performance.sh. -->'
if [ -f "$out" ] && grep -qF "$marker" "$out"; then
    awk -v marker="$marker" '{ print } $0 == marker { exit }' "$out" > "$work/page.md"
else
    printf '%s\n' "$marker" > "$work/page.md"
fi
printf '\n' >> "$work/page.md"
cat "$work/tables.md" >> "$work/page.md"
mv "$work/page.md" "$out"
echo "wrote $out" >&2
