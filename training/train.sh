#!/usr/bin/env bash
# Remakes the pedal networks: builds the data and reference tools, renders the
# training data and both held-out sets, trains every model (and the shapers of models 4-5), ships the
# weights into resources/models with the runtime parity data, and prints the evaluation table.
#
#   training/train.sh [--foreground] [--models 1,2,3,4,5] [--minutes M] [--threads 1]
#
# Each model trains for train.py's epoch count (up to about two hours on one core), not for a time;
# Fuzz, Mouse and Wooly from a seeded random start, Saw and Bassy from their earlier networks
# (training/init, the options in train.py's SHIPPED table).
# --minutes caps each training invocation instead (off by default): a capped model stops
# unfinished, the remaining models still train, and nothing is shipped until every model has
# finished; run the same command again to resume.
# Without --foreground it starts itself in the background and returns at once; follow it in
# training/runs/train-all.log (each model's progress bar is in training/runs/model<m>/train.log).
# Every step resumes where it stopped: rendered data files are kept, training continues from its
# last checkpoint. Delete training/data or training/runs to start over.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"

foreground=0
models="1,2,3,4,5"
minutes=""
threads=1
while [[ $# -gt 0 ]]; do
    case "$1" in
        --foreground) foreground=1 ;;
        --models) models="$2"; shift ;;
        --minutes) minutes="$2"; shift ;;
        --threads) threads="$2"; shift ;;
        *) echo "usage: $0 [--foreground] [--models 1,2,3,4,5] [--minutes M] [--threads 1]" >&2; exit 2 ;;
    esac
    shift
done

mkdir -p "$here/runs"
if [[ $foreground -eq 0 ]]; then
    nohup "$0" --foreground --models "$models" ${minutes:+--minutes "$minutes"} --threads "$threads" \
        >> "$here/runs/train-all.log" 2>&1 &
    echo "training in the background (pid $!); log: $here/runs/train-all.log"
    exit 0
fi

echo "=== $(date) models $models, ${minutes:-no} minute cap per training, $threads thread(s)"
"$here/install_torch.sh"

build="${QUILLMARK_BUILD_DIR:-$root/build}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target QuillmarkTrainData QuillmarkReferenceTool -j2

"$build/tools/traindata/quillmark-traindata" "$here/data" --models "$models"
# The second held-out set (another string synthesis), for the evaluation only.
"$build/tools/traindata/quillmark-traindata" "$here/data" --models "$models" --splits test2

python=/usr/bin/python3
IFS=',' read -ra list <<< "$models"
unfinished=()
for m in "${list[@]}"; do
    status=0
    "$python" "$here/train.py" --model "$m" ${minutes:+--minutes "$minutes"} --threads "$threads" || status=$?
    if [[ $status -eq 75 ]]; then # stopped by the cap, resumable
        unfinished+=("$m")
        continue
    elif [[ $status -ne 0 ]]; then
        exit "$status"
    fi
    if [[ "$m" -ge 4 ]]; then
        status=0
        "$python" "$here/train_shaper.py" --model "$m" ${minutes:+--minutes "$minutes"} --threads "$threads" || status=$?
        if [[ $status -eq 75 ]]; then
            unfinished+=("$m")
        elif [[ $status -ne 0 ]]; then
            exit "$status"
        fi
    fi
done
if [[ ${#unfinished[@]} -gt 0 ]]; then
    echo "=== $(date) model(s) ${unfinished[*]} stopped by the cap before their last epoch; nothing shipped."
    echo "    Run the same command again to resume them."
    exit 0
fi

"$python" "$here/export.py" --ship "$models"
"$python" "$here/evaluate.py" --threads "$threads"
echo "=== done $(date); rebuild the plug-in to embed the new weights"
