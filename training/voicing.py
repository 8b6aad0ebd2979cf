"""The drive core's voicing as the plug-in has it: the tables of resources/data/drive_voicing.json,
which the C++ build compiles in (DriveVoicing.h), and the core's control mappings written over
them. Nothing here needs numpy or torch, so any script (and the test that holds this file to the
plug-in's own numbers, test_voicing.py) can use it.

Networks are numbered as the weight files and the reference tool number them: 1 Fuzz, 2 Mouse,
3 Wooly (the pedals, conditioned by Drive), 4 Saw, 5 Bassy (the synth voices).
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
VOICING_FILE = os.path.normpath(os.path.join(HERE, "..", "resources", "data", "drive_voicing.json"))

with open(VOICING_FILE, encoding="utf-8") as _file:
    TABLES = {table["name"]: table["value"] for table in json.load(_file)["tables"]}

NETWORKS = (1, 2, 3, 4, 5)
PEDALS = (1, 2, 3)
SYNTHS = (4, 5)

DRIVE_START = TABLES["driveStart"]
DRIVE_END = TABLES["driveEnd"]
SKEW = TABLES["driveSkew"]
# Per network, the rate it runs at (the rate of the data it was trained on).
MODEL_RATES = {m: TABLES["modelRate"][m - 1] for m in NETWORKS}
# The rate the references render at and level_match.py measures at.
REFERENCE_RATE = 44100.0
SCALE = {m: TABLES["driveScale"][m - 1] for m in PEDALS}
CEILING = {m: TABLES["clipCeiling"][m - 1] for m in PEDALS}
LEVELS = {m: TABLES["levelTable"][m - 1] for m in NETWORKS}
LEVEL_STEP = TABLES["levelStepDb"]
DRIVES = [DRIVE_START + LEVEL_STEP * i for i in range(len(LEVELS[1]))]
# Per network: (shape "low" or "high", corner Hz, gain dB, slope), for the networks that have one.
POST_FILTERS = {m: ({"lowShelf": "low", "highShelf": "high"}[shape],) + tuple(TABLES["postFilter"][m - 1])
                for m, shape in zip(NETWORKS, TABLES["postFilterShape"]) if shape != "none"}
OUTPUT_BIASES = TABLES["outputBias"]
EXCESS_KNEE = TABLES["excessKnee"]
EXCESS_KNEE_WIDTH = TABLES["excessKneeWidth"]
SYNTH_TANH_CEILING = TABLES["synthTanhCeiling"]
SYNTH_MAKE_UP = TABLES["synthMakeUpFraction"]
SYNTH_LIMIT_KNEE = TABLES["synthLimitKnee"]
SYNTH_LIMIT_WIDTH = TABLES["synthLimitWidth"]


def normalised_drive(drive):
    """The Drive knob's position (0..1) for a Drive in dB."""
    return ((drive - DRIVE_START) / (DRIVE_END - DRIVE_START)) ** SKEW


def drive_settings(model, drive, norm=None):
    """(conditioning, input gain, excess dB, tanh-stage boost dB) of the drive core at a Drive, as
    the core derives them from the knob's position `norm` (by default the one Drive sits at)."""
    if norm is None:
        norm = normalised_drive(drive)
    c3 = min(max((norm - TABLES["conditioningStart"]) / TABLES["conditioningSpan"], 0.0), 1.0)
    full = TABLES["conditioningFullScale"]
    if model in PEDALS:
        s = c3 * SCALE[model]
        return min(s / full, 1.0), (10 ** (drive / 20.0) if drive < 0 else 1.0), max(s - full, 0.0), 0.0
    if c3 < 0.5:
        return c3, 10 ** (-TABLES["synthAttenuationDb"] * (1 - 2 * c3) / 20.0), 0.0, 0.0
    return c3, 1.0, 0.0, (2 * c3 - 1) * TABLES["synthDriveDb"]


def level_db(model, drive):
    """The level table's output level (dB) at a Drive, linear between its points."""
    index = min(max((drive - DRIVE_START) / LEVEL_STEP, 0.0), 23.999)  # just below the last point
    i = int(index)
    table = LEVELS[model]
    return table[i] + (table[i + 1] - table[i]) * (index - i)


def shelf(kind, frequency, gain_db, slope, rate=REFERENCE_RATE):
    """A cookbook shelf held below 45 % of the rate, as the post filters are designed: (b, a)."""
    a = 10 ** (gain_db / 40.0)
    w0 = 2 * math.pi * min(frequency, 0.45 * rate) / rate
    alpha = math.sin(w0) / 2 * math.sqrt((a + 1 / a) * (1 / slope - 1) + 2)
    c, s2 = math.cos(w0), 2 * math.sqrt(a) * alpha
    if kind == "low":
        b = [a * ((a + 1) - (a - 1) * c + s2), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - s2)]
        den = [(a + 1) + (a - 1) * c + s2, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - s2]
    else:
        b = [a * ((a + 1) + (a - 1) * c + s2), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - s2)]
        den = [(a + 1) - (a - 1) * c + s2, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - s2]
    return [v / den[0] for v in b], [v / den[0] for v in den]
