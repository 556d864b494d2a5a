#!/usr/bin/python3
"""Writes src/ui/canvas/font_data.cpp, the screen's 8x8 bitmap fonts.

Letters, figures and symbols come from the Debian console fonts *-VGA8
(package console-setup-linux, /usr/share/consolefonts/), looked up by code
point through each font's Unicode table: Uni2-VGA8 first, then the others in
the order of SOURCES. A font whose glyph for a code point is also its glyph
for another code point of the screen's repertoire (some of these fonts fold
double box lines into single ones, or draw Gamma as a box piece) is passed
over for that code point, unless the two are a Latin or Greek letter and a
Cyrillic one that look alike. The package's copyright file states that its
console fonts are public domain. The code page symbols no font draws
distinctly, the frame pieces, the small hexadecimal figures, the pattern
symbols and the screen's own symbols (rules, separators, the empty-cell dot,
thumb knobs, level bar pieces, note activity steps and waveform pictures, which take the place of
some of the code page's letters, shades and box lines in the screen font but
not in the message font) are drawn here.

Run it again only to change the fonts on purpose:
    /usr/bin/python3 src/ui/canvas/make_fonts.py
"""
import gzip
import os
import struct
import sys

FONT_DIR = "/usr/share/consolefonts"
SOURCES = ["Uni2", "FullCyrSlav", "FullGreek", "Uni1", "Lat2", "Lat15", "Lat38", "Arabic", "Hebrew"]
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "font_data.cpp")


