#!/usr/bin/env python3
"""The viewer's start and end as a user sees them, on a private Xvfb with the
virtual camera, the real program started again and again:

  start-up  from starting the process to its window on the screen, drawn
            (its Open button's caption read back from the X server);
  exit      from the window manager's close message (WM_DELETE_WINDOW) to
            the process gone, while the camera streams to the window.

Both are taken from outside the process, in milliseconds; each run the
figures' medians and 90th percentiles. Prints one JSON object (--json), or
lines for people.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import bench_command  # noqa: E402
import harness  # noqa: E402
import live_checks as live  # noqa: E402

_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_MAP_NOTIFY = 19
_Z_PIXMAP = 2
_ALL_PLANES = ~0


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class Screen:
    """A connection of our own that sees windows mapped and reads their pixels."""

    def __init__(self, display_name):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        self.lib = lib
        self.display = lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display %s" % display_name)
        # A window that goes away between two reads is an answer, not an error.
        self._ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        lib.XSetErrorHandler(self._ignore)
        lib.XSelectInput(self.display, lib.XDefaultRootWindow(self.display), _SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.display, 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def mapped_windows(self):
        """Top-level windows mapped since the last call."""
        windows = []
        event = (ctypes.c_long * 24)()
        while self.lib.XPending(self.display):
            self.lib.XNextEvent(self.display, event)
            mapped = _MapEvent.from_buffer(event)
            if mapped.type == _MAP_NOTIFY:
                windows.append(mapped.window)
        return windows

    def caption_drawn(self, window, caption="Open"):
        """Whether the button's caption shows dark (drawn, enabled)."""
        left, top, width, height = live.BUTTONS[caption]
        image = self.lib.XGetImage(self.display, window, left + 5, top + 5, width - 10, height - 10,
                                   _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return False
        picture = image.contents
        try:
            if picture.bits_per_pixel != 32:
                return False
            pixels = ctypes.string_at(picture.data, picture.bytes_per_line * picture.height)
            for y in range(picture.height):
                row = y * picture.bytes_per_line
                for x in range(row, row + 4 * picture.width, 4):
                    if 0.114 * pixels[x] + 0.587 * pixels[x + 1] + 0.299 * pixels[x + 2] < 60:
                        return True
            return False
        finally:
            # What XDestroyImage (a macro) does for an image from XGetImage.
            self.lib.XFree(picture.data)
            self.lib.XFree(image)


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[int(fraction * (len(ordered) - 1) + 0.5)] if ordered else 0.0


def time_start_up(session, screen, timeout=10.0):
    """Starts the viewer; milliseconds until its window is drawn."""
    screen.mapped_windows()  # forget earlier ones
    start = time.monotonic()
    session._start_viewer()
    candidates = []
    while time.monotonic() - start < timeout:
        candidates += screen.mapped_windows()
        if any(screen.caption_drawn(window) for window in candidates):
            return 1000 * (time.monotonic() - start)
        if session.viewer.poll() is not None:
            raise RuntimeError("the viewer ended (%d) while starting" % session.viewer.returncode)
        time.sleep(0.0005)
    raise RuntimeError("the viewer's window was not drawn within %g s" % timeout)


def time_exit(session, window, timeout=10.0):
    """Closes the window; milliseconds until the process is gone."""
    start = time.monotonic()
    session.close_window(window)
    session.viewer.wait(timeout=timeout)
    return 1000 * (time.monotonic() - start)


def measure(options):
    session = harness.Session(options, "process-timings", devices="camera")
    start_up, exits = [], []
    session.start()  # its viewer is the warm-up: the registry and fonts cached
    try:
        session.main_window()
        time.sleep(0.5)
        session.close_window(session.main_window())
        session.viewer.wait(timeout=10)
        screen = Screen(session.display)
        try:
            for _ in range(options.runs):
                start_up.append(time_start_up(session, screen))
                window = session.main_window()
                live.click(session, window, "Open")
                shown, image = live.wait_for_client(
                    session, window, lambda image: not live.picture_faults(image, live.LIVE_PANE), timeout=10)
                if not shown:
                    raise RuntimeError("no live picture: %s" % live.picture_faults(image, live.LIVE_PANE))
                time.sleep(0.3)
                exits.append(time_exit(session, window))
        finally:
            screen.close()
    finally:
        session.stop()
    return {name: {"median_ms": percentile(samples, 0.5), "p90_ms": percentile(samples, 0.9), "runs": len(samples)}
            for name, samples in (("start_up", start_up), ("exit", exits))}


def add_options(parser):
    parser.add_argument("--runs", type=int, default=15, help="viewer processes started and closed")


def print_lines(figures):
    for name, figure in figures.items():
        print("%-8s median %.1f ms, 90th percentile %.1f ms over %d runs"
              % (name, figure["median_ms"], figure["p90_ms"], figure["runs"]))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_lines))
