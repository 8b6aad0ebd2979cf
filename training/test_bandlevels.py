#!/usr/bin/python3
"""The octave-band figure of evaluate.py on signals whose band levels are known by construction.

  /usr/bin/python3 -m unittest training/test_bandlevels.py     (or run the file; exits 77, a skip
                                                               for CTest, when numpy is missing)
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import numpy as np
    import bandlevels
except ImportError:
    np = None

RATE = 44100


def tones(*pairs):
    """One second of sines (frequency Hz, amplitude): whole cycles, so each sits in one FFT bin."""
    t = np.arange(RATE) / RATE
    return sum(a * np.sin(2 * np.pi * f * t) for f, a in pairs)


def centre_index(hz):
    return bandlevels.CENTRES_HZ.index(hz)


@unittest.skipIf(np is None, "numpy missing")
class BandLevelsTest(unittest.TestCase):
    def setUp(self):
        # One tone in the middle of every band, all at the same level.
        self.pairs = [(round(c), 0.1) for c in bandlevels.CENTRES_HZ]
        self.target = tones(*self.pairs)

    def test_the_same_signal_deviates_by_nothing_in_every_band(self):
        deviation = bandlevels.band_deviations(self.target, self.target)
        self.assertEqual(len(deviation), 9)
        np.testing.assert_allclose(deviation, 0.0, atol=1e-9)
        self.assertTrue(bandlevels.within_tolerance(bandlevels.worst_band(self.target, self.target)[0]))

    def test_a_gain_shows_in_every_band_and_decides_the_bar(self):
        for gain_db, within in [(0.9, True), (-0.99, True), (1.2, False), (-3.0, False)]:
            output = self.target * 10 ** (gain_db / 20)
            np.testing.assert_allclose(bandlevels.band_deviations(output, self.target), gain_db, atol=1e-9)
            worst, _ = bandlevels.worst_band(output, self.target)
            self.assertAlmostEqual(worst, gain_db, places=9)
            self.assertEqual(bandlevels.within_tolerance(worst), within, gain_db)

    def test_one_band_off_is_found_with_its_sign(self):
        for centre, factor in [(2000.0, 2.0), (62.5, 0.5), (16000.0, 1.5)]:
            pairs = [(f, a * (factor if f == round(centre) else 1.0)) for f, a in self.pairs]
            deviation = bandlevels.band_deviations(tones(*pairs), self.target)
            expected = np.zeros(9)
            expected[centre_index(centre)] = 20 * np.log10(factor)
            np.testing.assert_allclose(deviation, expected, atol=1e-9)
            worst, where = bandlevels.worst_band(tones(*pairs), self.target)
            self.assertEqual(where, centre)
            self.assertAlmostEqual(worst, 20 * np.log10(factor), places=9)

    def test_only_bands_within_40_db_of_the_loudest_are_judged(self):
        # 125 Hz 30 dB down is judged, 8 kHz 45 dB down is not, even when the output lacks it.
        target = tones((1000, 0.5), (125, 0.5 * 10 ** (-30 / 20)), (8000, 0.5 * 10 ** (-45 / 20)))
        output = tones((1000, 0.5), (125, 0.5 * 10 ** (-30 / 20) * 10 ** (0.5 / 20)))
        deviation = bandlevels.band_deviations(output, target)
        judged = [bandlevels.CENTRES_HZ[i] for i in np.flatnonzero(~np.isnan(deviation))]
        self.assertEqual(judged, [125.0, 1000.0])
        self.assertAlmostEqual(deviation[centre_index(125.0)], 0.5, places=9)
        self.assertAlmostEqual(bandlevels.worst_band(output, target)[0], 0.5, places=9)
        # A judged band that the output lacks altogether fails the bar.
        worst, where = bandlevels.worst_band(tones((1000, 0.5)), target)
        self.assertEqual(where, 125.0)
        self.assertLess(worst, -100.0)
        self.assertFalse(bandlevels.within_tolerance(worst))

    def test_tones_fall_in_the_band_their_frequency_belongs_to(self):
        # Band edges at centre * 2^(+-1/2): 44.2 | 88.4 | 176.8 ... 11314 | Nyquist.
        for hz, centre in [(45, 62.5), (88, 62.5), (89, 125.0), (707, 500.0), (708, 1000.0),
                           (11313, 8000.0), (11315, 16000.0), (22000, 16000.0), (30, None), (44, None)]:
            target = tones((1000, 1.0), (hz, 1.0))
            output = tones((1000, 1.0), (hz, 2.0))
            worst, where = bandlevels.worst_band(output, target)
            if centre is None:  # below the lowest band: no band changes
                self.assertAlmostEqual(worst, 0.0, places=9, msg=hz)
            else:
                self.assertEqual(where, centre, hz)

    def test_silent_reference_judges_nothing(self):
        worst, where = bandlevels.worst_band(self.target, np.zeros(RATE))
        self.assertTrue(np.isnan(worst))
        self.assertIsNone(where)
        self.assertFalse(bandlevels.within_tolerance(worst))
        self.assertEqual(bandlevels.format_worst(worst, where), "-")
        self.assertEqual(bandlevels.format_worst(-0.456, 4000.0), "-0.46 @ 4k")


if __name__ == "__main__":
    if np is None:
        print("numpy missing: skipped")
        sys.exit(77)
    unittest.main()
