"""Reads a WAV file back with Python's wave module, numpy and sox and prints
what it found as one JSON object."""
import json
import subprocess
import sys
import wave

import numpy as np

path = sys.argv[1]
out = {}
# Read in pieces: a whole song's samples widened at once touch hundreds of
# megabytes, and the fresh pages cost more than the arithmetic.
peak = 0
squares = 0
count = 0
with wave.open(path, "rb") as w:
    out["channels"] = w.getnchannels()
    out["rate"] = w.getframerate()
    out["width"] = w.getsampwidth()
    out["frames"] = w.getnframes()
    while True:
        piece = np.frombuffer(w.readframes(1 << 16), dtype="<i2").astype(np.int64)
        if not piece.size:
            break
        peak = max(peak, int(np.abs(piece).max()))
        squares += int(np.dot(piece, piece))
        count += piece.size
with open(path, "rb") as f:
    head = f.read(44)
    f.seek(0, 2)
    size = f.tell()
out["riff_size"] = int.from_bytes(head[4:8], "little")
out["data_size"] = int.from_bytes(head[40:44], "little")
out["file_size"] = size
out["peak"] = peak
out["rms"] = (squares / count) ** 0.5 if count else 0.0


def soxi(flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=True).stdout.strip()


out["soxi_channels"] = int(soxi("-c"))
out["soxi_rate"] = int(soxi("-r"))
out["soxi_bits"] = int(soxi("-b"))
out["soxi_samples"] = int(soxi("-s"))
stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True, check=True).stderr
for line in stat.splitlines():
    key, _, value = line.partition(":")
    key = key.strip()
    if key == "Maximum amplitude":
        out["sox_max"] = float(value)
    elif key == "Minimum amplitude":
        out["sox_min"] = float(value)
    elif key == "RMS     amplitude":
        out["sox_rms"] = float(value)
print(json.dumps(out))
