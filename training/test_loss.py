#!/usr/bin/python3
"""The training loss on small signals whose answer is known by construction: the pre-emphasised ESR
with its DC term, and the multi-resolution STFT magnitude term; and a resumed run keeping the
options that fix its schedule.

  /usr/bin/python3 -m unittest training/test_loss.py     (or run the file; exits 77, a skip for
                                                         CTest, when torch or numpy is missing)
"""
import argparse
import itertools
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import numpy as np
    import torch
    import qmnet
    import train
except ImportError:
    torch = None

RATE = 44100


def sine(frequency, samples=2048, amplitude=0.5):
    t = torch.arange(samples, dtype=torch.float64) / RATE
    return amplitude * torch.sin(2 * math.pi * frequency * t)


def pluck_like(seed, samples=2048):
    """A decaying noisy tone: energy across the band, as a note's attack has."""
    generator = torch.Generator().manual_seed(seed)
    t = torch.arange(samples, dtype=torch.float64)
    noise = torch.randn(samples, generator=generator, dtype=torch.float64)
    return (0.3 * torch.sin(2 * math.pi * 196.0 * t / RATE) + 0.1 * noise) * torch.exp(-t / 800.0)


@unittest.skipIf(torch is None, "torch missing")
class StftLossTest(unittest.TestCase):
    def test_a_gain_error_costs_its_convergence_and_log_distance_at_every_size(self):
        # |a T| against |T|: spectral convergence |1 - a| and log distance |ln a| in every bin.
        target = pluck_like(1)[None]
        for gain in (0.5, 0.9, 1.0, 1.25, 2.0):
            with self.subTest(gain=gain):
                loss = qmnet.stft_loss(gain * target, target, floor=1e-12)
                self.assertAlmostEqual(float(loss), abs(1 - gain) + abs(math.log(gain)), places=6)

    def test_each_item_weighs_alike_whatever_its_level(self):
        # The same relative error on a loud and on a -60 dB item, each normalised by its own
        # setting's power: the quiet one must not vanish beside the loud one, its figure does not
        # depend on its level, and the batch's loss is the mean of its items'.
        loud, quiet = pluck_like(2), pluck_like(3)
        def loss(output, target):
            return float(qmnet.stft_loss(output, target, floor=1e-12, power=(target ** 2).mean(dim=-1)))
        quiet_alone = loss(0.5 * quiet[None], quiet[None])
        self.assertAlmostEqual(loss(0.5e-3 * quiet[None], 1e-3 * quiet[None]), quiet_alone, places=4)
        both = loss(torch.stack([loud, 0.5e-3 * quiet]), torch.stack([loud, 1e-3 * quiet]))
        self.assertAlmostEqual(both, 0.5 * quiet_alone, places=4)
        # Normalised by the batch instead, the quiet item's error all but disappears.
        by_batch = float(qmnet.stft_loss(torch.stack([loud, 0.5e-3 * quiet]), torch.stack([loud, 1e-3 * quiet]),
                                         floor=1e-12))
        self.assertLess(by_batch, 0.5 * math.log(2) + 0.01)

    def test_a_settings_power_stands_for_the_norm_of_its_signal(self):
        # On white noise of power P the expected |T| norm is the one the power gives, so the
        # convergence of a gain error a is close to |1 - a| in both modes.
        generator = torch.Generator().manual_seed(11)
        target = 0.1 * torch.randn(4, 8192, generator=generator, dtype=torch.float64)
        power = torch.full((4,), 0.01, dtype=torch.float64)
        for gain in (0.5, 1.5):
            with self.subTest(gain=gain):
                log_part = abs(math.log(gain))
                by_power = float(qmnet.stft_loss(gain * target, target, floor=1e-12, power=power)) - log_part
                self.assertAlmostEqual(by_power, abs(1 - gain), delta=0.03 * abs(1 - gain))

    def test_a_silent_window_of_a_setting_costs_what_the_output_puts_in_it(self):
        # Between phrases the target is silent; what the network adds there is measured against the
        # setting's power, not against the silence.
        power = torch.tensor([0.01])
        generator = torch.Generator().manual_seed(12)
        hiss = 1e-2 * torch.randn(1, 1024, generator=generator)  # 20 dB below the setting
        loss = float(qmnet.stft_loss(hiss, torch.zeros(1, 1024), power=power, floor=1.0))  # log part off
        self.assertAlmostEqual(loss, 0.1, delta=0.02)

    def test_magnitudes_only_a_delay_costs_little_a_wrong_pitch_much(self):
        # On a bin of every size (11 bins of the 256-point frame), so that the window's leakage is
        # below the floor and a delayed copy has the same magnitudes in every frame.
        target = sine(11 * RATE / 256, 4096)[None]
        late = torch.cat([torch.zeros(1, 3, dtype=torch.float64), target[:, :-3]], dim=1)
        off_pitch = sine(16 * RATE / 256, 4096)[None]
        sizes = (256, 1024)
        self.assertLess(float(qmnet.stft_loss(late[:, 1024:], target[:, 1024:], sizes)), 0.01)
        self.assertGreater(float(qmnet.stft_loss(off_pitch, target, sizes)), 1.0)
        # ...where the pre-emphasised ESR counts the three-sample delay as a large error.
        self.assertGreater(float(qmnet.esr_dc_loss(late[:, 1024:], target[:, 1024:])[1]), 0.1)

    def test_silence_gives_finite_values_and_gradients(self):
        # Between phrases both signals are (nearly) silent, and a network may output exact zeros.
        cases = [("both silent", torch.zeros(2, 1024), torch.zeros(2, 1024)),
                 ("silent output", torch.zeros(2, 1024), pluck_like(4, 1024).float().expand(2, -1)),
                 ("silent target", pluck_like(5, 1024).float().expand(2, -1), torch.zeros(2, 1024))]
        for (what, output, target), power in itertools.product(cases, (None, torch.tensor([0.01, 0.001]))):
            with self.subTest(what, per_item=power is not None):
                output = output.clone().requires_grad_(True)
                loss = qmnet.stft_loss(output, target, power=power)
                loss.backward()
                self.assertTrue(torch.isfinite(loss))
                self.assertTrue(torch.isfinite(output.grad).all())
        self.assertEqual(float(qmnet.stft_loss(torch.zeros(1, 1024), torch.zeros(1, 1024))), 0.0)

    def test_gradient_points_towards_the_target(self):
        target = pluck_like(6, 1024)[None]
        output = (0.5 * target).clone().requires_grad_(True)
        loss = qmnet.stft_loss(output, target)
        loss.backward()
        stepped = qmnet.stft_loss((output - 1e-2 * output.grad / output.grad.norm()).detach(), target)
        self.assertLess(float(stepped), float(loss))

    def test_sizes_must_fit_the_signal(self):
        with self.assertRaises(RuntimeError):
            qmnet.stft_loss(torch.zeros(1, 512), torch.zeros(1, 512), sizes=(1024,))


