#!/usr/bin/python3
"""Rewrites the cell dumps tests/ui/golden/frame_*.txt, panel.txt and page_*.txt
on purpose, after a deliberate change to a frame, the top panel or the order
list and variables pages. Read the new files against the documented layout
before committing them: the golden test then holds the screen to them.

    /usr/bin/python3 tests/ui/make_frames_golden.py [build/native]
"""
import os
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.join(root, sys.argv[1] if len(sys.argv) > 1 else "build/native")
golden = os.path.join(root, "tests", "ui", "golden")
subprocess.run(["cmake", "--build", build, "-j3", "--target", "test_ui"], check=True)
env = dict(os.environ, VL_UI_WRITE_FRAMES=golden)
subprocess.run([os.path.join(build, "tests", "ui", "test_ui"), "--gtest_filter=FramesGolden.*"], check=True, env=env)
print("wrote", len([n for n in os.listdir(golden) if n.endswith(".txt")]), "dumps to", golden)