def load_psf1(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        raise SystemExit(path + ": not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 8:
        raise SystemExit(path + ": not an 8-pixel font")
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * 8:12 + i * 8] for i in range(count)]
    by_code = {}
    if mode & 2:
        pos, g = 4 + count * 8, 0
        while g < count and pos + 2 <= len(data):
            (u,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if u == 0xFFFF:
                g += 1
            elif u == 0xFFFE:  # combining sequences: not needed
                while struct.unpack_from("<H", data, pos)[0] != 0xFFFF:
                    pos += 2
            else:
                by_code.setdefault(u, glyphs[g])
    return by_code


def rows(*lines):
    """Eight rows written as '#' and '.' strings, leftmost pixel first."""
    assert len(lines) == 8
    out = []
    for line in lines:
        assert len(line) == 8
        out.append(sum(0x80 >> i for i, c in enumerate(line) if c == "#"))
    return bytes(out)


# Code page 437 symbols that the console font lacks.
DRAWN = {
    0x25BA: rows("........", "#.......", "###.....", "#####...", "#######.", "#####...", "###.....", "#......."),
    0x25C4: rows("........", "......#.", "....###.", "..#####.", "#######.", "..#####.", "....###.", "......#."),
    0x20A7: rows("###.....", "#..#....", "#..#.#..", "###.###.", "#....#..", "#....#.#", "#.....#.", "........"),
    0x2310: rows("........", "........", "........", "#######.", "#.......", "#.......", "........", "........"),
    0x221E: rows("........", "........", ".##.##..", "#..#..#.", "#..#..#.", ".##.##..", "........", "........"),
    0x2229: rows("........", "..###...", ".#...#..", "#.....#.", "#.....#.", "#.....#.", "#.....#.", "........"),
    0x2261: rows("........", "#######.", "........", "#######.", "........", "#######.", "........", "........"),
    0x03B1: rows("........", "........", ".###.##.", "##.###..", "##..#...", "##.###..", ".###.##.", "........"),
    0x0393: rows("#######.", "##......", "##......", "##......", "##......", "##......", "##......", "........"),
    0x0398: rows("..###...", ".##.##..", "##...##.", "#######.", "##...##.", ".##.##..", "..###...", "........"),
    0x03C0: rows("........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..", "........"),
    0x03A9: rows("........", ".#####..", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.", "........"),
    0x03C6: rows("........", "...#....", ".#####..", "##.#.##.", "##.#.##.", ".#####..", "...#....", "...#...."),
}

# Glyphs 1..31 and 127 of code page 437 are pictures, not controls.
LOW = [0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
       0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
       0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]


def code_point(n):
    if n == 0:
        return None
    if n < 32:
        return LOW[n - 1]
    if n == 127:
        return 0x2302
    if n < 128:
        return n
    return ord(bytes([n]).decode("cp437"))


REPERTOIRE = [code_point(n) for n in range(1, 256) if code_point(n) not in (None, 0x20, 0xA0)]
REPERTOIRE += list(range(0x410, 0x450)) + [0x401, 0x451]


def look_alike(a, b):
    """Latin or Greek and Cyrillic letters may share a bitmap (A and the Cyrillic A)."""
    cyrillic = [0x400 <= c <= 0x4FF for c in (a, b)]
    boxes = any(0x2500 <= c <= 0x259F for c in (a, b))
    return cyrillic[0] != cyrillic[1] and not boxes


def chooser(fonts, banned):
    """The glyph of a code point and the name of the font it came from."""
    def choose(cp):
        for name in SOURCES:
            font = fonts[name]
            if (cp, name) in banned:
                continue
            if cp in font and all(font.get(o) != font[cp] or look_alike(cp, o) for o in REPERTOIRE if o != cp):
                return font[cp], name
        if cp in DRAWN:
            return DRAWN[cp], "drawn"
        raise SystemExit("no glyph for U+%04X" % cp)
    return choose


def code_page_font(choose, origin):
    out = []
    for n in range(256):
        cp = code_point(n)
        if cp is None or cp in (0x20, 0xA0):
            out.append(bytes(8))
        else:
            glyph, name = choose(cp)
            origin[cp] = name
            out.append(glyph)
    return out


def frame_pieces():
    """Glyphs 0x80..0x99 of the screen font: pieces of drawn frames."""
    def piece(top, bottom, left, right, t):
        full = 0xFF
        lmask = (0xFF << (8 - t)) & 0xFF
        rmask = 0xFF >> (8 - t)
        out = []
        for r in range(8):
            b = 0
            if (top and r < t) or (bottom and r >= 8 - t):
                b = full
            if left:
                b |= lmask
            if right:
                b |= rmask
            out.append(b)
        return bytes(out)

    edges = [(1, 0, 1, 0), (1, 0, 0, 0), (1, 0, 0, 1), (0, 0, 1, 0), (0, 0, 0, 1),
             (0, 1, 1, 0), (0, 1, 0, 0), (0, 1, 0, 1)]
    thin = [piece(*e, 1) for e in edges]
    thick = [piece(*e, 2) for e in edges]
    corner_pixels = [bytes([0x80] + [0] * 7), bytes([0x01] + [0] * 7),
                     bytes([0] * 7 + [0x80]), bytes([0] * 7 + [0x01])]
    # Diagonal from the top-left to the bottom-right corner, which both halves include.
    lower_left = bytes(((0xFF << (7 - r)) & 0xFF) for r in range(8))
    upper_right = bytes((0xFF >> r) for r in range(8))
    blocks = [bytes([0xC0, 0xC0] + [0] * 6), bytes([0x03, 0x03] + [0] * 6),
              bytes([0] * 6 + [0xC0, 0xC0]), bytes([0] * 6 + [0x03, 0x03])]
    pieces = thin + corner_pixels + [lower_left, upper_right] + thick + blocks
    assert len(pieces) == 0x1A
    return pieces



# The level bar of the channel details: each level lights a bar two pixels
# wide followed by a dark column, so eight levels fill three cells, and a
# partial group is drawn from the glyphs below. LEVEL_BAR[glyph] = (cell of
# the group, levels shown).
LEVEL_BAR = {0xAE: (0, 1), 0xAF: (0, 2), 0xB0: (0, 3), 0xB1: (1, 4), 0xB2: (1, 5), 0xB3: (1, 6),
             0xB4: (2, 6), 0xB5: (2, 7), 0xB6: (2, 8)}
BAR_ROWS = range(1, 7)


def columns(lit):
    """A glyph lit on BAR_ROWS in the given pixel columns (0 the leftmost)."""
    byte = sum(0x80 >> x for x in lit if 0 <= x < 8)
    return bytes(byte if r in BAR_ROWS else 0 for r in range(8))


def level_bar(cell, levels):
    lit = [3 * k + d - 8 * cell for k in range(levels) for d in (0, 1)]
    return columns(lit)


def picture(*lines):
    """Two neighbouring cells drawn as one 16-pixel-wide picture."""
    return rows(*(line[:8] for line in lines)), rows(*(line[8:] for line in lines))


def screen_symbols():
    """Upper-half glyphs that the screen's drawers use for shapes of their own
    where the code page has letters, shades and box lines."""
    out = {}
    # Caption rules, help dividers and filler runs: a dotted line through the
    # middle row, which continues from cell to cell.
    out[0x9A] = bytes([0, 0, 0, 0, 0xAA, 0, 0, 0])
    # The thumb bars' knob, six pixels wide and one pixel off the track's top
    # and bottom, moves a pixel at a time: glyph 155 + o holds it from pixel
    # column o, and where it runs over into the next cell (o = 3..7) that cell
    # shows glyph 160 + o with the rest.
    for o in range(8):
        out[155 + o] = columns(range(o, o + 6))
    for o in range(3, 8):
        out[160 + o] = columns(range(o - 8, o - 2))
    # Column separators: a line down the cell that joins the rows above and below.
    out[0xA8] = bytes([0x08] * 8)
    # The empty-cell dot of pattern views, in the middle of the cell.
    out[0xAD] = bytes([0, 0, 0, 0x18, 0x18, 0, 0, 0])
    for n, (cell, levels) in LEVEL_BAR.items():
        out[n] = level_bar(cell, levels)
    # Note activity: a voice's loudness on a scale of 0..4 as glyphs 193..197,
    # bars four pixels wide standing on the bottom row and growing upwards
    # (193, silent or no voice, is the lowest step).
    for g, height in enumerate((1, 2, 4, 6, 8)):
        out[193 + g] = bytes(0x3C if r >= 8 - height else 0 for r in range(8))
    # The sample editor's waveform buttons.
    out[0xB9], out[0xBA] = picture("................",
                                   "..####..........",
                                   ".#....#.........",
                                   "#......#........",
                                   "........#......#",
                                   ".........#....#.",
                                   "..........####..",
                                   "................")
    out[0xBB], out[0xBC] = picture("................",
                                   "...######.......",
                                   "...#....#.......",
                                   "...#....#.......",
                                   "...#....#.......",
                                   "...#....#.......",
                                   "####....########",
                                   "................")
    out[0xBD], out[0xBE] = picture("................",
                                   "###.............",
                                   "#..###..........",
                                   "#.....###.......",
                                   "#........##.....",
                                   "#..........###..",
                                   "#.............##",
                                   "................")
    return out

# Figures three pixels wide and five high, for the small font and the pattern symbols.
FIGURES = {
    "0": ("###", "#.#", "#.#", "#.#", "###"), "1": (".#.", "##.", ".#.", ".#.", "###"),
    "2": ("###", "..#", "###", "#..", "###"), "3": ("###", "..#", "###", "..#", "###"),
    "4": ("#.#", "#.#", "###", "..#", "..#"), "5": ("###", "#..", "###", "..#", "###"),
    "6": ("###", "#..", "###", "#.#", "###"), "7": ("###", "..#", "..#", "..#", "..#"),
    "8": ("###", "#.#", "###", "#.#", "###"), "9": ("###", "#.#", "###", "..#", "###"),
    "A": ("###", "#.#", "###", "#.#", "#.#"), "B": ("##.", "#.#", "##.", "#.#", "##."),
    "C": ("###", "#..", "#..", "#..", "###"), "D": ("##.", "#.#", "#.#", "#.#", "##."),
    "E": ("###", "#..", "###", "#..", "###"), "F": ("###", "#..", "###", "#..", "#.."),
    "G": ("###", "#..", "#.#", "#.#", "###"), "H": ("#.#", "#.#", "###", "#.#", "#.#"),
}


def pair(left, right):
    """Two figures in one cell: columns 0..2 and 4..6, rows 1..5."""
    out = [0] * 8
    for r in range(5):
        for c in range(3):
            if FIGURES[left][r][c] == "#":
                out[1 + r] |= 0x80 >> c
            if FIGURES[right][r][c] == "#":
                out[1 + r] |= 0x80 >> (4 + c)
    return bytes(out)


def emit(name, glyphs, comment):
    lines = ["// " + comment, "const std::array<uint8_t, %d> %s = {" % (8 * len(glyphs), name)]
    for i, g in enumerate(glyphs):
        lines.append("    " + ", ".join("0x%02X" % b for b in g) + ",  // %02X" % i)
    lines.append("};")
    return "\n".join(lines)


def main():
    fonts = {name: load_psf1(os.path.join(FONT_DIR, name + "-VGA8.psf.gz")) for name in SOURCES}
    # Glyphs taken from different fonts may still coincide (one font's pi is
    # another's triple bar): the letter or symbol outside the box range gives
    # way and is taken from the next font, until every glyph is distinct.
    banned = set()
    while True:
        choose = chooser(fonts, banned)
        origin = {}
        message = code_page_font(choose, origin)
        chosen = {cp: choose(cp)[0] for cp in REPERTOIRE}
        clash = None
        for a in REPERTOIRE:
            for b in REPERTOIRE:
                if a < b and chosen[a] == chosen[b] and not look_alike(a, b):
                    clash = (a, b)
        if clash is None:
            break
        yielding = clash[1] if 0x2500 <= clash[0] <= 0x259F else clash[0]
        if origin.get(yielding, choose(yielding)[1]) == "drawn":
            raise SystemExit("drawn glyph U+%04X repeats another" % yielding)
        banned.add((yielding, choose(yielding)[1]))
    screen = list(message)
    screen[0x80:0x9A] = frame_pieces()
    for n, glyph in screen_symbols().items():
        screen[n] = glyph
    pattern = list(screen)
    for d in range(10):
        pattern[0xE2 + d] = pair("G", str(d))
        pattern[0xEC + d] = pair("H", str(d))
    hexd = "0123456789ABCDEF"
    small = [pair(hexd[n >> 4], hexd[n & 15]) for n in range(256)]
    cyrillic = []
    for c in range(0x410, 0x450):
        glyph, origin[c] = choose(c)
        cyrillic.append(glyph)
    yo, origin[0x401] = choose(0x401)
    small_yo, origin[0x451] = choose(0x451)
    high = [ord(bytes([n]).decode("cp437")) for n in range(128, 256)]

    parts = [
        "// Generated by src/ui/canvas/make_fonts.py from the console fonts *-VGA8 (public domain,",
        "// Debian console-setup-linux) and the pieces drawn in that script. Do not edit.",
        "// Glyph sources by font: " + ", ".join("%s %d" % (k, list(origin.values()).count(k))
                                               for k in SOURCES + ["drawn"] if k in origin.values()),
        '#include "ui/canvas/fonts.hpp"',
        "",
        "namespace vl::ui {",
        "",
        emit("vga_font", screen, "Code page 437 with frame pieces at 0x80..0x99 and the screen's own symbols."),
        "",
        emit("message_font", message, "Code page 437 as published."),
        "",
        emit("pattern_font", pattern, "The screen font with G0..G9 at 0xE2 and H0..H9 at 0xEC."),
        "",
        emit("small_font", small, "Each glyph shows the two hexadecimal figures of its number."),
        "",
        emit("cyrillic_font", cyrillic, "U+0410..U+044F."),
        "",
        "const std::array<uint8_t, 8> host_glyph::yo = {" + ", ".join("0x%02X" % b for b in yo) + "};",
        "const std::array<uint8_t, 8> host_glyph::small_yo = {" + ", ".join("0x%02X" % b for b in small_yo) + "};",
        "",
        "// Code points of glyphs 128..255 of code page 437.",
        "const std::array<uint32_t, 128> dos_glyph::high = {",
    ]
    for i in range(0, 128, 8):
        parts.append("    " + ", ".join("0x%04X" % c for c in high[i:i + 8]) + ",")
    parts += ["};", "", "}  // namespace vl::ui", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(parts))
    with open(os.path.join(os.path.dirname(OUT), "font_sources.txt"), "w") as f:
        f.write("# Source font of each code point's glyph, written by make_fonts.py.\n")
        for cp in sorted(origin):
            f.write("%04X %s\n" % (cp, origin[cp]))


main()
