#!/usr/bin/python3
"""Writers and readers of the configuration files, made from their layouts
alone: VL.CFG, VLDESKTOP.CFG, VLMIDI.CFG, VLWIN.CFG and KEYBOARD.CFG, and the
built-in keyboard rules typed from their table.

As a program: config_formats.py read KIND FILE prints what the file holds as
JSON (KIND: vlcfg, desktop, vlmidi, vlwin, keyboard)."""
import json
import struct
import sys

# ---------------------------------------------------------------- VL.CFG
VLCFG_SIZE = 1337
WIDTHS = [13, 10, 7, 3, 2]


def vlcfg_write(directories, palette, windows, window_count, editor, envelopes, spare_windows=None):
    """directories: 3 byte strings (NUL added when shorter than 70);
    palette: 48 ints; windows: list of (mode, channel, top, height);
    editor: 216 ints; envelopes: 810 ints."""
    b = bytearray(VLCFG_SIZE)
    for i, d in enumerate(directories):
        field = bytes(d)[:70]
        b[i * 70:i * 70 + len(field)] = field
    b[211:259] = bytes(palette)
    if spare_windows:
        b[259:299] = bytes(spare_windows)
    for i, (mode, channel, top, height) in enumerate(windows):
        struct.pack_into("<HBBHH", b, 259 + 8 * i, mode, channel, top, height, (top * 160) & 0xFFFF)
    struct.pack_into("<H", b, 307, window_count)
    b[311:527] = bytes(editor)
    b[527:1337] = bytes(envelopes)
    return bytes(b)


def vlcfg_read(data):
    assert len(data) == VLCFG_SIZE
    dirs = []
    for i in range(3):
        field = data[i * 70:(i + 1) * 70]
        dirs.append(list(field.split(b"\0")[0]))
    count = struct.unpack_from("<H", data, 307)[0]
    records = [list(struct.unpack_from("<HBBHH", data, 259 + 8 * i)) for i in range(5)]
    return {
        "directories": dirs,
        "palette": list(data[211:259]),
        "window_records": records,
        "window_count": count,
        "reserved": struct.unpack_from("<H", data, 309)[0],
        "byte210": data[210],
        "editor": list(data[311:527]),
        "envelopes": list(data[527:1337]),
    }


def vlcfg_windows(data):
    """The Info windows the file sets, or None when they do not tile rows 12..49."""
    count = struct.unpack_from("<H", data, 307)[0]
    if not 1 <= count <= 5:
        return None
    row, out = 12, []
    for i in range(count):
        mode, channel, top, height, _ = struct.unpack_from("<HBBHH", data, 259 + 8 * i)
        if mode > 10 or height == 0 or top != row or row + height > 50:
            return None
        out.append([mode, channel, top, height])
        row += height
    return out if row == 50 else None


def editor_block(columns, divider=0, width=None, channels=None, b519=0, b520=0, b524=1, extra=None):
    """The 216 editor bytes with a column list; width and channel count follow
    the view width rule unless given."""
    total = sum(WIDTHS[w] for _, w in columns if w < len(WIDTHS))
    if columns:
        total += len(columns) + 1 if divider else 2
    if width is None:
        width = total
    if channels is None:
        channels = (74 - total) // 2 // 7 if total <= 73 else 0
    struct_bytes = bytearray(216)
    struct.pack_into("<H", struct_bytes, 0, channels)          # 311
    struct_bytes[5] = divider                                 # 316
    struct.pack_into("<H", struct_bytes, 6, width)             # 317
    for j in range(100):                                       # 319..518
        struct_bytes[8 + 2 * j] = 0
        struct_bytes[9 + 2 * j] = 0
    for j, (c, w) in enumerate(columns):
        struct_bytes[8 + 2 * j] = c
        struct_bytes[9 + 2 * j] = w
    if len(columns) < 100:
        struct_bytes[8 + 2 * len(columns)] = 255
    struct_bytes[208] = b519                                  # 519
    struct_bytes[209] = b520                                  # 520
    struct_bytes[211] = 100                                   # 522
    struct_bytes[212] = 60                                    # 523
    struct.pack_into("<H", struct_bytes, 213, b524)            # 524
    for k, v in (extra or {}).items():
        struct_bytes[k - 311] = v
    return list(struct_bytes)


