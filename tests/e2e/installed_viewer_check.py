#!/usr/bin/env python3
"""Runs an installed viewer once under a private X server, with no plugin path
of ours: the window comes up, Open shows the virtual camera's picture (the
viewer found the virtual devices in its own plugin folder), and closing the
window ends it with exit code 0. With --no-devices (the virtual devices not
installed, no real device there) Open leaves the live pane empty instead.
    installed_viewer_check.py --viewer /usr/bin/capture-viewer --artifacts DIR [--no-devices]"""

import argparse
import sys

import harness
from live_checks import LIVE_PANE, click, picture_faults, plain, wait_for_client


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--no-devices", action="store_true")
    options = parser.parse_args()
    options.gst_plugins = None
    harness.stop_on_sigterm()
    with harness.Session(options, "no-devices" if options.no_devices else "virtual-camera") as session:
        window = session.main_window()
        click(session, window, "Open")
        if options.no_devices:
            # A picture that should not come is given the time a picture takes.
            shown, image = wait_for_client(session, window, lambda image: not plain(image, 0, 0, 636, 480),
                                           timeout=2, name="opened")
        else:
            shown, image = wait_for_client(session, window, lambda image: not picture_faults(image, LIVE_PANE),
                                           timeout=10, name="opened")
        session.close_window(window)
        status = session.wait_for_exit()
        errors = session.viewer_errors()
    if options.no_devices:
        said = "list video devices: no video capture device found" in errors.splitlines()
        ok = not shown and said and status == 0
        what = "the live pane stays empty after Open" if not shown else "something shows after Open"
        what += ", standard error says why" if said else ", nothing on standard error says why"
    else:
        ok = shown and status == 0
        what = "Open shows the virtual camera" if shown else "no camera picture after Open"
        for fault in picture_faults(image, LIVE_PANE):
            print("live pane: " + fault)
    print("installed viewer: window up, %s, exit code %s (screenshot %s/opened.png)" %
          (what, status, session.artifacts))
    if errors:
        print("its standard error:\n" + errors)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
