#!/usr/bin/env python3
"""Live preview cost: the CPU time (utime + stime from /proc) of the viewer
showing the virtual camera at 640 x 480, 30 frames a second, against
gst-launch-1.0 pipelines with the same source, format and sink, all running at
once over the same windows of time, each on a private Xvfb of its own:

  with BGR  the source, a conversion to 24-bit BGR, the converter the renderer
            needs, the same scaler and sink as the viewer's;
  floor     the same without the BGR step (the engine's own cost).

The X servers' CPU time is counted on neither side. Also gives the viewer's
resident memory. Prints one JSON object with every figure (--json), or lines
for people.
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

# What the viewer lays behind the virtual camera at 640 x 480 (its first
# format there, YUY2): its grabber converts to the renderer's BGRx and keeps
# that; the renderer's converter and scaler then pass the frames through.
SOURCE = ("virtualcamsrc kind=camera ! "
          "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1")
SINK = ("videoconvert ! videoscale add-borders=false ! "
        "video/x-raw,width=640,height=480,pixel-aspect-ratio=1/1 ! "
        "ximagesink handle-events=false handle-expose=false enable-last-sample=false")
PIPELINES = {
    "with BGR": SOURCE + " ! videoconvert ! video/x-raw,format=BGR ! " + SINK,
    "floor": SOURCE + " ! " + SINK,
}


class PipelineSession(harness.Session):
    """A private X server with a gst-launch-1.0 pipeline in place of the viewer."""

    def __init__(self, options, name, pipeline):
        super().__init__(options, name, devices="camera")
        self.pipeline = pipeline

    def _start_viewer(self):
        self.viewer = subprocess.Popen(
            ["gst-launch-1.0", "-q"] + self.pipeline.split(), env=self.environment(),
            stdin=subprocess.DEVNULL, stdout=self._log("pipeline.out"), stderr=self._log("pipeline.err"),
            preexec_fn=harness.die_with_parent)


def cpu_seconds(pid):
    """utime + stime of the whole process (all its threads), in seconds."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # fields[0] is field 3 (state); utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_viewer(session):
    window = session.main_window()
    drawn, _ = live.wait_for_client(session, window, lambda image: live.button_enabled(image, "Open"),
                                    timeout=10)
    if not drawn:
        raise RuntimeError("the viewer never drew an enabled Open button")
    live.click(session, window, "Open")
    shown, image = live.wait_for_client(session, window,
                                        lambda image: not live.picture_faults(image, live.LIVE_PANE),
                                        timeout=5, name="live")
    if not shown:
        raise RuntimeError("the viewer shows no live picture: %s" % live.picture_faults(image, live.LIVE_PANE))


def measure(options):
    """Starts everything, lets it settle, and measures rounds of seconds each."""
    sessions = {"viewer": harness.Session(options, "preview-viewer", devices="camera")}
    for name, pipeline in PIPELINES.items():
        sessions[name] = PipelineSession(options, "preview-" + name.replace(" ", "-"), pipeline)
    try:
        for session in sessions.values():
            session.start()
        open_viewer(sessions["viewer"])
        time.sleep(options.settle)
        for name, session in sessions.items():
            if session.viewer.poll() is not None:
                raise RuntimeError("%s ended early (%d)" % (name, session.viewer.returncode))

        used = {name: 0.0 for name in sessions}
        for _ in range(options.rounds):
            start = {name: cpu_seconds(session.viewer.pid) for name, session in sessions.items()}
            time.sleep(options.seconds)
            for name, session in sessions.items():
                used[name] += cpu_seconds(session.viewer.pid) - start[name]
        for name, session in sessions.items():
            if session.viewer.poll() is not None:
                raise RuntimeError("%s ended while measured (%d)" % (name, session.viewer.returncode))
        resident = {name: resident_kib(session.viewer.pid) for name, session in sessions.items()}
    finally:
        for session in sessions.values():
            session.stop()

    wall = options.seconds * options.rounds
    return {
        "seconds": wall,
        "cpu_percent": {name: 100 * used[name] / wall for name in used},
        "viewer_vs_bgr": used["viewer"] / used["with BGR"] if used["with BGR"] else float("inf"),
        "viewer_vs_floor": used["viewer"] / used["floor"] if used["floor"] else float("inf"),
        "resident_mib": {name: kib / 1024 for name, kib in resident.items()},
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--gst-plugins", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--seconds", type=float, default=10, help="length of one measured window")
    parser.add_argument("--rounds", type=int, default=1, help="measured windows, one after another")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds between the picture and the first window")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    options = parser.parse_args()
    harness.stop_on_sigterm()
    figures = measure(options)
    if options.json:
        print(json.dumps(figures))
        return 0
    for name, percent in figures["cpu_percent"].items():
        print("%-9s %5.2f %% of a core over %g s, resident %.1f MiB" %
              (name, percent, figures["seconds"], figures["resident_mib"][name]))
    print("viewer vs with BGR: %.2fx; viewer vs floor: %.2fx" %
          (figures["viewer_vs_bgr"], figures["viewer_vs_floor"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
