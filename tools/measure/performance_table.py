#!/usr/bin/python3
"""Where the processing time goes: the Markdown tables of docs/performance.md, made from the JSON
output of QuillmarkBench.

    build/bench/QuillmarkBench --benchmark_format=json --benchmark_out=after.json \
        --benchmark_repetitions=3 --benchmark_filter='LstmStep|DriveCore|ModelResampler|Stages|ProcessBlock|Warp|Display'
    tools/measure/performance_table.py [--before before.json] after.json
    tools/measure/performance_table.py --page docs/performance-data

(tools/measure/performance.sh runs the second form for docs/performance.md.) With repetitions the
median is used. Figures are shares of one core in real time (processing time per second of audio);
the network step is in nanoseconds per model sample, the display in milliseconds per call. With
--before, each row shows the earlier figure and the ratio after / before.

--page makes the whole page from every folder of the directory (one per machine and network path,
each holding after.json and perhaps before.json, in the order of the folder names): first the
ratios that hold from machine to machine (the chain against its own network) for all of them side
by side, then each folder's tables.
"""
import argparse
import json
import os
import sys

# Rows of each table: (label, benchmark name, goal in percent of a core or None). The chain's
# shares of a core carry no goal: they move with the machine, and its goals are the ratios below.
CHAIN = [
    ("Defaults, 44.1 kHz, 512", "ProcessBlockDefaults/44100", None),
    ("Defaults, 48 kHz, 512", "ProcessBlockDefaults/48000", None),
    ("Defaults, 44.1 kHz, 64", "ProcessBlockDefaults64/44100", None),
    ("Defaults, 48 kHz, 64", "ProcessBlockDefaults64/48000", None),
    ("All stages on, 44.1 kHz, 512", "ProcessBlockAllStagesOn/44100", None),
    ("All stages on, 48 kHz, 512", "ProcessBlockAllStagesOn/48000", None),
    ("All stages on, 44.1 kHz, 64", "ProcessBlockAllStagesOn64/44100", None),
    ("All stages on, 48 kHz, 64", "ProcessBlockAllStagesOn64/48000", None),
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


# The chain against its own network (the benchmark's `ofOwnNetwork`: processBlock's time over the
# default sound's network stepped alone for two channels at its own rate, in the same process), with
# its goal; and the display on the message thread, in milliseconds, with the goals set for a 2 GHz
# processor without AVX-512 (on a faster one they are easier to meet, so only the ratio travels).
RATIOS = [
    ("Defaults, 48 kHz", "ProcessBlockDefaults/48000", 1.25),
    ("All stages on, 48 kHz", "ProcessBlockAllStagesOn/48000", 2.5),
]

DISPLAY = [
    ("Repaint, 1800 px", "DisplayRepaint/1800", 1.2),
    ("Repaint, 900 px", "DisplayRepaint/900", 0.4),
    ("Frame render (a glow level not cached), 1800 px", "DisplayFrameRender/1800", None),
    ("First frame at a new size, all its work, 1800 px", "DisplayFirstFrameAtASize/1800", None),
    ("Longest single stall at a new size, 1800 px", "DisplayLongestStallAtANewSize/1800/manual_time", 20.0),
    ("Longest single stall at a new size, 900 px", "DisplayLongestStallAtANewSize/900/manual_time", 20.0),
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


def ratio(runs, name):
    run = runs.get(name)
    return None if run is None else run.get("ofOwnNetwork")


def milliseconds(runs, name):
    run = runs.get(name)
    if run is None or "real_time" not in run:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def figure(value, unit):
    if value is None:
        return "-"
    if unit == "%":
        return "%.3f %%" % value if value < 0.1 else "%.2f %%" % value
    if unit == "x":
        return "%.2fx" % value
    if unit == "ms":
        return "%.2f ms" % value
    return "%.0f ns" % value


def row(label, after, before, unit, goal=None, comparing=False, extra=()):
    """A table row: the figure (or before, after and their ratio), any extra cells, the goal."""
    cells = [label]
    if comparing:
        ratio = "x%.2f" % (after / before) if after is not None and before else "-"
        cells += [figure(before, unit), figure(after, unit), ratio]
    else:
        cells.append(figure(after, unit))
    cells += list(extra)
    if goal is not None:
        reached = after is not None and after <= goal
        cells.append("%s %s" % (figure(goal, unit), "met" if reached else "missed"))
    else:
        cells.append("")
    return "| " + " | ".join(cells) + " |"


def header(first, comparing):
    columns = [first] + (["before", "after", "after / before"] if comparing else ["figure"]) + ["goal"]
    return "| " + " | ".join(columns) + " |\n|" + "---|" * len(columns)


def describe(context):
    processor = context.get("processor", "a processor the benchmark could not name")
    return "%s (%s CPUs at %s MHz as the benchmark reads it), network path %s, %s" % (
        processor, context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        context.get("network path", "?"), context.get("date", "?")[:10])


def section(after, before, context, comparing, level="##"):
    out = []
    if context:
        out.append("Machine: %s." % describe(context))

    out.append("\n%s The whole chain (`ProcessBlock*`)\n" % level)
    out.append("The last column but one is the chain against its own network alone (`ofOwnNetwork`).\n")
    columns = ["case"] + (["before", "after", "after / before"] if comparing else ["figure"])
    out.append("| " + " | ".join(columns + ["of own network", "goal"]) + " |\n|" + "---|" * (len(columns) + 2))
    for label, name, goal in CHAIN:
        out.append(row(label, percent(after, name), percent(before, name), "%", goal, comparing,
                       [figure(ratio(after, name), "x")]))

    out.append("\n%s Per sound: the drive core at 48 kHz (`DriveCore/model:N/rate:48000/identical:I`, `Warp/...`)\n" % level)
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
            out.append(row("%s%s" % (label, ", identical channels" if identical else ""), percent(after, name),
                           percent(before, name), "%", None, comparing))

    out.append("\n%s Per stage\n" % level)
    out.append(header("stage", comparing))
    for label, name in STAGES:
        out.append(row(label, percent(after, name), percent(before, name), "%", None, comparing))

    out.append("\n%s The pedal network's step (`LstmStep`)\n" % level)
    out.append("Nanoseconds per model sample (one channel). `LstmStep` runs the path in use; "
               "`LstmStep/<path>` runs each path this processor has. The fraction of the peak is the share of "
               "the machine's measured multiply-add rate, on the same vector width, that the step's "
               "multiply-adds reach.\n")
    columns = ["path"] + (["before", "after", "after / before"] if comparing else ["figure"])
    out.append("| " + " | ".join(columns + ["fraction of peak"]) + " |\n|" + "---|" * (len(columns) + 1))
    for name in sorted(n for n in after if n.startswith("LstmStep")):
        run = after[name]
        label = name if name != "LstmStep" else "LstmStep (%s)" % run.get("label", "?")
        value, earlier = nanoseconds(after, name), nanoseconds(before, name)
        cells = [label]
        if comparing:
            cells += [figure(earlier, "ns"), figure(value, "ns"),
                      "x%.2f" % (value / earlier) if value is not None and earlier else "-"]
        else:
            cells.append(figure(value, "ns"))
        cells.append("%.0f %%" % (100.0 * run["fractionOfPeak"]) if "fractionOfPeak" in run else "-")
        out.append("| " + " | ".join(cells) + " |")

    if any(name in after for _, name, _ in DISPLAY):
        out.append("\n%s The display on the message thread (`Display*`)\n" % level)
        out.append("Milliseconds per call; the goals are set for a 2 GHz processor without AVX-512.\n")
        out.append(header("case", comparing))
        for label, name, goal in DISPLAY:
            out.append(row(label, milliseconds(after, name), milliseconds(before, name), "ms", goal, comparing))
    return out


def page(directory):
    folders = sorted(f for f in os.listdir(directory)
                     if os.path.exists(os.path.join(directory, f, "after.json")))
    loaded = []
    for folder in folders:
        after, context = load(os.path.join(directory, folder, "after.json"))
        before_path = os.path.join(directory, folder, "before.json")
        before = load(before_path)[0] if os.path.exists(before_path) else {}
        loaded.append((folder, after, before, context))

    out = ["Made by `tools/measure/performance_table.py --page %s` from QuillmarkBench's JSON output "
           "(medians over the rounds), one folder per machine and network path." % directory]
    out.append("\n## The chain against its own network, on every machine measured\n")
    out.append("Processing time of the whole chain over the time of its default sound's network alone, "
               "stepped for two channels at the network's own rate on the same path, measured in the same "
               "process (`ofOwnNetwork`). It holds from machine to machine where a share of a core does not.\n")
    columns = ["machine, network path"] + ["%s (goal %.2fx)" % (label, goal) for label, _, goal in RATIOS]
    columns += ["network step", "repaint, 1800 / 900 px"]
    out.append("| " + " | ".join(columns) + " |\n|" + "---|" * len(columns))
    for folder, after, _, context in loaded:
        cells = ["%s, %s (`%s`)" % (context.get("processor", "?"), context.get("network path", "?"), folder)]
        for _, name, goal in RATIOS:
            value = ratio(after, name)
            cells.append("-" if value is None else "%s %s" % (figure(value, "x"), "met" if value <= goal else "missed"))
        cells.append(figure(nanoseconds(after, "LstmStep"), "ns"))
        cells.append("%s / %s" % (figure(milliseconds(after, "DisplayRepaint/1800"), "ms"),
                                  figure(milliseconds(after, "DisplayRepaint/900"), "ms")))
        out.append("| " + " | ".join(cells) + " |")

    for folder, after, before, context in loaded:
        out.append("\n## %s, network path %s (`%s/`)\n" % (context.get("processor", "?"),
                                                              context.get("network path", "?"), folder))
        out += section(after, before, context, bool(before), "###")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("after", nargs="?")
    parser.add_argument("--before")
    parser.add_argument("--page", help="a directory of folders, one per machine and network path")
    options = parser.parse_args()
    if options.page:
        print("\n".join(page(options.page)))
        return 0
    if options.after is None:
        parser.error("an after.json, or --page")

    after, context = load(options.after)
    before = load(options.before)[0] if options.before else {}
    comparing = options.before is not None
    out = ["Made by `tools/measure/performance_table.py%s %s` from QuillmarkBench's JSON output "
           "(medians over the rounds). Shares of one core in real time: the processing time per "
           "second of audio, stereo." % (" --before " + options.before if comparing else "", options.after), ""]
    out += section(after, before, context, comparing)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