@unittest.skipIf(torch is None, "torch missing")
class EsrDcLossTest(unittest.TestCase):
    def test_gain_and_offset_errors(self):
        target = pluck_like(7)[None]
        # A gain error a: the pre-emphasised error is (1 - a) times the target's, so the ESR is (1 - a)^2.
        loss, esr = qmnet.esr_dc_loss(0.8 * target, target)
        self.assertAlmostEqual(float(esr), 0.04, places=6)
        # A constant offset d: the pre-emphasis keeps 0.15 d of it (and the first sample whole), the DC
        # term counts d^2 against the target's power.
        offset = 0.01
        loss, esr = qmnet.esr_dc_loss(target + offset, target)
        power = float((target ** 2).mean())
        energy = float((qmnet.pre_emphasis(target) ** 2).mean())
        samples = target.shape[1]
        expected_esr = (offset ** 2 * (1 + 0.15 ** 2 * (samples - 1)) / samples) / energy
        self.assertAlmostEqual(float(esr), expected_esr, places=6)
        self.assertAlmostEqual(float(loss - esr), offset ** 2 / power, places=6)

    def test_the_pre_emphasis_rises_alike_in_hz_at_twice_the_rate(self):
        # Against 200 Hz, 1 - a z^-1 at 88.2 kHz weighs each frequency up to 8 kHz as 1 - 0.85 z^-1
        # does at 44.1 kHz (the ESR does not see the overall scale); 0.85 itself at 88.2 kHz would
        # weigh 4 kHz 5 dB less.
        a = qmnet.pre_emphasis_coefficient(88200)
        def rise(coefficient, frequency, rate):
            gain = lambda f: abs(1 - coefficient * np.exp(-2j * np.pi * f / rate))
            return 20 * math.log10(gain(frequency) / gain(200.0))
        for frequency in (1000.0, 4000.0, 8000.0):
            self.assertAlmostEqual(rise(a, frequency, 88200), rise(0.85, frequency, 44100), delta=0.4)
        self.assertLess(rise(0.85, 4000.0, 88200), rise(0.85, 4000.0, 44100) - 4.5)
        self.assertEqual(qmnet.pre_emphasis_coefficient(44100), 0.85)
        tone = sine(3000.0, 4096)[None]
        self.assertAlmostEqual(float(qmnet.esr_dc_loss(0.9 * tone, tone, coefficient=a)[1]), 0.01, places=6)

    def test_per_item_figures_weigh_a_quiet_setting_like_a_loud_one(self):
        loud, quiet = pluck_like(8), 0.1 * pluck_like(9)
        target = torch.stack([loud, quiet])
        output = torch.stack([loud, 0.8 * quiet])
        energy = (qmnet.pre_emphasis(target) ** 2).mean(dim=-1)
        power = (target ** 2).mean(dim=-1)
        _, per_item = qmnet.esr_dc_loss(output, target, energy=energy, power=power)
        _, per_batch = qmnet.esr_dc_loss(output, target)
        self.assertAlmostEqual(float(per_item), 0.02, places=4)  # the mean of 0 and 0.04
        self.assertLess(float(per_batch), 0.001)                  # drowned by the loud item


