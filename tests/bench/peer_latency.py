#!/usr/bin/env python3
"""Preview latency beside the peers, through the webcam driver: how long a
frame takes from the camera to the screen for the viewer, Debian's guvcview
and qv4l2, each showing the emulated USB camera (tests/uvc/uvc_camera on
vhci_hcd, driven by the real uvcvideo) as a 640 x 480 YUYV webcam at 30 fps,
in the real-kernel stage's virtual machine (scripts/bench-peer runs this there):

  viewer    the viewer, Open clicked
  guvcview  its SDL window alone with SDL's software renderer, as in
            peer_cpu.py
  qv4l2     its Qt renderer ("Use OpenGL Rendering" turned off in its
            Capture menu: on an X server without a GPU OpenGL is Mesa's
            llvmpipe, which would measure Mesa rather than qv4l2), capture
            started with its shortcut (Ctrl+V)
  bare      gst-launch-1.0 v4l2src ! videoconvert ! ximagesink sync=false,
            GStreamer's own way to the screen, for reference
  dequeue   no window: dequeue_stamp_probe takes each frame from the driver
            as a plain capture program does, the time being when the frame
            could first be had; the floor under every side, for reference

The camera notes, with VIRTUALCAM_HANDOVER_LOG set, each frame's counter and
the moment its first USB packet goes out, in the virtual cameras' format, and
the pairing of preview_latency.py applies: frame_stamp_probe reads the
counter where the program shows the picture, and a frame's latency is when it
first showed less the latest hand-over of its counter before then. The
picture's place in a peer's window is found from the window's geometry and the
picture's own top-left marker, and checked against all of its marks.

One camera streams to one program at a time, so the sides take turns: each
round starts each side afresh on a private Xvfb, waits until it shows the
picture and a settle, and watches it for --seconds; each round begins with
another side. A side's latencies of all rounds are pooled. The goals, printed
as met or MISSED: the viewer's median at most GUVCVIEW_SHARE of guvcview's and
at most qv4l2's, its p99 at most guvcview's. Prints one JSON object (--json)
or a table for people.
"""

import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "e2e"), os.path.join(HERE, "..", "vm")]
import bench_command  # noqa: E402
import peer_cpu  # noqa: E402
import preview_cpu  # noqa: E402
import preview_latency  # noqa: E402
import uvc_test  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

SIDES = ("viewer", "guvcview", "qv4l2", "bare", "dequeue")
GUVCVIEW_SHARE = 0.9
# The picture's top-left marker, in picture pixels (live.CAMERA_MARKS: the
# red square of the test picture from x, y = 40 to 120 at 640 x 480).
RED_MARKER = (40, 40)


class Qv4l2Session(harness.Session):
    """A private X server with qv4l2 on the camera's node in place of the viewer."""

    def __init__(self, options, name, node):
        super().__init__(options, name, devices="")
        self.node = node

    def _start_viewer(self):
        self.viewer = subprocess.Popen(
            ["qv4l2", "--device=" + self.node], env=self.environment(), stdin=subprocess.DEVNULL,
            stdout=self._log("qv4l2.out"), stderr=self._log("qv4l2.err"), preexec_fn=harness.die_with_parent)

    def start_capture(self):
        """Once the main window is there: its Capture menu's "Use OpenGL
        Rendering" turned off (Alt+C, G), capture started (Ctrl+V), and the
        capture window, which opens where the main window is, raised above it."""
        main = self._wait_for_window("V4L2 Test Bench")
        time.sleep(1)  # its controls laid out and the capture actions enabled
        for keys in ("alt+c", "g", "ctrl+v"):
            self.run("xdotool", "windowfocus", main, "key", keys)
            time.sleep(0.5)
        capture = self._wait_for_window("V4L2 Capture.*")
        title = self.run("xdotool", "getwindowname", capture).decode().strip()
        if "OpenGL" in title:
            raise RuntimeError("qv4l2 renders with OpenGL (%s)" % title)
        self.run("xdotool", "windowraise", capture)

    def _wait_for_window(self, title):
        """The id of qv4l2's visible window whose title matches."""
        found = harness.wait_until(lambda: self._windows(title), timeout=20 * live.TIME_SCALE, interval=0.3)
        if not found:
            self.screenshot("no-window")
            if self.viewer.poll() is not None:
                raise RuntimeError("qv4l2 ended (%d)" % self.viewer.returncode)
            raise RuntimeError("qv4l2 shows no window %r: %s"
                               % (title, self.run("xwininfo", "-root", "-children").decode()))
        return found[0]

    def _windows(self, title):
        """Visible windows' ids whose title matches (xdotool finds none: exit status 1)."""
        search = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                                env=self.environment(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=20)
        return search.stdout.split()