def envelope(flags=0, nodes=(), loop=(0, 0), sustain=(0, 0), count=None, filler=0):
    e = bytearray([filler] * 81)
    e[0] = flags
    e[1] = len(nodes) if count is None else count
    e[2], e[3] = loop
    e[4], e[5] = sustain
    for n, (value, tick) in enumerate(nodes):
        struct.pack_into("<BH", e, 6 + 3 * n, value, tick)
    return list(e)


# ---------------------------------------------------------------- VLDESKTOP.CFG
DESKTOP_DEFAULTS = {
    "adaptive_layout": True, "interface_zoom": 0, "output_protection": True, "boundary_declick": True,
    "interpolation": 1, "remembered_folders": ["", "", ""], "audio_backend": "wasapi", "audio_device": "",
    "buffer_frames": 0, "automation_enabled": False, "hold_channel_overload": True, "crt_enabled": False,
    "crt_preset": 0, "modern_ui": False,
}


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def desktop_write(s):
    lines = [
        "VLDESKTOP 8",
        "%d %d" % (int(s["adaptive_layout"]), s["interface_zoom"]),
        quote(s["remembered_folders"][0]),
        quote(s["remembered_folders"][1]),
        quote(s["remembered_folders"][2]),
        "%s %s %d" % (quote(s["audio_backend"]), quote(s["audio_device"]), s["buffer_frames"]),
        "output_protection %d" % int(s["output_protection"]),
        "automation_enabled %d" % int(s["automation_enabled"]),
        "modern_ui %d" % int(s["modern_ui"]),
        "boundary_declick %d" % int(s["boundary_declick"]),
        "interpolation %d" % s["interpolation"],
        "hold_channel_overload %d" % int(s["hold_channel_overload"]),
        "crt_enabled %d" % int(s["crt_enabled"]),
        "crt_preset %d" % s["crt_preset"],
    ]
    return "".join(line + "\n" for line in lines)


def desktop_tokens(text):
    """Tokens separated by blanks and line ends; a token beginning with a
    double quote runs to the closing quote, a backslash escaping the next
    character."""
    i, out = 0, []
    while True:
        while i < len(text) and text[i] in " \t\r\n\v\f":
            i += 1
        if i >= len(text):
            return out
        if text[i] == '"':
            i += 1
            word = []
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text):
                    i += 1
                word.append(text[i])
                i += 1
            i += 1
            out.append(("q", "".join(word)))
        else:
            j = i
            while j < len(text) and text[j] not in " \t\r\n\v\f":
                j += 1
            out.append(("w", text[i:j]))
            i = j


def desktop_read(text):
    """Reads a version-8 file as the program writes it (every line present)."""
    t = desktop_tokens(text)
    assert t[0] == ("w", "VLDESKTOP") and t[1] == ("w", "8"), t[:2]
    s = {
        "adaptive_layout": t[2][1] == "1", "interface_zoom": int(t[3][1]),
        "remembered_folders": [t[4][1], t[5][1], t[6][1]],
        "audio_backend": t[7][1], "audio_device": t[8][1], "buffer_frames": int(t[9][1]),
    }
    assert t[4][0] == t[5][0] == t[6][0] == t[7][0] == t[8][0] == "q"
    names = ["output_protection", "automation_enabled", "modern_ui", "boundary_declick", "interpolation",
             "hold_channel_overload", "crt_enabled", "crt_preset"]
    for k, name in enumerate(names):
        word, value = t[10 + 2 * k][1], int(t[11 + 2 * k][1])
        assert word == name, (word, name)
        s[name] = value if name in ("interpolation", "crt_preset") else bool(value)
    assert len(t) == 26
    # The lines themselves: fourteen, each ended by a line feed.
    assert text.endswith("\n") and text.count("\n") == 14
    return s


# ---------------------------------------------------------------- VLMIDI.CFG, VLWIN.CFG
def vlmidi_write(macros):
    """macros: {index: bytes}; each record NUL-padded to 32 bytes."""
    b = bytearray(4896)
    for i, text in macros.items():
        b[i * 32:i * 32 + len(text)] = text
    return bytes(b)


def vlmidi_read(data):
    assert len(data) == 4896
    return [list(data[i * 32:(i + 1) * 32].split(b"\0")[0]) for i in range(153)]


def vlwin_write(inp, out, version=1, magic=b"VLWM", spare=b"\0\0\0"):
    return magic + bytes([version]) + spare + struct.pack("<II", inp, out)


