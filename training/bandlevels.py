"""Octave-band level of a network's output against its reference, numpy only.

The ESR says how close the waveform is; this says whether the network is as bright or as dark as
the reference, band by band: octave bands centred on 62.5 Hz to 16 kHz (the nominal 63 Hz to
16 kHz series), each the energy over the whole signal between centre / sqrt(2) and
centre * sqrt(2) (the top one up to Nyquist). Only bands where the reference holds energy within
SPAN_DB of its loudest band are judged: a band 60 dB down is noise floor and aliasing, whose level
no one hears.
"""
import numpy as np

SAMPLE_RATE = 44100
CENTRES_HZ = tuple(1000.0 * 2.0 ** k for k in range(-4, 5))  # 62.5 Hz .. 16 kHz
SPAN_DB = 40.0        # bands judged: within this much of the reference's loudest band
TOLERANCE_DB = 1.0    # the bar: every judged band within +-1 dB of the reference


def band_names():
    return ["63" if c < 100 else ("%g" % c if c < 1000 else "%gk" % (c / 1000)) for c in CENTRES_HZ]


def band_energies(x, rate=SAMPLE_RATE):
    """Energy per octave band of a whole signal (float64, one value per CENTRES_HZ)."""
    x = np.asarray(x, dtype=np.float64)
    power = np.abs(np.fft.rfft(x)) ** 2
    frequencies = np.fft.rfftfreq(len(x), 1.0 / rate)
    energies = []
    for centre in CENTRES_HZ:
        low, high = centre / np.sqrt(2.0), centre * np.sqrt(2.0)
        if centre == CENTRES_HZ[-1]:
            high = np.inf
        energies.append(power[(frequencies >= low) & (frequencies < high)].sum())
    return np.array(energies)


def band_deviations(output, target, rate=SAMPLE_RATE, span_db=SPAN_DB):
    """Output level minus reference level (dB) per octave band; NaN where the reference's band is
    more than span_db below its loudest band (not judged)."""
    eo, et = band_energies(output, rate), band_energies(target, rate)
    if et.max() <= 0.0:
        return np.full(len(CENTRES_HZ), np.nan)
    with np.errstate(divide="ignore"):
        judged = 10.0 * np.log10(et / et.max()) >= -span_db
        deviation = 10.0 * np.log10(eo) - 10.0 * np.log10(et)
    return np.where(judged, deviation, np.nan)


def worst_band(output, target, rate=SAMPLE_RATE, span_db=SPAN_DB):
    """(deviation dB with its sign, band centre Hz) of the judged band furthest from the reference."""
    deviation = band_deviations(output, target, rate, span_db)
    if np.all(np.isnan(deviation)):
        return float("nan"), None
    index = int(np.nanargmax(np.abs(deviation)))
    return float(deviation[index]), CENTRES_HZ[index]


def within_tolerance(deviation_db, tolerance_db=TOLERANCE_DB):
    return bool(np.isfinite(deviation_db) and abs(deviation_db) <= tolerance_db)


def format_worst(deviation_db, centre_hz):
    if centre_hz is None:
        return "-"
    name = band_names()[CENTRES_HZ.index(centre_hz)]
    return "%+.2f @ %s" % (deviation_db, name)
