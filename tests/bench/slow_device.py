#!/usr/bin/env python3
"""Release with a slow device: the real viewer with the virtual "slow" camera,
which takes 1 s to open and 0.5 s to close. Times Device Close (the click until
Open shows enabled again) and closing the window while the device is open (the
close request until the process has ended), each a few times; a release that
opened the device again would add an open and a second close to each.
Prints one JSON object (--json), or lines for people."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import bench_command  # noqa: E402
import harness  # noqa: E402
import live_checks as live  # noqa: E402

OPEN_SECONDS = 1.0  # VIRTUALCAM_SLOW_OPEN_MS
CLOSE_SECONDS = 0.5  # VIRTUALCAM_SLOW_CLOSE_MS


def start(options, name):
    session = harness.Session(options, name, devices="slow")
    session.start()
    window = session.main_window()
    drawn, _ = live.wait_for_client(session, window, lambda image: live.button_enabled(image, "Open"),
                                    timeout=10)
    if not drawn:
        session.stop()
        raise RuntimeError("the viewer never drew an enabled Open button")
    return session, window


def open_device(session, window):
    live.click(session, window, "Open")
    shown, image = live.wait_for_client(session, window,
                                        lambda image: not live.picture_faults(image, live.LIVE_PANE), timeout=10)
    if not shown:
        raise RuntimeError("no live picture: %s" % live.picture_faults(image, live.LIVE_PANE))


def measure(options):
    device_close = []
    window_close = []
    for attempt in range(options.rounds):
        session, window = start(options, "slow-device-close-%d" % attempt)
        try:
            open_device(session, window)
            began = time.monotonic()
            live.click(session, window, "Device Close")
            closed, _ = live.wait_for_client(session, window,
                                             lambda image: live.button_states(image) == live.only_enabled("Open"),
                                             timeout=10)
            if not closed:
                raise RuntimeError("Device Close did not bring the window back to its first state")
            device_close.append(time.monotonic() - began)

            open_device(session, window)
            began = time.monotonic()
            session.close_window(window)
            if session.wait_for_exit(timeout=30) != 0:
                raise RuntimeError("the viewer did not end cleanly: %s" % session.viewer_errors())
            window_close.append(time.monotonic() - began)
        finally:
            session.stop()
    median = lambda values: sorted(values)[len(values) // 2]  # noqa: E731
    return {
        "device_close_ms": 1000 * median(device_close),
        "window_close_ms": 1000 * median(window_close),
        "open_ms": 1000 * OPEN_SECONDS,
        "close_ms": 1000 * CLOSE_SECONDS,
    }


def add_options(parser):
    parser.add_argument("--rounds", type=int, default=3)


def print_line(figures):
    print("Device Close: %.0f ms; window close: %.0f ms (the device opens in %.0f ms, closes in %.0f ms)"
          % (figures["device_close_ms"], figures["window_close_ms"], figures["open_ms"], figures["close_ms"]))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_line))
