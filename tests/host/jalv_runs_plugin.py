#!/usr/bin/env python3
"""The LV2 bundle in a second, independent host: jalv (lilv) on JACK's dummy backend.

    jalv_runs_plugin.py <jalv> <jackd> <folder holding Quillmark.lv2>

A private JACK server runs on the dummy backend; jalv's console loads the plug-in from the built
bundle alone; a small JACK client written here feeds both inputs a 200 Hz sine and records both
outputs. Checked from outside the plug-in:
- it instantiated: jalv opened it and its four audio ports are on the server;
- it processed audio at its own defaults: the output is the sine distorted (harmonics of 200 Hz)
  and not the input passed through, which is what a host that switched it off would hear;
- a factory preset loads through jalv's console ("preset URI"): "Sub Quake" (Down 80) brings in
  the octave below, 100 Hz, that a sine through the defaults never holds, and "Default" takes it
  away again.
jalv's console cannot show these values itself: without a plug-in window it neither reads the
plug-in's parameter messages nor delivers any of its own, and lists every parameter at 0 whatever
the plug-in holds, so the sound is the only witness.

Exits 77 (skipped, with the reason) when jalv, jackd, libjack or numpy is missing or the JACK
server cannot start. Every process it starts is ended, also on failure or time-out.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

URI = "https://quillmark.audio/plugins/quillmark"
SKIP = 77
RATE = 48000
PERIOD_FRAMES = 256
TONE_PERIOD = 240  # samples: a 200 Hz sine at 48 kHz
WINDOW = 100 * TONE_PERIOD  # half a second, a whole number of the sine's periods
AMPLITUDE = 0.25
OVERALL_LIMIT = 45  # seconds; the test ends itself well before CTest would kill it
CLIENT = "qmjalv"


class Skip(Exception):
    pass


class TimeLimit(Exception):
    pass


def on_alarm(signum, frame):
    raise TimeLimit("no result within %d s" % OVERALL_LIMIT)


def on_term(signum, frame):
    raise SystemExit("terminated (signal %d)" % signum)


class Jack:
    """The few libjack calls a client needs, through ctypes."""

    def __init__(self):
        name = ctypes.util.find_library("jack") or "libjack.so.0"
        try:
            lib = ctypes.CDLL(name)
        except OSError as error:
            raise Skip("libjack cannot be loaded: %s" % error)
        vp, cp, u32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32
        for function, result, arguments in [
            ("jack_client_open", vp, [cp, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]),
            ("jack_client_close", ctypes.c_int, [vp]),
            ("jack_activate", ctypes.c_int, [vp]),
            ("jack_deactivate", ctypes.c_int, [vp]),
            ("jack_get_sample_rate", u32, [vp]),
            ("jack_port_register", vp, [vp, cp, cp, ctypes.c_ulong, ctypes.c_ulong]),
            ("jack_port_by_name", vp, [vp, cp]),
            ("jack_port_get_buffer", vp, [vp, u32]),
            ("jack_connect", ctypes.c_int, [vp, cp, cp]),
            ("jack_set_process_callback", ctypes.c_int, [vp, vp, vp]),
        ]:
            f = getattr(lib, function)
            f.restype, f.argtypes = result, arguments
        # libjack prints every refused connection while the server is still starting; a skip
        # shows the server's own log instead.
        self.quiet = ctypes.CFUNCTYPE(None, ctypes.c_char_p)(lambda message: None)
        lib.jack_set_error_function(self.quiet)
        lib.jack_set_info_function(self.quiet)
        self.lib = lib


class ToneClient:
    """Plays a 200 Hz sine to two ports and records two ports, from JACK's process thread."""

    PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_void_p)

    def __init__(self, jack, np, seconds):
        self.jack, self.np = jack, np
        status = ctypes.c_int(0)
        self.client = jack.lib.jack_client_open(b"quillmark-test", 0x01, ctypes.byref(status))  # JackNoStartServer
        if not self.client:
            raise ConnectionError("jack_client_open failed, status 0x%x" % status.value)
        self.rate = jack.lib.jack_get_sample_rate(self.client)
        longest = 16384
        self.table = np.resize(one_period(np), TONE_PERIOD + longest)
        self.recorded = np.zeros((2, int(seconds * RATE)), dtype=np.float32)
        self.frames = 0
        self.longest = longest
        audio = b"32 bit float mono audio"
        self.outs = [jack.lib.jack_port_register(self.client, b"tone_%d" % i, audio, 0x2, 0) for i in (1, 2)]
        self.ins = [jack.lib.jack_port_register(self.client, b"record_%d" % i, audio, 0x1, 0) for i in (1, 2)]
        if not all(self.outs + self.ins):
            raise RuntimeError("could not register the test client's ports")
        self.callback = self.PROCESS(self.process)
        jack.lib.jack_set_process_callback(self.client, ctypes.cast(self.callback, ctypes.c_void_p), None)
        if jack.lib.jack_activate(self.client) != 0:
            raise RuntimeError("could not activate the test client")

    def process(self, nframes, arg):
        lib = self.jack.lib
        if nframes > self.longest:
            return 0
        offset = self.frames % TONE_PERIOD
        source = self.table.ctypes.data + 4 * offset
        for port in self.outs:
            ctypes.memmove(lib.jack_port_get_buffer(port, nframes), source, 4 * nframes)
        if self.frames + nframes <= self.recorded.shape[1]:
            for channel, port in enumerate(self.ins):
                target = self.recorded[channel].ctypes.data + 4 * self.frames
                ctypes.memmove(target, lib.jack_port_get_buffer(port, nframes), 4 * nframes)
            self.frames += nframes
        return 0

    def latest(self, length):
        """Copies of the last `length` recorded frames of each channel, or None if not yet there."""
        end = self.frames
        return None if end < length else self.recorded[:, end - length:end].copy()

    def close(self):
        if self.client:
            self.jack.lib.jack_deactivate(self.client)
            self.jack.lib.jack_client_close(self.client)
            self.client = None


