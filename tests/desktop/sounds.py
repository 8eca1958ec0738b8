"""Hearing the program: recording the default sink's monitor and finding tones and alarm sounds in
what it played."""
import array
import math
import subprocess
import time

FIRST_BUFFER_S = 2.5  # a fresh null sink delivers its first buffer late


def power_at(samples, rate, freq):
    """Goertzel power of `freq` over the samples, per sample."""
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + k * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / max(1, len(samples))


def sound_spans(samples, rate, window_s=0.02, gap_s=0.5):
    """(start, end) seconds of the stretches with sound, parted by at least `gap_s` of silence."""
    n = int(rate * window_s)
    spans = []
    for start in range(0, len(samples) - n, n):
        if sum(v * v for v in samples[start:start + n]) / n > 1e-7:
            t = start / rate
            if spans and t - spans[-1][1] < gap_s:
                spans[-1][1] = t + window_s
            else:
                spans.append([t, t + window_s])
    return [tuple(s) for s in spans]


class SpeakerRecording:
    """parecord of the default sink's monitor, mono 48 kHz float samples."""

    def __init__(self, path):
        self.path = str(path)
        self.proc = subprocess.Popen(["parecord", "-d", "speaker.monitor", "--rate=48000", "--channels=1",
                                      "--format=s16le", "--file-format=wav",
                                      "--latency-msec=20", self.path],  # short fragments: nothing left unwritten
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(FIRST_BUFFER_S)

    def stop(self):
        time.sleep(0.5)
        self.proc.terminate()
        self.proc.wait(10)
        with open(self.path, "rb") as f:
            data = f.read()
        at = data.find(b"data") + 8
        return [v / 32768 for v in array.array("h", data[at:at + ((len(data) - at) // 2) * 2])]


ALARM_NOTES = {  # (frequency, start offset, length) of every note
    "chime": [(880, 0, 0.5), (1175, 0.18, 0.6), (1568, 0.36, 0.9)],
    "bell": [(660, 0, 1.2), (990, 0, 1), (660, 0.6, 1.2), (990, 0.6, 1)],
    "digital": [(1000, 0, 0.1), (1000, 0.16, 0.1), (1000, 0.32, 0.1), (1000, 0.48, 0.1)],
    "soft": [(523, 0, 0.9), (659, 0.3, 0.9), (784, 0.6, 1.2)],
}
RING_EVERY_S = 2.6  # the alarm window's repeat


def tone_in(part, rate, freq, spread):
    """Whether `freq` stands as a peak `spread` Hz above its surroundings (a click is flat). The
    part is Hann-windowed so a strong neighbour's leakage makes no false peak."""
    n = len(part)
    part = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i, v in enumerate(part)]
    p = power_at(part, rate, freq)
    return p > 1e-3 and p > 5 * max(power_at(part, rate, freq - spread), power_at(part, rate, freq + spread))


def tone_windows(samples, rate, freq, window_s, spread):
    n = int(rate * window_s)
    return [start / rate for start in range(0, len(samples) - n, n)
            if tone_in(samples[start:start + n], rate, freq, spread)]


def shows_sound(samples, rate, notes, window_s=0.04):
    """Whether the samples hold every note's frequency, setting in in the notes' order."""
    first = []
    for freq in dict.fromkeys(f for f, _, _ in notes):
        times = tone_windows(samples, rate, freq, window_s, spread=60)
        if not times:
            return False
        first.append((min(o for f, o, _ in notes if f == freq), times[0]))
    first.sort()
    for (o1, t1), (o2, t2) in zip(first, first[1:]):
        if (o1 == o2 and abs(t2 - t1) > 2 * window_s) or (o1 != o2 and t2 <= t1):
            return False
    return True


def bursts(times, window_s):
    """How many runs of adjacent windows the window start times form."""
    return sum(1 for i, t in enumerate(times) if i == 0 or t - times[i - 1] > window_s * 1.5)
