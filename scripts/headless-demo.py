#!/usr/bin/env python3
"""Shows the viewer working on a machine without a display: starts a private X
server, runs the viewer there, opens the first device, captures a still, saves a
screenshot and prints its path."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import live_checks as live  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--gst-plugins", required=True)
    parser.add_argument("--artifacts", required=True)
    options = parser.parse_args()
    harness.stop_on_sigterm()
    with harness.Session(options, "headless-demo", devices=os.environ.get("VIRTUALCAM_DEVICES")) as session:
        window = session.main_window()
        live.wait_for_client(session, window, lambda image: live.button_enabled(image, "Open"), timeout=10)
        live.click(session, window, "Open")
        # Open has worked once Capture is enabled; the still pane then fills on
        # the first Capture after a frame has come.
        live.wait_for_client(session, window, lambda image: live.button_enabled(image, "Capture"), timeout=10)
        still = lambda image: not live.plain(image, *live.STILL_PANE, *live.PANE)
        for _ in range(20):
            live.click(session, window, "Capture")
            if live.wait_for_client(session, window, still, timeout=0.5)[0]:
                break
        session.client_area(window, "viewer")
        session.close_window(window)
        status = session.wait_for_exit()
    path = os.path.join(session.artifacts, "viewer.png")
    print("The viewer ran on a private X server; its window after Open and Capture:")
    print(path)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
