#!/usr/bin/python3
"""Render WAV through the system's save dialog typed into with xdotool under
Wine: the app test program's WavExportOnWindows.TypedIntoTheSaveDialog runs
the command over a real window twice; this script answers the dialog with
"out.mp3" (refused) and then "Out.WAV", and reads the written file with sox
(2 channels, 44,100 Hz, 16 bits) against the direct render of the same
snapshot that the test wrote beside it.

usage: wav_export_wine_e2e.py TEST_APP_EXE OUTDIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import Desktop, check, count_in_file, finish, fresh_folder, need_tools, poll, wait_exit  # noqa: E402

TEST_APP, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "wine", "wineserver", "soxi")

fresh_folder(OUT)
work = fresh_folder(os.path.join(OUT, "work"))
desktop = Desktop("1400x1000")
process = None
try:
    desktop.private_prefix(OUT)
    windows_work = desktop.windows_path(work)
    log = open(os.path.join(OUT, "test_app.txt"), "w")
    process = desktop.launch(TEST_APP, ["--gtest_filter=WavExportOnWindows.TypedIntoTheSaveDialog"], log=log,
                             env=dict(desktop.env, VL_WAV_EXPORT_DIR=windows_work))
    read = os.path.join(work, "proposals-read.txt")
    for n, name in enumerate(("out.mp3", "Out.WAV")):
        dialog = desktop.wait_window("^Render WAV$", process, 120.0, visible=True)
        check(dialog is not None, "the save dialog opens for " + name)
        if dialog is None:
            break
        # The test reads what the dialog proposes first, and says so in a file.
        poll("the test to read the dialog's proposal %d" % (n + 1), lambda: count_in_file(read, "\n"), lambda k: k > n, 60.0)
        desktop.key(dialog, "ctrl+a")
        # 40 ms between letters, as a person types them.
        desktop.xdotool("type", "--delay", "40", name)
        desktop.key(dialog, "Return")
        desktop.wait_gone(dialog, 60.0)
    rc = wait_exit(process, 300)
    log.close()
    with open(os.path.join(OUT, "test_app.txt")) as f:
        text = f.read()
    check(rc == 0 and "[  PASSED  ] 1 test" in text, "the test program passed: proposals, refusal, status (exit %s)" % rc)
    if rc != 0:
        print(text[-3000:])
    exported, direct = os.path.join(work, "Out.WAV"), os.path.join(work, "direct.wav")
    check(not os.path.exists(os.path.join(work, "out.mp3")), "out.mp3 was not written")
    check(os.path.exists(exported), "Out.WAV was written")
    if os.path.exists(exported):
        info = [subprocess.run(["soxi", flag, exported], capture_output=True, text=True).stdout.strip()
                for flag in ("-c", "-r", "-b")]
        check(info == ["2", "44100", "16"], "sox reads 2 channels, 44,100 Hz, 16 bits (%s)" % info)
        with open(exported, "rb") as a, open(direct, "rb") as b:
            same = a.read() == b.read()
        check(same and os.path.getsize(exported) > 44 + 4 * 44100, "the file equals the direct render of the snapshot")
finally:
    desktop.close(process)

finish()