def top_level_windows(session):
    """The mapped top-level windows' rectangles (left, top, width, height)."""
    tree = session.run("xwininfo", "-root", "-children").decode()
    return [(int(x), int(y), int(w), int(h))
            for w, h, x, y in re.findall(r"\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", tree)]


def red_marker_corner(screen, left, top, width, height):
    """The first pixel of the test picture's red marker inside the rectangle,
    row by row: the marker's top-left corner; None when there is none."""
    pixels = screen.rgb
    for y in range(max(top, 0), min(top + height, screen.height)):
        for x in range(max(left, 0), min(left + width, screen.width)):
            at = 3 * (y * screen.width + x)
            if live.near(tuple(pixels[at:at + 3]), live.RED):
                return x, y
    return None


def picture_origin(session):
    """The top-left corner of the camera's picture, unscaled, in one of the
    session's top-level windows; None while no window shows it whole."""
    screen = session.screenshot()
    for left, top, width, height in top_level_windows(session):
        if width < 640 or height < 480:
            continue
        corner = red_marker_corner(screen, left, top, width, height)
        if corner is None:
            continue
        origin = (corner[0] - RED_MARKER[0], corner[1] - RED_MARKER[1])
        if not live.picture_faults(screen, origin):
            return origin
    return None


def wait_for_picture(session, side, timeout=20):
    deadline = time.monotonic() + timeout * live.TIME_SCALE
    while True:
        if session.viewer.poll() is not None:
            raise RuntimeError("%s ended (%d) before showing the picture" % (side, session.viewer.returncode))
        origin = picture_origin(session)
        if origin is not None:
            return origin
        if time.monotonic() > deadline:
            session.screenshot("no-picture")
            raise RuntimeError("%s shows no whole, unscaled picture of the camera" % side)
        time.sleep(0.3)


def new_session(options, side, node, name):
    if side == "guvcview":
        return peer_cpu.GuvcviewSession(options, name, [
            "guvcview", "--device=" + node, "--resolution=640x480", "--format=YUYV", "--fps=30", "--render=sdl",
            "--gui=none", "--audio=none"])
    if side == "qv4l2":
        return Qv4l2Session(options, name, node)
    if side == "bare":
        return preview_cpu.PipelineSession(options, name, "v4l2src device=%s ! videoconvert ! %s sync=false"
                                           % (node, preview_cpu.SINK))
    return harness.Session(options, name, devices="")


def measure_dequeue(options, node, log):
    """The driver's floor: the latencies of the frames the dequeue probe took."""
    probe = os.path.join(os.path.dirname(options.probe), "dequeue_stamp_probe")
    subprocess.run([probe, node, str(options.settle)], check=True, stdout=subprocess.DEVNULL,
                   timeout=options.settle + 20)
    output = subprocess.run([probe, node, str(options.seconds)], check=True, capture_output=True, text=True,
                            timeout=options.seconds + 20).stdout
    return preview_latency.latencies(output, preview_latency.handovers(log))


def measure_side(options, side, node, log, round_number):
    """One start of the side: the latencies of the frames it showed and the
    counts of preview_latency.latencies()."""
    if side == "dequeue":
        return measure_dequeue(options, node, log)
    session = new_session(options, side, node, "peer-latency-%s-%d" % (side, round_number))
    try:
        session.start()
        if side == "viewer":
            preview_cpu.open_viewer(session)
            origin = preview_latency.pane_origin(session, side)
        elif side == "bare":
            origin = preview_latency.pane_origin(session, side)
        else:
            if side == "qv4l2":
                session.start_capture()
            origin = wait_for_picture(session, side)
        session.screenshot("shown")
        time.sleep(options.settle)
        output = preview_latency.watch(session, options.probe, origin, options)
        if session.viewer.poll() is not None:
            raise RuntimeError("%s ended while measured (%d)" % (side, session.viewer.returncode))
    finally:
        session.stop()
    return preview_latency.latencies(output, preview_latency.handovers(log))