@unittest.skipIf(torch is None, "torch missing")
class FoldBackTermsTest(unittest.TestCase):
    """The two terms against fold-back: the off-harmonic share of steady tones, and the energy
    above the target's band."""

    def harmonics(self, cycles, amplitudes, length=2048):
        n = torch.arange(length, dtype=torch.float64)
        return sum(a * torch.sin(2 * math.pi * (h + 1) * cycles * n / length + h)
                   for h, a in enumerate(amplitudes))

    def test_off_harmonic_share_is_what_a_folded_harmonic_adds(self):
        length, cycles = 2048, 37
        clean = self.harmonics(cycles, [0.5, 0.2, 0.1, 0.05])
        # The 30th harmonic (1110 bins) folds to 938 bins, between the 25th and 26th harmonics.
        n = torch.arange(length, dtype=torch.float64)
        folded = clean + 0.01 * torch.sin(2 * math.pi * 30 * cycles * n / length)
        ratios = qmnet.off_harmonic_ratio(torch.stack([clean, folded + 0.3]), torch.tensor([cycles, cycles]))
        self.assertLess(float(ratios[0]), 1e-20)
        expected = 0.01 ** 2 / (0.5 ** 2 + 0.2 ** 2 + 0.1 ** 2 + 0.05 ** 2 + 0.01 ** 2)
        self.assertAlmostEqual(float(ratios[1]) / expected, 1.0, places=6)  # the offset left out

    def test_tone_cycles_keep_every_fold_off_the_harmonics(self):
        length, rate = 2048, 44100
        cycles = qmnet.tone_cycles(np.random.default_rng(3), 200, length, rate)
        self.assertTrue(np.all(cycles % 2 == 1))
        self.assertTrue(np.all((cycles * rate / length >= 100 - 22) & (cycles * rate / length <= 2500)))
        for k in set(cycles.tolist()):
            folds = [length - h * k for h in range(1, length // k + 1) if length // 2 < h * k < length]
            self.assertFalse(any(f % k == 0 for f in folds), k)

    def test_band_limited_periodic_keeps_the_curve_below_the_band(self):
        length, cycles, band = 2048, 21, 300
        sine_period = qmnet.band_limited_periodic(np.sin, cycles, length, band)
        n = np.arange(length)
        np.testing.assert_allclose(sine_period, np.sin(2 * np.pi * cycles * n / length), atol=1e-12)
        square = qmnet.band_limited_periodic(lambda p: np.clip(40 * np.sin(p), -0.5, 0.5), cycles, length, band)
        spectrum = np.abs(np.fft.rfft(square)) / (length / 2)
        harmonic_bins = np.arange(cycles, band, cycles)
        self.assertLess(spectrum[band:].max(), 1e-12)
        self.assertLess(np.delete(spectrum, harmonic_bins).max(), 1e-12)
        # A near-square of 0.5: odd harmonics 2 / (pi h), even ones nothing.
        self.assertAlmostEqual(spectrum[cycles], 2 / np.pi, delta=0.01)
        self.assertAlmostEqual(spectrum[3 * cycles], 2 / (3 * np.pi), delta=0.01)
        self.assertLess(spectrum[2 * cycles], 1e-12)

    def test_high_band_excess_counts_only_what_the_output_adds_above_the_edge(self):
        target = pluck_like(13, 4096).float()[None]
        power = (target ** 2).mean(dim=-1)
        n = torch.arange(4096, dtype=torch.float32)
        def excess(output):
            return float(qmnet.high_band_excess(output, target, RATE, 16000.0, 1024, power))
        self.assertEqual(excess(target), 0.0)
        self.assertEqual(excess(0.5 * target), 0.0)  # darker than the target: the STFT term's business
        tone = float(torch.sqrt(2 * power)) * 0.1  # 20 dB below the setting
        self.assertAlmostEqual(excess(target + tone * torch.sin(2 * math.pi * 18000 * n / RATE)), 0.01, delta=0.002)
        self.assertLess(excess(target + tone * torch.sin(2 * math.pi * 5000 * n / RATE)), 1e-4)

    def test_the_tone_term_teaches_a_network_to_fold_less(self):
        torch.manual_seed(4)
        net = qmnet.PedalNetwork(1)
        tones, cycles = train.steady_tones(1, np.random.default_rng(5), 4, 1024, 2, RATE)
        optimiser = torch.optim.Adam(net.parameters(), lr=3e-3)
        def share():
            with torch.no_grad():
                return float(qmnet.off_harmonic_ratio(net(tones)[0][:, 1024:], cycles).mean())
        before = share()
        for _ in range(30):
            loss = torch.log10(qmnet.off_harmonic_ratio(net(tones)[0][:, 1024:], cycles) + train.TONE_FLOOR).mean()
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
        self.assertLess(share(), 0.5 * before)


@unittest.skipIf(torch is None, "torch missing")
class DataRateTest(unittest.TestCase):
    def test_seconds_and_rates_come_from_the_data(self):
        import json
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "model1"))
            self.assertEqual(qmnet.data_rate(folder, 1), 44100)  # data from before the rate was noted
            with open(os.path.join(folder, "model1", "manifest.json"), "w") as f:
                json.dump({"model": 1, "sampleRate": 88200}, f)
            for k in range(5):
                for kind in ("input", "target"):
                    np.zeros(3 * 88200, dtype="<f4").tofile(os.path.join(folder, "model1", "train_c%d_%s.f32" % (k, kind)))
            self.assertEqual(qmnet.data_rate(folder, 1), 88200)
            pairs = qmnet.load_split(folder, 1, "train", seconds=2)
            self.assertEqual([len(t) for _, t in pairs], [2 * 88200] * 5)


@unittest.skipIf(torch is None, "torch missing")
class ResumeTest(unittest.TestCase):
    def test_a_resumed_run_keeps_the_options_of_its_schedule(self):
        saved = {"epochs": 40, "learning_rate": 3e-3, "stft_weight": 0.1, "seed": 5, "minutes": None, "threads": 1}
        asked = argparse.Namespace(epochs=12, learning_rate=3e-3, stft_weight=0.1, seed=5, minutes=30.0, threads=2,
                                   train_seconds=60.0, batch=32, warmup=2048, window=1024, final_learning_rate=1e-4,
                                   schedule="cosine", normalise="conditioning", stft_sizes="256,512,1024")
        overridden = train.keep_schedule(asked, saved)
        self.assertEqual(asked.epochs, 40)
        self.assertEqual(len(overridden), 1)
        self.assertIn("--epochs 12", overridden[0])
        # The cap and the threads belong to the invocation, not to the run.
        self.assertEqual((asked.minutes, asked.threads), (30.0, 2))


if __name__ == "__main__":
    if torch is None:
        print("torch or numpy missing: skipped")
        sys.exit(77)
    unittest.main()
