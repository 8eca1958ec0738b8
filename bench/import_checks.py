"""The import at its edges, outside the test suite (slow): decoding under valgrind's memcheck
(WAV, FLAC, ALAC in M4A, FLAC frames whose channel count drops or rises mid-stream, and an MP3
decoded on several threads; the MP3 also under helgrind, the race detector), and the
memory of a damaged AC-3 file taken through the ffmpeg converter, whose error text is discarded.
Usage: bench/import_checks.py [BUILD]; exits 1 when memcheck reports an error."""
import os
import random
import re
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
IMPORT = os.path.join(BUILD, "bench", "import_file")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True, timeout=600)


def flac_frames(path):
    """A FLAC file's frames, without its signature and metadata blocks."""
    data = open(path, "rb").read()
    at = 4
    while True:
        header, length = data[at], int.from_bytes(data[at + 1:at + 4], "big")
        at += 4 + length
        if header & 0x80:
            return data[at:]


def files(tmp):
    tone = "aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*440*t):s=44100:d=5"
    out = {}
    for name, options in (("tone.wav", ["-c:a", "pcm_s16le"]), ("tone.flac", ["-c:a", "flac"]),
                          ("alac.m4a", ["-c:a", "alac"])):
        out[name] = os.path.join(tmp, name)
        ffmpeg("-f", "lavfi", "-i", tone, *options, out[name])
    eight, one = os.path.join(tmp, "eight.flac"), os.path.join(tmp, "one.flac")
    ffmpeg("-f", "lavfi", "-i", "aevalsrc=" + "|".join(["0.25"] * 8) + ":s=16000:d=2:c=7.1",
           "-c:a", "flac", "-sample_fmt", "s16", eight)
    ffmpeg("-f", "lavfi", "-i", "aevalsrc=-0.5:s=16000:d=2", "-c:a", "flac", "-sample_fmt", "s16", one)
    for name, first, then in (("drop.flac", eight, one), ("rise.flac", one, eight)):
        out[name] = os.path.join(tmp, name)
        with open(out[name], "wb") as f:
            f.write(open(first, "rb").read() + flac_frames(then))
    # over a minute: decoded in runs on several threads
    out["long.mp3"] = os.path.join(tmp, "long.mp3")
    ffmpeg("-f", "lavfi", "-i", tone.replace("d=5", "d=70"), "-c:a", "libmp3lame", out["long.mp3"])
    return out


def memcheck(tmp):
    clean = True
    runs = [("memcheck", name, path) for name, path in files(tmp).items()]
    runs.append(("helgrind", "long.mp3", os.path.join(tmp, "long.mp3")))
    for tool, name, path in runs:
        folder = tempfile.mkdtemp(dir=tmp)
        r = subprocess.run(["valgrind", f"--tool={tool}", "--error-exitcode=99", "-q", IMPORT, path, folder],
                           capture_output=True, text=True, timeout=900)
        errors = re.findall(r"==\d+== (.+)", r.stderr)
        if tool == "helgrind":  # races and lock misuse; the system libraries' exit handlers are not ours
            errors = [e for e in errors if "data race" in e or "lock order" in e or "dubious" in e]
            ok = not errors
        else:
            ok = r.returncode == 0
        print(f"{tool} {name:10} exit={r.returncode} {'clean' if ok else errors[:3]}")
        clean &= ok
    return clean


def damaged_ac3(tmp):
    path = os.path.join(tmp, "damaged.ac3")
    ffmpeg("-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*330*t):s=48000:d=900",
           "-c:a", "ac3", "-b:a", "640k", path)
    data = bytearray(open(path, "rb").read())
    rng = random.Random(24)
    for at in range(4096, len(data), 700):
        data[at + rng.randrange(600)] ^= 0xFF
    open(path, "wb").write(data)
    folder = tempfile.mkdtemp(dir=tmp)
    r = subprocess.run([IMPORT, "--worker", path, folder], capture_output=True, text=True, timeout=900)
    fields = dict(kv.split("=") for kv in r.stdout.split())
    err = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                         capture_output=True, timeout=900).stderr
    print(f"damaged AC-3 ({len(data) / 1e6:.0f} MB) through the converter: {fields['seconds']} s, "
          f"memory growth {int(fields['rss_growth_kb']) / 1024:.1f} MB; ffmpeg writes {len(err) / 1e6:.1f} MB of errors")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        clean = memcheck(tmp)
        damaged_ac3(tmp)
    sys.exit(0 if clean else 1)


if __name__ == "__main__":
    main()