def vlwin_read(data):
    assert len(data) == 16
    return {"magic": data[:4].decode("latin-1"), "version": data[4], "spare": list(data[5:8]),
            "input": struct.unpack_from("<I", data, 8)[0], "output": struct.unpack_from("<I", data, 12)[0]}


# ---------------------------------------------------------------- KEYBOARD.CFG
LETTER_KEYS = list(zip(range(16, 26), "QWERTYUIOP")) + list(zip(range(30, 39), "ASDFGHJKL")) + \
    list(zip(range(44, 51), "ZXCVBNM"))
KEYPAD = [(71, "7"), (72, "8"), (73, "9"), (75, "4"), (76, "5"), (77, "6"), (79, "1"), (80, "2"), (81, "3"),
          (82, "0"), (83, ".")]


def builtin_rules():
    """The 175 US rules as (scan, condition, value), in the order of their table."""
    r = []
    r += [(2 + i, 0, ord(c)) for i, c in enumerate("1234567890")]
    r += [(12, 0, ord("-")), (13, 0, ord("=")), (26, 0, ord("[")), (27, 0, ord("]")), (39, 0, ord(";")),
          (40, 0, ord("'")), (41, 0, ord("`")), (43, 0, ord("\\")), (51, 0, ord(",")), (52, 0, ord(".")),
          (53, 0, ord("/")), (55, 0, ord("*")), (57, 0, ord(" ")), (74, 0, ord("-")), (78, 0, ord("+")),
          (181, 0, ord("/"))]
    r += [(s, 1, ord(c)) for s, c in LETTER_KEYS]
    r += [(s, 2, ord(c.lower())) for s, c in LETTER_KEYS]
    r += [(2 + i, 3, ord(c)) for i, c in enumerate("!@#$%^&*()_+")]
    r += [(15, 3, 3840), (26, 3, ord("{")), (27, 3, ord("}")), (39, 3, ord(":")), (40, 3, ord('"')),
          (41, 3, ord("~")), (43, 3, ord("|")), (51, 3, ord("<")), (52, 3, ord(">")), (53, 3, ord("?")),
          (57, 3, ord(" "))]
    r += [(14, 4, 127)] + [(s, 4, ord(c) - 64) for s, c in LETTER_KEYS]
    r += [(s, 5, s * 256) for s, _ in LETTER_KEYS]
    r += [(s, 8, ord(c)) for s, c in KEYPAD]
    r += [(s, 10, int(c)) for s, c in KEYPAD if c != "."]
    assert len(r) == 175
    return r


def keyboard_write(groups, extra=b""):
    """groups: list of (scan, [(condition, value), ...]); the table ends with 255."""
    table = bytearray()
    for scan, rules in groups:
        table.append(scan)
        for condition, value in rules:
            table += struct.pack("<BH", condition, value)
        table.append(255)
    table.append(255)
    return struct.pack("<H", len(table)) + bytes(table) + extra


def keyboard_groups(rules):
    """Rules grouped by scan code in order of first appearance."""
    order, groups = [], {}
    for scan, condition, value in rules:
        if scan not in groups:
            groups[scan] = []
            order.append(scan)
        groups[scan].append((condition, value))
    return [(s, groups[s]) for s in order]


def keyboard_read(data):
    n = struct.unpack_from("<H", data, 0)[0]
    table, pos, seen, rules = data[2:2 + n], 0, set(), []
    while table[pos] != 255:
        scan = table[pos]
        pos += 1
        while table[pos] != 255:
            condition, value = struct.unpack_from("<BH", table, pos)
            if scan not in seen:
                rules.append([scan, condition, value])
            pos += 3
        pos += 1
        seen.add(scan)
    return rules


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "read":
        sys.exit("usage: config_formats.py read KIND FILE")
    kind, name = sys.argv[2], sys.argv[3]
    data = open(name, "rb").read()
    if kind == "vlcfg":
        out = vlcfg_read(data)
        out["windows"] = vlcfg_windows(data)
    elif kind == "desktop":
        out = desktop_read(data.decode("utf-8"))
    elif kind == "vlmidi":
        out = vlmidi_read(data)
    elif kind == "vlwin":
        out = vlwin_read(data)
    elif kind == "keyboard":
        out = keyboard_read(data)
    else:
        sys.exit("unknown kind " + kind)
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