def goals(sides):
    """Each goal as (what, the viewer's figure, the limit, met); none unless
    the viewer and both peers were measured."""
    if not all(side in sides for side in ("viewer", "guvcview", "qv4l2")):
        return []
    viewer, guvcview, qv4l2 = (sides[side] for side in ("viewer", "guvcview", "qv4l2"))
    checked = [("median <= %g x guvcview's" % GUVCVIEW_SHARE, viewer["median_ms"],
                GUVCVIEW_SHARE * guvcview["median_ms"]),
               ("median <= qv4l2's", viewer["median_ms"], qv4l2["median_ms"]),
               ("p99 <= guvcview's p99", viewer["p99_ms"], guvcview["p99_ms"])]
    return [(what, figure, limit, figure <= limit) for what, figure, limit in checked]


def measure(options):
    options.probe = preview_latency.probe_path(options)
    uvc_test.OPTIONS = options  # the camera's executable, options.camera
    log = os.path.join(os.path.abspath(options.artifacts), "handovers.log")
    os.makedirs(options.artifacts, exist_ok=True)
    if os.path.exists(log):
        os.remove(log)
    uvc_test.load_vhci()
    camera = uvc_test.Camera("yuyv", 0, os.path.abspath(options.artifacts))
    os.environ["VIRTUALCAM_HANDOVER_LOG"] = log  # the camera's alone: the sides list no virtual camera
    try:
        camera.plug()
    finally:
        del os.environ["VIRTUALCAM_HANDOVER_LOG"]
    load_before = open("/proc/loadavg").read().strip()
    chosen = [side for side in SIDES if side in options.sides.split(",")]
    found = {side: [] for side in chosen}
    counts = {side: {} for side in chosen}
    try:
        for number in range(options.rounds):
            for offset in range(len(chosen)):
                side = chosen[(number + offset) % len(chosen)]
                values, summary = measure_side(options, side, camera.node, log, number)
                found[side] += values
                preview_latency.add_counts(counts[side], summary)
    finally:
        camera.unplug()
    for side in chosen:
        if not found[side]:
            raise RuntimeError("%s showed no frame the probe could read: %s" % (side, counts[side]))
    sides = {side: preview_latency.side_figures(found[side], counts[side]) for side in chosen}
    return {"seconds": options.seconds, "settle": options.settle, "rounds": options.rounds,
            "period_us": options.period_us, "sides": sides,
            "goals": [{"goal": what, "viewer_ms": figure, "limit_ms": limit, "met": met}
                      for what, figure, limit, met in goals(sides)],
            "load": [load_before, open("/proc/loadavg").read().strip()]}


def add_options(parser):
    parser.add_argument("--camera", required=True, help="the uvc_camera executable")
    parser.add_argument("--seconds", type=float, default=8, help="length of one measured window")
    parser.add_argument("--settle", type=float, default=2, help="seconds between the picture shown and the window")
    parser.add_argument("--rounds", type=int, default=3, help="starts of each side, rotated")
    parser.add_argument("--period-us", type=int, default=500, help="the probe's period (at most 1000)")
    parser.add_argument("--probe", help="frame_stamp_probe (default: beside the viewer in its build)")
    parser.add_argument("--sides", default=",".join(SIDES), help="the sides to measure, comma-separated")


def print_report(figures):
    print("latency in ms, the emulated USB camera's first packet of a frame to the screen, uvcvideo 640x480 "
          "YUYV 30 fps; %d rounds of %g s a side after %g s, probe every %d us; load %s, then %s"
          % (figures["rounds"], figures["seconds"], figures["settle"], figures["period_us"], *figures["load"]))
    print("%-10s %8s %8s %8s %8s %12s %6s %6s" % (("side",) + preview_latency.TABLE_HEADER))
    for side, values in figures["sides"].items():
        print("%-10s %s" % (side, preview_latency.table_cells(values)))
    for goal in figures["goals"]:
        print("viewer's %s: %.2f against %.2f ms, %s" % (goal["goal"], goal["viewer_ms"], goal["limit_ms"],
                                                         "met" if goal["met"] else "MISSED"))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_report))
