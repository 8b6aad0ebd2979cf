#!/usr/bin/python3
"""Where the processing time goes: the Markdown tables of docs/performance.md, made from the JSON
output of QuillmarkBench.

    build/bench/QuillmarkBench --benchmark_format=json --benchmark_out=after.json \
        --benchmark_repetitions=3 --benchmark_filter='LstmStep|DriveCore|ModelResampler|Stages|ProcessBlock|Warp'
    tools/measure/performance_table.py [--before before.json] after.json

(tools/measure/performance.sh runs this for docs/performance.md.) With repetitions the median is used. Figures are shares of one core in real time (processing time
per second of audio); the network step is in nanoseconds per model sample. With --before, each row
shows the earlier figure and the ratio after / before.
"""
import argparse
import json
import sys

# Rows of each table: (label, benchmark name, goal in percent of a core or None).
CHAIN = [
    ("Defaults, 44.1 kHz, 512", "ProcessBlockDefaults/44100", None),
    ("Defaults, 48 kHz, 512", "ProcessBlockDefaults/48000", 1.0),
    ("Defaults, 44.1 kHz, 64", "ProcessBlockDefaults64/44100", None),
    ("Defaults, 48 kHz, 64", "ProcessBlockDefaults64/48000", 1.0),
    ("All stages on, 44.1 kHz, 512", "ProcessBlockAllStagesOn/44100", None),
    ("All stages on, 48 kHz, 512", "ProcessBlockAllStagesOn/48000", 2.5),
    ("All stages on, 44.1 kHz, 64", "ProcessBlockAllStagesOn64/44100", None),
    ("All stages on, 48 kHz, 64", "ProcessBlockAllStagesOn64/48000", 2.5),
    ("Silence after the skip, 48 kHz, 512", "ProcessBlockSilence/48000/block:512", None),
    ("Silence after the skip, 48 kHz, 64", "ProcessBlockSilence/48000/block:64", None),
    ("Bypassed, 48 kHz, 512", "ProcessBlockBypassed/48000/block:512", None),
    ("Bypassed, 48 kHz, 64", "ProcessBlockBypassed/48000/block:64", None),
]

SOUNDS = [("Warp", None)] + [(name, model) for model, name in enumerate(["Fuzz", "Mouse", "Wooly", "Saw", "Bassy"], 1)]

STAGES = [
    ("Octave up at 100", "Stages/OctaveUp/100"),
    ("Octave down at 100", "Stages/OctaveDown/100"),
    ("Amp on", "Stages/Amp/on"),
    ("Fat at 100", "Stages/Fat/100"),
    ("Body at 0 dB", "Stages/Body/0dB"),
    ("Tone at 0", "Stages/Tone/0"),
    ("Parameter reads of a block", "Stages/InputRefreshOnly"),
    ("Resampler, 48 kHz host, one channel", "ModelResampler/host:48000/model:44100"),
    ("Resampler, 96 kHz host, one channel", "ModelResampler/host:96000/model:44100"),
    ("Resampler, 44.1 kHz host at the Wah's top rate", "ModelResampler/host:44100/model:104888"),
]


def load(path):
    with open(path) as file:
        data = json.load(file)
    runs = {}
    for run in data["benchmarks"]:
        name = run.get("run_name", run["name"])
        aggregate = run.get("aggregate_name")
        if aggregate is None:
            runs.setdefault(name, run)  # a single run, unless a median follows
        elif aggregate == "median":
            runs[name] = run
    return runs, data.get("context", {})


def percent(runs, name):
    run = runs.get(name)
    if run is None or "realtime_fraction" not in run:
        return None
    return 100.0 * run["realtime_fraction"]


def nanoseconds(runs, name):
    run = runs.get(name)
    if run is None or "modelSampleTime" not in run:
        return None
    return 1e9 * run["modelSampleTime"]


def figure(value, unit):
    if value is None:
        return "-"
    if unit == "%":
        return "%.3f %%" % value if value < 0.1 else "%.2f %%" % value
    return "%.0f ns" % value


