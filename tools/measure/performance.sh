#!/bin/sh
# Measures where the processing time goes and writes the tables of docs/performance.md.
#
#   tools/measure/performance.sh [--before OTHER_BENCH] [--network-path SSE2|AVX2|AVX512] [--tag NAME]
#                                [--out FILE] [--repetitions N] [--cpu K]
#
# Runs build/bench/QuillmarkBench on the stages, sounds, network step, whole chain and display, N rounds
# (3 by default), and keeps each case's median over the rounds. With --before, a second benchmark
# program (built from an earlier commit) runs the same cases in the same session, alternating with
# this one group by group in every round, so that a slow spell of the machine falls on both; the
# table shows both.
# Every run is pinned to one processor (--cpu, 0 by default): on a shared machine two processors
# can run the same code at different speeds (on the build machine the second one is about 20 %
# slower), which would otherwise decide each run's figures.
# --network-path runs every case on that network path instead of the one the processor picks (what
# a processor without the wider vectors would take, clock aside).
# The JSON outputs are kept in docs/performance-data/NAME/ (after.json, before.json; NAME is --tag,
# by default the processor's network path in lower case), one folder per machine and path; the
# tables made from all the folders replace everything below the marker line in FILE (the text above
# it is kept).
set -eu
cd "$(dirname "$0")/../.."

before=""
path=""
tag=""
out="docs/performance.md"
repetitions=3
cpu=0
while [ $# -gt 0 ]; do
    case "$1" in
        --before) before="$2"; shift 2 ;;
        --network-path) path="$2"; shift 2 ;;
        --tag) tag="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --repetitions) repetitions="$2"; shift 2 ;;
        --cpu) cpu="$2"; shift 2 ;;
        *) echo "usage: $0 [--before OTHER_BENCH] [--network-path P] [--tag NAME] [--out FILE] [--repetitions N] [--cpu K]" >&2; exit 2 ;;
    esac
done

after_bench=build/bench/QuillmarkBench
[ -x "$after_bench" ] || { echo "build $after_bench first (cmake --build build --target QuillmarkBench)" >&2; exit 1; }

groups='LstmStep
DriveCore/model:./rate:48000
Warp/rate:48000
ModelResampler
Stages/
ProcessBlock
Display'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pathOption=""
[ -z "$path" ] || pathOption="--network-path=$path"
if [ -z "$tag" ]; then
    tag=$("$after_bench" $pathOption --benchmark_filter='^LstmStep$' --benchmark_min_time=0.01 --benchmark_format=json 2>/dev/null |
          /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["context"]["network path"].lower())' || true)
    [ -n "$tag" ] || tag=unnamed
fi

run() { # program, filter, output
    # shellcheck disable=SC2086 # the option is one word or none
    taskset -c "$cpu" "$1" $pathOption --benchmark_filter="$2" --benchmark_format=json --benchmark_out="$3" > /dev/null
}

round=0
while [ "$round" -lt "$repetitions" ]; do
    round=$((round + 1))
    index=0
    echo "$groups" | while read -r group; do
        index=$((index + 1))
        echo "round $round: $group" >&2
        run "$after_bench" "$group" "$work/after.$index.$round.json"
        [ -z "$before" ] || run "$before" "$group" "$work/before.$index.$round.json"
    done
done

merge() { # prefix, output: one JSON with every case once, each figure the median over the rounds
    /usr/bin/python3 - "$work" "$1" "$2" <<'PY'
import glob, json, statistics, sys
work, prefix, output = sys.argv[1:]
merged, runs = None, {}
for name in sorted(glob.glob(f"{work}/{prefix}.*.json")):
    data = json.load(open(name))
    merged = merged or data
    for run in data["benchmarks"]:
        runs.setdefault(run["name"], []).append(run)
cases = []
for name, rounds in runs.items():
    case = dict(rounds[0])
    for key, value in case.items():
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            case[key] = statistics.median(r[key] for r in rounds)
    case["rounds"] = len(rounds)
    cases.append(case)
merged["benchmarks"] = cases
json.dump(merged, open(output, "w"), indent=1)
PY
}

data=docs/performance-data/$tag
mkdir -p "$data"
merge after "$data/after.json"
if [ -n "$before" ]; then
    merge before "$data/before.json"
else
    rm -f "$data/before.json"
fi
tools/measure/performance_table.py --page docs/performance-data > "$work/tables.md"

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
