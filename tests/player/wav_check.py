"""Reads a WAV file back with Python's wave module, numpy and sox and prints
what it found as one JSON object."""
import json
import subprocess
import sys
import wave

import numpy as np

path = sys.argv[1]
out = {}
with wave.open(path, "rb") as w:
    out["channels"] = w.getnchannels()
    out["rate"] = w.getframerate()
    out["width"] = w.getsampwidth()
    out["frames"] = w.getnframes()
    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
with open(path, "rb") as f:
    head = f.read(44)
    f.seek(0, 2)
    size = f.tell()
out["riff_size"] = int.from_bytes(head[4:8], "little")
out["data_size"] = int.from_bytes(head[40:44], "little")
out["file_size"] = size
out["peak"] = int(np.abs(pcm.astype(np.int32)).max()) if pcm.size else 0
out["rms"] = float(np.sqrt(np.mean(pcm.astype(np.float64) ** 2))) if pcm.size else 0.0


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
