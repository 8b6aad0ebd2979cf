#!/usr/bin/python3
"""foldback.py's analysis and input on signals whose answer is known: the off-harmonic share and
harmonic levels as AliasingAnalysis.cpp computes them, and the band-limited tone through the drive
core's input stage.

  /usr/bin/python3 training/test_foldback.py     (exits 77, a skip for CTest, where numpy or scipy
                                                 is missing)
"""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import numpy as np
    import foldback
except ImportError:
    foldback = None

RATE = 48000.0
F0 = foldback.FREQUENCY if foldback else 1244.5


def tones(parts, seconds=1.0, rate=RATE):
    t = np.arange(int(seconds * rate)) / rate
    return sum(a * np.sin(2 * math.pi * f * t + 0.3 * i) for i, (f, a) in enumerate(parts))


@unittest.skipIf(foldback is None, "numpy or scipy missing")
class AnalysisTest(unittest.TestCase):
    def test_only_energy_off_the_harmonics_and_half_harmonics_counts(self):
        harmonics = [(F0, 0.5), (3 * F0, 0.05), (5 * F0, 0.02)]
        alias, levels = foldback.analyse(tones(harmonics) + 0.2, RATE)
        self.assertLess(alias, -85.0)  # the window's sidelobes, nothing else
        self.assertAlmostEqual(levels[2], 20 * math.log10(0.05 / 0.5), delta=0.01)
        self.assertAlmostEqual(levels[4], 20 * math.log10(0.02 / 0.5), delta=0.01)
        self.assertLess(levels[1], -90.0)
        # A half-harmonic is on the grid (the synth sounds' sub-octave); a fold is not.
        self.assertLess(foldback.analyse(tones(harmonics + [(1.5 * F0, 0.1)]), RATE)[0], -85.0)
        fold = 0.005  # where the 38th harmonic folds at 48 kHz: 709 Hz, between f0 / 2 and f0
        whole = 0.5 ** 2 + 0.05 ** 2 + 0.02 ** 2 + fold ** 2
        alias, _ = foldback.analyse(tones(harmonics + [(2 * 24000 - 38 * F0, fold)]), RATE)
        self.assertAlmostEqual(alias, 10 * math.log10(fold ** 2 / whole), delta=0.05)

    def test_harmonics_above_nyquist_are_not_measured(self):
        _, levels = foldback.analyse(tones([(F0, 0.5)], rate=22050.0), 22050.0)
        self.assertTrue(np.isnan(levels[8:]).all())  # 9 and 10 f0 lie above 11.025 kHz
        self.assertFalse(np.isnan(levels[:8]).any())


@unittest.skipIf(foldback is None, "numpy or scipy missing")
class InputStageTest(unittest.TestCase):
    def spectrum(self, x, rate):
        # A whole number of seconds: 1244.5 Hz lands on a bin every two seconds.
        return np.abs(np.fft.rfft(x[:int(2 * rate)])) / rate

    def test_below_the_excess_the_input_is_the_plain_tone(self):
        x, conditioning, excess = foldback.knee_tone(1, 10.0, 44100.0, 2.0, 20000.0)
        t = np.arange(len(x)) / 44100.0
        np.testing.assert_allclose(x, 0.3 * np.sin(2 * math.pi * F0 * t), atol=1e-6)
        self.assertEqual(excess, 0.0)
        self.assertGreater(conditioning, 0.0)

    def test_the_knee_square_is_band_limited(self):
        # Drive 50: 50 dB of excess into the knee, a near-square of 0.9 kept below 20 kHz.
        rate = 44100.0
        x, conditioning, excess = foldback.knee_tone(1, 50.0, rate, 2.0, 20000.0)
        self.assertEqual((conditioning, round(excess)), (1.0, 50))
        magnitude = self.spectrum(x, rate)
        bins = np.arange(len(magnitude)) / 2.0  # Hz
        fundamental = magnitude[int(round(2 * F0))]
        self.assertAlmostEqual(fundamental, 4 / math.pi * 0.9, delta=0.03)
        self.assertAlmostEqual(magnitude[int(round(6 * F0))] / fundamental, 1 / 3, delta=0.02)
        self.assertLess(magnitude[bins >= 20000.0].max(), 1e-4 * fundamental)


if __name__ == "__main__":
    if foldback is None:
        print("numpy or scipy missing: skipped")
        sys.exit(77)
    unittest.main()