def one_period(np):
    return (AMPLITUDE * np.sin(2.0 * np.pi * np.arange(TONE_PERIOD) / TONE_PERIOD)).astype(np.float32)


def preset_uris(lv2_path):
    """The bundle's preset URIs by label, as its manifest lists them."""
    with open(os.path.join(lv2_path, "Quillmark.lv2", "manifest.ttl"), encoding="utf-8") as f:
        text = f.read()
    presets = {}
    for block in text.split("\n\n"):
        subject, label = re.match(r"\s*<([^>]+)>", block), re.search(r'rdfs:label "([^"]*)"', block)
        if subject and label and "a pset:Preset" in block:
            presets[label.group(1)] = subject.group(1)
    return presets


def spectrum_shares(np, channel):
    """Of one window of a channel: (share of its energy in the harmonics 2f, 3f, ... of the 200 Hz
    sine, share in the odd multiples of 100 Hz, i.e. the octave below and its harmonics)."""
    power = np.abs(np.fft.rfft(channel.astype(np.float64))) ** 2
    power[0] = 0.0
    total = power.sum()
    if total <= 0.0:
        return 0.0, 0.0
    bin_of_100hz = WINDOW // (2 * TONE_PERIOD)
    harmonics = power[4 * bin_of_100hz::2 * bin_of_100hz].sum()
    octave_below = power[bin_of_100hz::2 * bin_of_100hz].sum()
    return harmonics / total, octave_below / total


def distance_from_dry(np, channel):
    """The largest difference between a window and the input sine at the closest phase."""
    period = one_period(np)
    return min(float(np.max(np.abs(channel - np.resize(np.roll(period, -shift), channel.shape))))
               for shift in range(TONE_PERIOD))


class Output:
    """Collects a process's output lines from a thread."""

    def __init__(self, stream):
        self.lines, self.lock = [], threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in iter(stream.readline, ""):
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def text(self):
        with self.lock:
            return "\n".join(self.lines)