def row(label, after, before, unit, goal=None, comparing=False):
    cells = [label]
    if comparing:
        ratio = "x%.2f" % (after / before) if after is not None and before else "-"
        cells += [figure(before, unit), figure(after, unit), ratio]
    else:
        cells.append(figure(after, unit))
    if goal is not None:
        reached = after is not None and after <= goal
        cells.append("%s %s" % (figure(goal, unit), "met" if reached else "missed"))
    else:
        cells.append("")
    return "| " + " | ".join(cells) + " |"


def header(first, comparing):
    columns = [first] + (["before", "after", "after / before"] if comparing else ["figure"]) + ["goal"]
    return "| " + " | ".join(columns) + " |\n|" + "---|" * len(columns)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("after")
    parser.add_argument("--before")
    options = parser.parse_args()

    after, context = load(options.after)
    before = load(options.before)[0] if options.before else {}
    comparing = options.before is not None
    out = []

    out.append("Made by `tools/measure/performance_table.py%s %s` from QuillmarkBench's JSON output "
               "(medians over the rounds). Shares of one core in real time: the processing time per "
               "second of audio, stereo." % (" --before " + options.before if comparing else "", options.after))
    if context:
        out.append("")
        out.append("Machine: %s CPUs at %s MHz (as the benchmark reads it), %s." % (
            context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"), context.get("date", "?")[:10]))

    out.append("\n## The whole chain (`ProcessBlock*`)\n")
    out.append(header("case", comparing))
    for label, name, goal in CHAIN:
        out.append(row(label, percent(after, name), percent(before, name), "%", goal, comparing))

    out.append("\n## Per sound: the drive core at 48 kHz (`DriveCore/model:N/rate:48000/identical:I`, `Warp/...`)\n")
    out.append("Stereo, 512-sample blocks. Channels not identical unless said; Warp with and without its "
               "gate at full drive.\n")
    out.append(header("sound", comparing))
    for label, model in SOUNDS:
        if model is None:
            for gated in (0, 1):
                name = "Warp/rate:48000/fullDriveGated:%d" % gated
                out.append(row("Warp%s" % (", gated fuzz" if gated else ""), percent(after, name),
                               percent(before, name), "%", None, comparing))
            continue
        for identical in (0, 1):
            name = "DriveCore/model:%d/rate:48000/identical:%d" % (model, identical)
            goal = 1.2 if model == 1 and identical == 0 else None
            out.append(row("%s%s" % (label, ", identical channels" if identical else ""), percent(after, name),
                           percent(before, name), "%", goal, comparing))

    out.append("\n## Per stage\n")
    out.append(header("stage", comparing))
    for label, name in STAGES:
        out.append(row(label, percent(after, name), percent(before, name), "%", None, comparing))

    out.append("\n## The pedal network's step (`LstmStep`)\n")
    out.append("Nanoseconds per model sample (one channel). `LstmStep` runs the path the processor picks; "
               "`LstmStep/<path>` runs each path this processor has. The fraction of the peak is the share of "
               "the machine's measured multiply-add rate, on the same vector width, that the step's "
               "multiply-adds reach.\n")
    columns = ["path"] + (["before", "after", "after / before"] if comparing else ["figure"])
    out.append("| " + " | ".join(columns + ["fraction of peak", "goal"]) + " |\n|" + "---|" * (len(columns) + 2))
    goals = {"LstmStep/SSE2": 240.0, "LstmStep/AVX2": 72.0}
    for name in sorted(n for n in after if n.startswith("LstmStep")):
        run = after[name]
        label = name if name != "LstmStep" else "LstmStep (%s)" % run.get("label", "?")
        value, earlier = nanoseconds(after, name), nanoseconds(before, name)
        if earlier is None and name == "LstmStep/SSE2" and "LstmStep/SSE2" not in before:
            earlier = nanoseconds(before, "LstmStep")  # before the wider paths, the one step was SSE2
        cells = [label]
        if comparing:
            cells += [figure(earlier, "ns"), figure(value, "ns"),
                      "x%.2f" % (value / earlier) if value is not None and earlier else "-"]
        else:
            cells.append(figure(value, "ns"))
        cells.append("%.0f %%" % (100.0 * run["fractionOfPeak"]) if "fractionOfPeak" in run else "-")
        goal = goals.get(name)
        cells.append("" if goal is None else "%s %s" % (figure(goal, "ns"), "met" if value is not None and value <= goal else "missed"))
        out.append("| " + " | ".join(cells) + " |")

    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
