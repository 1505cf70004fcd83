#!/usr/bin/env python3
"""Live preview cost beside a peer: the viewer, Debian's guvcview and the bare
pipeline, each showing the kernel's vivid driver as a 640 x 480 YUYV webcam at
25 fps, in the real-kernel stage's virtual machine (scripts/bench-peer runs
this there):

  bare      gst-launch-1.0 v4l2src ! videoconvert ! ximagesink
  viewer    the viewer, Open clicked
  guvcview  guvcview's SDL window only: no control panel (whose dialogs
            could wait for a click), no audio, a private HOME; SDL's software renderer drawing through X11 shared
            memory, as the other two do. By default SDL renders, and
            presents even a software renderer's picture, with OpenGL, which
            on an X server without a GPU is Mesa's llvmpipe: several cores
            that would measure Mesa rather than guvcview

One device streams to one program at a time, so the sides take turns: each
round starts each side afresh on a private Xvfb of its own, waits until its
window shows vivid's picture and a settle, and measures one window, the
side's cost being the CPU time of its process and of its X server (as in
preview_cpu.py). Each round begins with another side, so that none is always
first after the device was opened. A ratio is the median of the rounds'
ratios, with their range. Prints one JSON object (--json), or lines for
people.
"""

import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "e2e"), os.path.join(HERE, "..", "vm")]
import bench_command  # noqa: E402
import preview_cpu  # noqa: E402
import run_benchmarks  # noqa: E402
import vivid_checks  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

DEVICE = "/dev/video0"
BARE_PIPELINE = ("v4l2src device=%s ! video/x-raw,format=YUY2,width=640,height=480,framerate=25/1 ! "
                 "videoconvert ! %s" % (DEVICE, preview_cpu.SINK))
GUVCVIEW = ["guvcview", "--device=" + DEVICE, "--resolution=640x480", "--format=YUYV", "--fps=25",
            "--render=sdl", "--gui=none", "--audio=none"]
SIDES = ("bare", "viewer", "guvcview")
RATIOS = (("viewer", "bare"), ("guvcview", "bare"), ("viewer", "guvcview"))


class GuvcviewSession(harness.Session):
    """A private X server with guvcview (its command line `command`) in place
    of the viewer."""

    def __init__(self, options, name, command=GUVCVIEW):
        super().__init__(options, name, devices="", env={"SDL_RENDER_DRIVER": "software",
                                                         "SDL_FRAMEBUFFER_ACCELERATION": "0"})
        self.command = command

    def _start_viewer(self):
        self.viewer = subprocess.Popen(
            self.command, env=self.environment(), stdin=subprocess.DEVNULL, stdout=self._log("guvcview.out"),
            stderr=self._log("guvcview.err"), preexec_fn=harness.die_with_parent)


def window_faults(session):
    """What is wrong with vivid's picture in each 640 x 480 top-level window;
    an empty list when one of them shows it."""
    tree = session.run("xwininfo", "-root", "-children").decode()
    origins = [(int(x), int(y)) for x, y in re.findall(r"640x480\+(-?\d+)\+(-?\d+)", tree)]
    if not origins:
        return ["no 640 x 480 window"]
    screen = session.screenshot()
    faults = [live.picture_faults(screen, origin, vivid_checks.VIVID_MARKS) for origin in origins]
    return [] if not all(faults) else [fault for found in faults for fault in found]


def wait_for_window_picture(session, side, timeout=10):
    deadline = time.monotonic() + timeout * live.TIME_SCALE
    while True:
        if session.viewer.poll() is not None:
            raise RuntimeError("%s ended (%d) before showing the picture" % (side, session.viewer.returncode))
        faults = window_faults(session)
        if not faults:
            return
        if time.monotonic() > deadline:
            session.screenshot("no-picture")
            raise RuntimeError("%s shows no picture: %s" % (side, faults))
        time.sleep(0.2)


def new_session(options, side, name):
    if side == "bare":
        return preview_cpu.PipelineSession(options, name, BARE_PIPELINE)
    if side == "guvcview":
        return GuvcviewSession(options, name)
    return harness.Session(options, name, devices="")


def measure_side(options, side, round_number):
    """One start of the side: CPU percent of its process plus its X server's
    over one window, and its X server's alone."""
    session = new_session(options, side, "peer-%s-%d" % (side, round_number))
    try:
        session.start()
        if side == "viewer":
            preview_cpu.open_viewer(session, vivid_checks.VIVID_MARKS)
        else:
            wait_for_window_picture(session, side)
        time.sleep(options.settle)
        start = preview_cpu.costs(session)
        time.sleep(options.seconds)
        process, server = (100 * (b - a) / options.seconds for a, b in zip(start, preview_cpu.costs(session)))
        if session.viewer.poll() is not None:
            raise RuntimeError("%s ended while measured (%d)" % (side, session.viewer.returncode))
    finally:
        session.stop()
    return process + server, server


def summary(values):
    return {"median": statistics.median(values), "least": min(values), "most": max(values)}


def measure(options):
    vivid_checks.load_vivid()  # its first input a webcam
    try:
        rounds = []
        for number in range(options.rounds):
            order = SIDES[number % len(SIDES):] + SIDES[:number % len(SIDES)]
            rounds.append({side: measure_side(options, side, number) for side in order})
    finally:
        vivid_checks.unload_vivid()
    return {
        "seconds": options.seconds, "settle": options.settle, "rounds": options.rounds,
        "percent": {side: summary([measured[side][0] for measured in rounds]) for side in SIDES},
        "server_percent": {side: summary([measured[side][1] for measured in rounds]) for side in SIDES},
        "ratios": {"%s/%s" % pair: summary([measured[pair[0]][0] / measured[pair[1]][0] for measured in rounds])
                   for pair in RATIOS},
    }


def add_options(parser):
    parser.add_argument("--seconds", type=float, default=8, help="length of the measured window")
    parser.add_argument("--settle", type=float, default=2, help="seconds between the picture shown and the window")
    parser.add_argument("--rounds", type=int, default=5, help="starts of each side, interleaved")


def print_lines(figures):
    print("vivid 640x480 YUYV 25 fps, each side on its own Xvfb in turn; %d rounds of one %g s window after %g s; "
          "median of the rounds (least to most)" % (figures["rounds"], figures["seconds"], figures["settle"]))
    for side in SIDES:
        whole, server = figures["percent"][side], figures["server_percent"][side]
        run_benchmarks.Figures.reference(
            "%s, process + its X server" % side, "%.2f%% of a core (%.2f to %.2f), X server %.2f%%"
            % (whole["median"], whole["least"], whole["most"], server["median"]))
    for pair, ratio in figures["ratios"].items():
        run_benchmarks.Figures.reference("preview's whole cost, %s" % pair, "%.2fx (%.2f to %.2f)"
                                         % (ratio["median"], ratio["least"], ratio["most"]))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_lines))
