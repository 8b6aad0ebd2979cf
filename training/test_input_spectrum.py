#!/usr/bin/python3
"""input_spectrum.py's figures on signals whose spectrum is known by construction, and its pooling
of a model's input files.

  /usr/bin/python3 -m unittest training/test_input_spectrum.py   (or run the file; exits 77, a skip
                                                                 for CTest, when numpy is missing)
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import numpy as np
    import input_spectrum
except ImportError:
    np = None

from test_bandlevels import RATE, tones  # noqa: E402  (one second of whole-cycle sines)


@unittest.skipIf(np is None, "numpy missing")
class InputSpectrumTest(unittest.TestCase):
    def test_figures_of_tones_inside_and_outside_the_bands(self):
        # (tones, centroid Hz, share in 100 Hz-2 kHz, level above 4 kHz dB)
        cases = [
            ([(500, 1.0), (5000, 1.0)], 2750.0, 0.5, 10 * np.log10(0.5)),
            ([(1000, 1.0), (8000, 0.1)], (1000 + 8000 * 0.01) / 1.01, 1 / 1.01, 10 * np.log10(0.01 / 1.01)),
            ([(60, 1.0), (3000, 1.0)], 1530.0, 0.0, -np.inf),
        ]
        for pairs, centroid, core, top in cases:
            f = input_spectrum.figures(*input_spectrum.power_spectrum(tones(*pairs)))
            self.assertAlmostEqual(f["centroid"], centroid, delta=1e-6 * centroid, msg=pairs)
            self.assertAlmostEqual(f["core"], core, places=9, msg=pairs)
            if np.isinf(top):  # nothing there but the FFT's rounding
                self.assertLess(f["top"], -200.0, pairs)
            else:
                self.assertAlmostEqual(f["top"], top, places=9, msg=pairs)
        # Octave bands: the 500 Hz and 4 kHz bands hold half each, the others nothing.
        bands = input_spectrum.figures(*input_spectrum.power_spectrum(tones((500, 1.0), (4000, 1.0))))["bands"]
        names = input_spectrum.bandlevels.band_names()
        for name, level in zip(names, bands):
            if name in ("500", "4k"):
                self.assertAlmostEqual(level, 10 * np.log10(0.5), places=9)
            else:
                self.assertLess(level, -200.0, name)

    def test_each_file_weighs_the_same_and_the_drive_settings_are_kept_apart(self):
        with tempfile.TemporaryDirectory() as data:
            os.makedirs(os.path.join(data, "model1"))
            # A loud dark file and a quiet bright one in the synthesis settings, a distorted one at c = 1.
            signals = {0: tones((500, 1.0)), 1: tones((5000, 0.01)), 4: tones((500, 1.0), (12000, 1.0))}
            for k, x in signals.items():
                x.astype("<f4").tofile(os.path.join(data, "model1", "test2_c%d_input.f32" % k))
            found = {which: f for _, _, which, f in input_spectrum.rows(data, [1], ["test2"])}
        self.assertAlmostEqual(found["synthesis"]["core"], 0.5, places=6)
        self.assertAlmostEqual(found["synthesis"]["centroid"], 2750.0, delta=0.01)
        self.assertAlmostEqual(found["all settings"]["core"], (1 + 0 + 0.5) / 3, places=6)


if __name__ == "__main__":
    if np is None:
        sys.exit(77)
    unittest.main()
