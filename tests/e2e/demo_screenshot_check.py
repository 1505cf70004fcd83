#!/usr/bin/env python3
"""Checks the screenshot that the headless demo (scripts/run without a display)
saves: after Open and Capture, the live pane and the still pane both hold the
virtual camera's test picture, upright and not mirrored.
    demo_screenshot_check.py SCREENSHOT.png"""

import subprocess
import sys

import harness
from live_checks import LIVE_PANE, STILL_PANE, picture_faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL).stdout
    image = harness.parse_ppm(ppm)
    faults = ["live pane: " + fault for fault in picture_faults(image, LIVE_PANE)]
    faults += ["still pane: " + fault for fault in picture_faults(image, STILL_PANE)]
    for fault in faults:
        print(fault)
    print("%s: %s" % (path, "the camera's picture in both panes" if not faults else "wrong picture"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
