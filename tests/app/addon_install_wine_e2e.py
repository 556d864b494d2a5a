#!/usr/bin/python3
"""The add-on install command's open dialog typed into with xdotool under Wine:
the app test program's AddonInstallOnWindows.TypedIntoTheOpenDialog runs the
command three times over a real window; this script cancels the first dialog
with Escape and types the path of a package it wrote (struct, hashlib) into
the second and third, then checks what the test program says and what the
install left on disk.

usage: addon_install_wine_e2e.py TEST_APP_EXE OUTDIR"""
import hashlib
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import Desktop, check, count_in_file, finish, fresh_folder, need_tools, poll, wait_exit  # noqa: E402

TEST_APP, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "wine", "wineserver")


def write_package(path, files):
    manifest = {"id": "demo.synth", "display_name": "Demo", "version": "1.0", "publisher": "Someone",
                "platform": "windows", "arch": "x64", "entrypoint": files[0][0], "min_host_api": 1,
                "max_host_api": 1,
                "files": [{"path": p, "size": len(d), "sha256": hashlib.sha256(d).hexdigest()} for p, d in files]}
    text = json.dumps(manifest).encode()
    out = b"VLADDON1\n" + struct.pack("<Q", len(text)) + text + struct.pack("<Q", len(files))
    for p, d in files:
        out += struct.pack("<Q", len(p)) + p.encode() + struct.pack("<Q", len(d)) + d
    with open(path, "wb") as f:
        f.write(out)


fresh_folder(OUT)
work = fresh_folder(os.path.join(OUT, "work"))
write_package(os.path.join(work, "demo.vladdon"), [("main.lua", b"print('hi')\n"), ("notice.txt", b"n\n")])
desktop = Desktop("1400x1000")
process = None
try:
    desktop.private_prefix(OUT)
    windows_work = desktop.windows_path(work)
    log = open(os.path.join(OUT, "test_app.txt"), "w")
    process = desktop.launch(TEST_APP, ["--gtest_filter=AddonInstallOnWindows.TypedIntoTheOpenDialog"], log=log,
                             env=dict(desktop.env, VL_ADDON_INSTALL_DIR=windows_work))
    rounds = os.path.join(work, "rounds.txt")
    for n in range(3):
        dialog = desktop.wait_window("^Install add-on package$", process, 120.0, visible=True)
        check(dialog is not None, "the open dialog %d shows with its title" % (n + 1))
        if dialog is None:
            break
        if n == 0:
            desktop.key(dialog, "Escape")
        else:
            desktop.key(dialog, "ctrl+a")
            # 20 ms between letters, as a quick typist.
            desktop.xdotool("type", "--delay", "20", windows_work + "\\demo.vladdon")
            desktop.key(dialog, "Return")
        desktop.wait_gone(dialog, 60.0)
        poll("the test program to finish round %d" % (n + 1), lambda: count_in_file(rounds, "done"), lambda k: k > n, 60.0)
    rc = wait_exit(process, 300)
    log.close()
    with open(os.path.join(OUT, "test_app.txt")) as f:
        text = f.read()
    check(rc == 0 and "[  PASSED  ] 1 test" in text, "the test program passed: cancel, install, refusal (exit %s)" % rc)
    if rc != 0:
        print(text[-3000:])
    package = os.path.join(work, "root", "packages", "demo.synth", "1.0")
    check(os.path.isfile(os.path.join(package, "main.lua")), "main.lua was installed")
    check(os.path.isfile(os.path.join(work, "root", "licenses", "demo.synth", "1.0", "notice.txt")),
          "notice.txt was copied to the licences")
    with open(os.path.join(work, "root", "settings", "registry.json"), encoding="utf-8") as f:
        registry = json.load(f)
    check([(r["id"], r["version"], r["enabled"], r["local_dev"]) for r in registry["addons"]]
          == [("demo.synth", "1.0", True, True)], "the registry lists the add-on once, enabled, unsigned")
finally:
    desktop.close(process)

finish()