def stop(process, grace=3.0):
    """Ends a process this test started (its own session), asking first."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=grace)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def wait_until(condition, seconds, poll=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(poll)
    return condition()


def start_server(jackd, env, log):
    server = subprocess.Popen([jackd, "-n", env["JACK_DEFAULT_SERVER"], "--no-realtime", "-d", "dummy",
                               "-r", str(RATE), "-p", str(PERIOD_FRAMES), "-C", "2", "-P", "2"],
                              env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                              start_new_session=True)
    return server


def connect_client(jack, np, server, log_path):
    """The test client on the private server, once it accepts clients."""
    deadline = time.monotonic() + 10.0
    last_error = None
    while time.monotonic() < deadline:
        if server.poll() is not None:
            break
        try:
            return ToneClient(jack, np, seconds=OVERALL_LIMIT)
        except ConnectionError as error:
            last_error = error
            time.sleep(0.2)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    raise Skip("the JACK dummy server did not start (%s)\n%s" % (last_error or "jackd exited", log[-2000:]))


def run(jalv, jackd, lv2_path, np, jack, work, measured):
    failures = []
    presets = preset_uris(lv2_path)
    missing = [name for name in ("Sub Quake", "Default") if name not in presets]
    if missing:
        raise AssertionError("the bundle's manifest lists no preset %s" % ", ".join(missing))
    env = dict(os.environ)
    for key in [k for k in env if k.startswith("JACK_")]:
        del env[key]
    env.update(HOME=work, JACK_DEFAULT_SERVER="quillmark-jalv-%d" % os.getpid(), JACK_NO_START_SERVER="1",
               JACK_NO_AUDIO_RESERVATION="1", LV2_PATH=os.path.abspath(lv2_path))
    env.pop("DISPLAY", None)
    os.environ["JACK_DEFAULT_SERVER"] = env["JACK_DEFAULT_SERVER"]
    os.environ["JACK_NO_START_SERVER"] = "1"

    server = host = client = None
    log_path = os.path.join(work, "jackd.log")
    try:
        with open(log_path, "w") as log:
            server = start_server(jackd, env, log)
        client = connect_client(jack, np, server, log_path)
        if client.rate != RATE:
            raise Skip("the JACK server runs at %d Hz, not %d" % (client.rate, RATE))

        host = subprocess.Popen([jalv, "-d", "-n", CLIENT, "-x", URI], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1,
                                start_new_session=True)
        output = Output(host.stdout)
        ports = ["%s:audio_%s_%d" % (CLIENT, kind, i) for kind in ("in", "out") for i in (1, 2)]
        found = wait_until(lambda: host.poll() is not None or all(
            jack.lib.jack_port_by_name(client.client, p.encode()) for p in ports), 15.0)
        if host.poll() is not None or not found:
            raise AssertionError("jalv did not bring the plug-in up (exit %s):\n%s" % (host.poll(), output.text()))

        for source, target in [("quillmark-test:tone_1", ports[0]), ("quillmark-test:tone_2", ports[1]),
                               (ports[2], "quillmark-test:record_1"), (ports[3], "quillmark-test:record_2")]:
            if jack.lib.jack_connect(client.client, source.encode(), target.encode()) != 0:
                raise AssertionError("could not connect %s to %s" % (source, target))

        def settled_window(accept, seconds, after_frame):
            """The first whole recorded window after `after_frame` whose two channels both pass `accept`,
            waiting at most `seconds`; the last window seen if none does."""
            seen = [None]

            def check():
                if client.frames < after_frame + WINDOW:
                    return False
                window = client.latest(WINDOW)
                seen[0] = window
                return all(accept(channel) for channel in window)

            return wait_until(check, seconds, poll=0.1), seen[0]

        def describe(window):
            return "; ".join("channel %d: rms %.4f, harmonics %.4f, octave below %.6f" % (
                (i + 1, float(np.sqrt(np.mean(c.astype(np.float64) ** 2)))) + spectrum_shares(np, c))
                for i, c in enumerate(window))

        def sounds_like_defaults(channel):
            level = float(np.sqrt(np.mean(channel.astype(np.float64) ** 2)))
            harmonics, octave_below = spectrum_shares(np, channel)
            # A sine passed through holds no harmonics at all; the defaults put about 1 % of the
            # energy into them, and nothing at 100 Hz.
            return level > 0.01 and np.all(np.isfinite(channel)) and harmonics > 1e-3 and octave_below < 1e-3

        # The defaults: Sound "Wooly", fully wet, switched on. A host that sent the zeros jalv lists
        # would have it switched off, and the output would be the input bit for bit.
        ok, window = settled_window(sounds_like_defaults, 8.0, client.frames + RATE // 4)
        if window is None:
            failures.append("no audio came back from the plug-in within 8 s")
        else:
            measured.append("defaults: " + describe(window))
            if not ok:
                failures.append("at its defaults the output is not the distorted sine: " + describe(window))
            for i, channel in enumerate(window):
                if distance_from_dry(np, channel) < 1e-3:
                    failures.append("channel %d is the input passed through, as if switched off" % (i + 1))

        def load(preset):
            host.stdin.write("preset %s\n" % preset)
            host.stdin.flush()
            return client.frames

        def octave_below_present(channel):
            return float(np.sqrt(np.mean(channel.astype(np.float64) ** 2))) > 0.01 and spectrum_shares(np, channel)[1] > 0.01

        ok, window = settled_window(octave_below_present, 8.0, load(presets["Sub Quake"]))
        measured.append("Sub Quake: " + (describe(window) if window is not None else "no audio"))
        if not ok:
            failures.append("after \"preset %s\" (Sub Quake, Down 80) no octave below came out: %s"
                            % (presets["Sub Quake"], describe(window) if window is not None else "no audio"))

        ok, window = settled_window(sounds_like_defaults, 8.0, load(presets["Default"]))
        measured.append("Default: " + (describe(window) if window is not None else "no audio"))
        if not ok:
            failures.append("after \"preset %s\" (Default) the output did not return to the defaults' sound: %s"
                            % (presets["Default"], describe(window) if window is not None else "no audio"))

        # jalv's own account: it named the plug-in, and neither it nor the plug-in reported an
        # error (a preset that does not load prints one). With -d it also lists every message it
        # sent the plug-in, for whoever reads a failure: it sends no parameter values at start.
        host.stdin.close()
        try:
            host.wait(timeout=10.0)
        except subprocess.TimeoutExpired:
            failures.append("jalv did not exit when its input closed")
        output.thread.join(timeout=2.0)
        text = output.text()
        if "Plugin:       " + URI not in text:
            failures.append("jalv did not report the plug-in it opened")
        if "error" in text.lower():
            failures.append("jalv reported an error")
        if failures:
            failures.append("jalv's output:\n" + text)
        return failures
    finally:
        signal.alarm(0)  # the clean-up below is bounded on its own and must not be cut short
        if host is not None and host.stdin and not host.stdin.closed:
            try:
                host.stdin.close()
            except OSError:
                pass
        stop(host)
        if client is not None:
            client.close()
        stop(server)


def main(jalv, jackd, lv2_path):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_term)
    signal.alarm(OVERALL_LIMIT)
    work = tempfile.mkdtemp(prefix="quillmark-jalv-")
    measured = []
    try:
        for tool in (jalv, jackd):
            if not (os.path.isfile(tool) and os.access(tool, os.X_OK)):
                raise Skip("%s is not installed" % tool)
        try:
            import numpy as np
        except ImportError:
            raise Skip("python3-numpy is not installed")
        failures = run(jalv, jackd, lv2_path, np, Jack(), work, measured)
    except Skip as reason:
        print("SKIPPED:", reason)
        return SKIP
    except (AssertionError, TimeLimit) as error:
        failures = [str(error)]
    finally:
        signal.alarm(0)
        shutil.rmtree(work, ignore_errors=True)

    for line in measured:
        print(line)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print("jalv ran the plug-in on JACK's dummy backend: its defaults distort the sine, Sub Quake "
          "adds the octave below and Default takes it away")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
