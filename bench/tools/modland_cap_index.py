#!/usr/bin/python3
"""Writes a Modland index archive at the catalog's cap: an allmods.zip whose
allmods.txt lists 2,097,152 files (the most an index holds) with paths like
the archive's own: format folder, author folder, file name, sorted by path.
Some of every format's files have no known author ("_unknown"), so those
folders are the largest a listing meets; with "flat", every file lies in
the one folder Protracker/_unknown instead, the largest listing there can
be. File sizes are whole thousands and names come from few syllables, so
that two million lines zip into less than the 16 MiB download limit; the
text stays inside the 128 MiB the reader inflates.

Usage: modland_cap_index.py OUT.zip [flat]
"""
import os
import random
import sys
import zipfile

FOLDERS = [("Protracker", ".mod", 30), ("Fasttracker 2", ".xm", 22), ("Screamtracker 3", ".s3m", 14),
           ("Impulsetracker", ".it", 14), ("Multitracker", ".mtm", 4), ("Composer 669", ".669", 3),
           ("Vorlune Dirurez", ".vl", 3), ("Oktalyzer", ".okt", 5), ("Digibooster", ".digi", 5)]
SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "dra", "fen", "gor", "hal", "jin", "quo", "wex",
             "bel", "cor", "dun", "eth", "fis", "gra", "hum", "ix", "jol", "kru", "lum", "mor"]


def main():
    out = sys.argv[1]
    flat = sys.argv[2:] == ["flat"]
    count = 2097152
    rng = random.Random(93)

    def word(n):
        return "".join(rng.choice(SYLLABLES) for _ in range(n))

    authors = sorted({word(2).title() + " " + word(rng.randrange(2, 4)).title() for _ in range(8000)})
    groups = sorted({word(2).title() for _ in range(500)})
    weights = [w for _, _, w in FOLDERS]
    paths = set()
    while len(paths) < count:
        folder, ext, _ = FOLDERS[0] if flat else rng.choices(FOLDERS, weights)[0]
        author = "_unknown" if flat or rng.random() < 0.12 else rng.choice(authors)
        if not flat and rng.random() < 0.1:
            author += " & " + rng.choice(groups)
        name = word(rng.randrange(3, 6) if flat else rng.randrange(2, 4))
        if rng.random() < 0.2:
            name += "_" + str(rng.randrange(1, 10))
        paths.add("%s/%s/%s%s" % (folder, author, name, ext))
    lines = ["%d\t%s" % (rng.randrange(2, 2500) * 1000, p) for p in sorted(paths)]
    text = ("\n".join(lines) + "\n").encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr(zipfile.ZipInfo("allmods.txt", date_time=(2024, 1, 1, 0, 0, 0)), text,
                   compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    print("%d lines, text %d bytes (%.1f a line), archive %d bytes" % (count, len(text), len(text) / count,
                                                                       os.path.getsize(out)))


if __name__ == "__main__":
    main()
