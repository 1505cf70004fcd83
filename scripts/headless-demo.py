#!/usr/bin/env python3
"""Shows the viewer working on a machine without a display: starts a private X
server, runs the viewer there, opens the first device, captures a still, saves a
screenshot and prints its path."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# Centres of the Open and Capture buttons, in client coordinates.
OPEN = (636 + 109 // 2, 516 + 31 // 2)
CAPTURE = (750 + 115 // 2, 516 + 31 // 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--gst-plugins", required=True)
    parser.add_argument("--artifacts", required=True)
    options = parser.parse_args()
    harness.stop_on_sigterm()
    with harness.Session(options, "headless-demo", devices=os.environ.get("VIRTUALCAM_DEVICES")) as session:
        window = session.main_window()
        session.click(window, *OPEN)
        time.sleep(1.5)
        session.click(window, *CAPTURE)
        time.sleep(0.5)
        session.client_area(window, "viewer")
        session.close_window(window)
        status = session.wait_for_exit()
    path = os.path.join(session.artifacts, "viewer.png")
    print("The viewer ran on a private X server; its window after Open and Capture:")
    print(path)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
