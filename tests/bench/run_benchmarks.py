#!/usr/bin/env python3
"""Runs every speed measurement of a release build and prints each figure with
its target and whether it is met, one line each. Ratios come from the two
sides measured in the same run (Google Benchmark's repetitions interleaved at
random; the preview processes side by side over the same seconds), because the
machine is shared and noisy. Lines marked "for reference" have no target."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import preview_cpu  # noqa: E402
import slow_device  # noqa: E402


def run_benchmark(binary, *arguments):
    """The benchmark's JSON report, from a file so that its own console output
    stays out of the way."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run([binary, "--benchmark_out=" + out.name, "--benchmark_out_format=json",
                                 *arguments], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (binary, result.returncode,
                                                       result.stderr.decode(errors="replace")))
        report = json.load(open(out.name))
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            raise RuntimeError("%s: %s: %s" % (binary, run["name"], run.get("error_message")))
    return report["benchmarks"]


def medians(binary, repetitions):
    """Median time of each benchmark over interleaved repetitions, by name."""
    runs = run_benchmark(binary, "--benchmark_repetitions=%d" % repetitions,
                         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1",
                         "--benchmark_report_aggregates_only=true")
    return {run["run_name"]: run["real_time"] for run in runs if run.get("aggregate_name") == "median"}


def counters(binary):
    """The counters of each benchmark's run, by name."""
    return {run["run_name"].split("/")[0]: run for run in run_benchmark(binary)}


class Figures:
    def __init__(self):
        self.missed = 0

    def ratio(self, what, value, target, word="target"):
        met = value <= target
        self.missed += not met
        print("%s: %.2fx (%s <= %.2fx) %s" % (what, value, word, target, "met" if met else "MISSED"))

    def milliseconds(self, what, value, target):
        met = value < target
        self.missed += not met
        print("%s: %.2f ms (target < %g ms) %s" % (what, value, target, "met" if met else "MISSED"))

    @staticmethod
    def reference(what, text):
        print("%s: %s (for reference)" % (what, text))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--preview-seconds", type=float, default=10)
    options = parser.parse_args()
    bench = os.path.join(options.build, "tests", "bench")
    figures = Figures()

    still = medians(os.path.join(bench, "bench_still_conversion"), options.repetitions)
    figures.ratio("still conversion (ShowFrame's copy into the bitmap) vs memcpy of 921,600 bytes",
                  still["BM_ShowFrameCopy"] / still["BM_Memcpy"], 1.25)
    figures.reference("ShowFrame with the pane's Assign vs memcpy",
                      "%.2fx" % (still["BM_ShowFrameWithPane"] / still["BM_Memcpy"]))

    grabber = medians(os.path.join(bench, "bench_grabber_copy"), options.repetitions)
    figures.ratio("grabber copy (GetCurrentBuffer, BGRx to bottom-up BGR) vs memcpy of 921,600 bytes",
                  grabber["BM_GrabberCopy"] / grabber["BM_Memcpy"], 1.5)
    figures.reference("grabber copy vs memcpy of the 1,228,800 BGRx bytes it keeps",
                      "%.2fx" % (grabber["BM_GrabberCopy"] / grabber["BM_MemcpyKept"]))

    live = counters(os.path.join(bench, "bench_live_viewer"))
    capture = live["BM_Capture"]
    figures.milliseconds("Capture at 640x480 (click handler to the pane's picture replaced), median",
                         capture["capture_median_ms"], 2)
    figures.reference("Capture until the pane is drawn, median",
                      "%.2f ms (90th percentile %.2f ms)" % (capture["capture_drawn_median_ms"],
                                                             capture["capture_drawn_p90_ms"]))
    opened = live["BM_OpenToFirstFrame"]
    figures.milliseconds("Open to the first frame on screen, median", opened["open_median_ms"], 300)
    figures.reference("Open to the first frame on screen, 90th percentile; in the click handler, median",
                      "%.1f ms; %.1f ms" % (opened["open_p90_ms"], opened["open_handler_median_ms"]))
    first = live["BM_FirstOpen"]
    figures.reference("first Open of the process (GStreamer starting) to the first frame on screen",
                      "%.1f ms" % first["open_ms"])

    with tempfile.TemporaryDirectory(prefix="viewer-bench-") as artifacts:
        preview = preview_cpu.measure(argparse.Namespace(
            viewer=os.path.join(options.build, "capture-viewer"),
            gst_plugins=os.path.join(options.build, "gst-plugins"), artifacts=artifacts,
            seconds=options.preview_seconds, rounds=1, settle=1.0))
    cpu = preview["cpu_percent"]
    figures.ratio("preview CPU, viewer vs gst-launch with the BGR step (%.2f%% vs %.2f%% of a core)"
                  % (cpu["viewer"], cpu["with BGR"]), preview["viewer_vs_bgr"], 1.15)
    figures.ratio("preview CPU, viewer vs gst-launch without it, the floor (%.2f%% vs %.2f%%)"
                  % (cpu["viewer"], cpu["floor"]), preview["viewer_vs_floor"], 1.2, word="goal")
    figures.reference("viewer's resident memory while previewing",
                      "%.1f MiB (gst-launch: %.1f MiB with BGR, %.1f MiB floor)"
                      % (preview["resident_mib"]["viewer"], preview["resident_mib"]["with BGR"],
                         preview["resident_mib"]["floor"]))
    print("preview CPU: utime + stime of each process over the same %g s at 640x480, 30 fps, each on its "
          "own Xvfb; the X servers' CPU is counted on neither side" % preview["seconds"])

    with tempfile.TemporaryDirectory(prefix="viewer-bench-") as artifacts:
        slow = slow_device.measure(argparse.Namespace(
            viewer=os.path.join(options.build, "capture-viewer"),
            gst_plugins=os.path.join(options.build, "gst-plugins"), artifacts=artifacts, rounds=3))
    # One close of the device plus the screen's latency; opening it again on
    # the way would add its open and a second close (2 s in all).
    figures.milliseconds("Device Close with a device that opens in %.0f ms and closes in %.0f ms, median"
                         % (slow["open_ms"], slow["close_ms"]), slow["device_close_ms"], slow["open_ms"])
    figures.milliseconds("closing the window with that device open, to the end of the process, median",
                         slow["window_close_ms"], slow["open_ms"])

    print("all targets met" if figures.missed == 0 else "%d target(s) missed" % figures.missed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
