#!/usr/bin/env bash
# What the plug-in's open window costs while nothing happens: the Standalone with its window open
# and no audio, against a bare window of the framework of the same size (quillmark-bare-window),
# on one private virtual display, one after the other in every round, so that a busy spell of the
# shared machine falls on both alike. Each runs for a fixed stretch after it has settled; its CPU
# share is its utime + stime from /proc/PID/stat over the stretch, as a share of one core. Our own
# share is the Standalone's minus the bare window's of the same round; the last lines are medians
# over the rounds. Whole clock ticks (10 ms) make that coarse over a short stretch, so the same
# shares follow from the run time in nanoseconds that /proc/PID/task/*/schedstat keeps for each
# thread. The virtual display's own server share over each stretch is shown beside the first table
# (the repaints it is sent cost it time too), but counts in neither share.
#
#   tools/measure/idle_window.sh [--rounds 5] [--settle 5] [--seconds 20] [--before STANDALONE]
#                                [--together]
#
# --before adds a second Standalone (for example one built from an earlier commit) to every round,
# measured the same way, so that a change is seen against the same bare window in the same run.
# --together runs the programs of a round at the same time, each with its own window on the same
# display, over one stretch: the machine's load then falls on all of them alike, which on a shared
# machine scatters the differences far less than stretches one after the other.
# The machine has no sound card, so the Standalone opens no audio device and runs no audio thread;
# each run gets an empty HOME, so that no saved device or window setting carries over between runs.
#
# Needs the Standalone and quillmark-bare-window built (./setup.sh), Xvfb and xdotool (setup.sh
# installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=5
settle=5
seconds=20
before=""
together=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        --together) together=1; shift ;;
        *) echo "usage: $0 [--rounds N] [--settle S] [--seconds S] [--before STANDALONE] [--together]" >&2
           exit 2 ;;
    esac
done

build_dir="${QUILLMARK_BUILD_DIR:-build}"
standalone="$build_dir/Quillmark_artefacts/Release/Standalone/Quillmark"
bare="$build_dir/tools/measure/QuillmarkBareWindow_artefacts/Release/quillmark-bare-window"
for program in "$standalone" "$bare" ${before:+"$before"}; do
    [[ -x "$program" ]] || { echo "$program is not built (./setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=""
declare -A pids=() # the running programs by name
cleanup()
{
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it to the pipe.
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
cpu_nanoseconds() { cat /proc/"$1"/task/*/schedstat | awk '{sum += $1} END {printf "%d\n", sum}'; }

# start NAME PROGRAM: starts one program with an empty HOME of its own and waits for its window.
start()
{
    local name="$1" program="$2"
    local home="$work/home-$name"
    rm -rf "$home"
    mkdir -p "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$program" >/dev/null 2>&1 &
    pids[$name]=$!
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --pid "${pids[$name]}" 2>/dev/null | head -n 1 || true)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "the window of $program did not appear" >&2; exit 1; }
}

# measure NAME...: one stretch of the running programs named, after they have settled; appends
# "NAME ticks server_ticks nanoseconds" for each to the results, then ends them.
measure()
{
    sleep "$settle"
    local name
    declare -A ticks0=() ns0=()
    local server0 server1
    server0=$(cpu_ticks "$xvfb")
    for name in "$@"; do
        ticks0[$name]=$(cpu_ticks "${pids[$name]}")
        ns0[$name]=$(cpu_nanoseconds "${pids[$name]}")
    done
    sleep "$seconds"
    for name in "$@"; do
        echo "$name $(($(cpu_ticks "${pids[$name]}") - ticks0[$name])) SERVER" \
             "$(($(cpu_nanoseconds "${pids[$name]}") - ns0[$name]))" >> "$work/stretch"
    done
    server1=$(cpu_ticks "$xvfb")
    sed "s/SERVER/$((server1 - server0))/" "$work/stretch" >> "$work/results"
    rm -f "$work/stretch"
    for name in "$@"; do
        kill "${pids[$name]}"
        wait "${pids[$name]}" 2>/dev/null || true
        unset "pids[$name]"
    done
}

program_of()
{
    case "$1" in
        ours) echo "$standalone" ;;
        bare) echo "$bare" ;;
        before) echo "$before" ;;
    esac
}

echo "command: $0 --rounds $rounds --settle $settle --seconds $seconds${together:+ --together}${before:+ --before $before}"
echo "processor: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores (shared: other work runs at the same time)"
for round in $(seq "$rounds"); do
    # The order turns every round, so that neither program always follows the other.
    if ((round % 2)); then
        order=(ours bare ${before:+before})
    else
        order=(${before:+before} bare ours)
    fi
    if [[ -n "$together" ]]; then
        for name in "${order[@]}"; do
            start "$name" "$(program_of "$name")"
        done
        measure "${order[@]}"
    else
        for name in "${order[@]}"; do
            start "$name" "$(program_of "$name")"
            measure "$name"
        done
    fi
    echo "round $round done" >&2
done

/usr/bin/python3 - "$work/results" "$ticks" "$seconds" "$rounds" <<'EOF'
import statistics
import sys

path, ticks, seconds, rounds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
runs = {}
for line in open(path):
    name, app, server, nanoseconds = line.split()
    runs.setdefault(name, []).append(
        {"stat": 100.0 * int(app) / ticks / seconds, "server": 100.0 * int(server) / ticks / seconds,
         "schedstat": 100.0 * int(nanoseconds) / 1e9 / seconds})
names = [n for n in ("ours", "before", "bare") if n in runs]
others = [n for n in names if n != "bare"]
median = statistics.median


def table(key, title, with_server):
    print(title)
    width = 18 if with_server else 10
    print("round " + "".join(f"{n + (' (server)' if with_server else ''):>{width}}" for n in names)
          + "".join(f"{n + ' - bare':>15}" for n in others))

    def cell(value, server):
        return f"{value:>9.3f} ({server:>5.2f})" if with_server else f"{value:>10.3f}"

    for r in range(rounds):
        print(f"{r + 1:>5} " + "".join(cell(runs[n][r][key], runs[n][r]["server"]) for n in names)
              + "".join(f"{runs[n][r][key] - runs['bare'][r][key]:>15.3f}" for n in others))
    print("median" + "".join(cell(median([x[key] for x in runs[n]]), median([x["server"] for x in runs[n]]))
                             for n in names)
          + "".join(f"{median([runs[n][r][key] - runs['bare'][r][key] for r in range(rounds)]):>15.3f}"
                    for n in others))
    for n in others:
        own = median([runs[n][r][key] - runs["bare"][r][key] for r in range(rounds)])
        print(f"  {n}: {median([x[key] for x in runs[n]]):.3f} % of one core, bare window "
              f"{median([x[key] for x in runs['bare']]):.3f} %, own share (median of {n} - bare) {own:.3f} %")
    print()


print(f"% of one core over {seconds:g} s per stretch, {rounds} rounds\n")
table("stat", f"from /proc/PID/stat, utime + stime ({ticks} ticks/s: one tick is {100.0 / ticks / seconds:.3f} %);"
      " server = the virtual display's X server over the same stretch", True)
table("schedstat", "from /proc/PID/task/*/schedstat, run time in ns summed over the threads", False)
EOF
