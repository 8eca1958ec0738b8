"""Import speed: a 1-hour MP3 and a 1-hour M4A (made here with ffmpeg) imported into 60-second
pieces the way the program does, side by side with `ffmpeg -i X -ac 1 -ar 16000 out.wav` on the
same file; and how much the import's resident memory grew. Usage: import_speed.py BUILD_DIR"""
import os
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SECONDS = int(os.environ.get("IMPORT_SECONDS", "3600"))
RUNS = int(os.environ.get("RUNS", "3"))


def make(folder, name, codec):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|0.3*sin(2*PI*660*t):s=44100:d={SECONDS}",
                    "-c:a", codec, "-b:a", "128k", path], check=True)
    return path


def best(times):
    return min(times)


def main():
    with tempfile.TemporaryDirectory(prefix="lettrick-bench-") as tmp:
        files = [make(tmp, "meeting.mp3", "libmp3lame"), make(tmp, "meeting.m4a", "aac")]
        print(f"import of {SECONDS // 60}-minute files, best of {RUNS}:")
        for path in files:
            ours, theirs, growth = [], [], 0
            for run in range(RUNS):
                folder = os.path.join(tmp, f"pieces-{run}")
                os.makedirs(folder)
                out = subprocess.run([os.path.join(BUILD, "bench", "import_file"), path, folder],
                                     capture_output=True, text=True, check=True).stdout
                fields = dict(kv.split("=") for kv in out.split())
                ours.append(float(fields["seconds"]))
                growth = max(growth, int(fields["rss_growth_kb"]))
                t0 = time.monotonic()
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "16000",
                                os.path.join(tmp, "out.wav")], check=True)
                theirs.append(time.monotonic() - t0)
                subprocess.run(["rm", "-rf", folder, os.path.join(tmp, "out.wav")], check=True)
            print(f"  {os.path.basename(path)}: import {best(ours):.2f} s, ffmpeg {best(theirs):.2f} s "
                  f"({best(theirs) / best(ours):.2f}x), resident memory grew {growth / 1024:.1f} MB")


if __name__ == "__main__":
    main()
