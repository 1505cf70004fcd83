#!/usr/bin/env python3
"""Runs every speed measurement of a release build and prints each figure with
its target and whether it is met, one line each. Ratios come from the two
sides measured in the same run (Google Benchmark's repetitions interleaved at
random; the preview processes side by side over the same seconds, pinned to
the same cores), because the machine is shared and noisy; the load average
is printed before and after. Lines marked "for reference" have no target."""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import preview_cpu  # noqa: E402
import preview_latency  # noqa: E402
import process_timings  # noqa: E402
import slow_device  # noqa: E402


def run_benchmark(binary, *arguments, environment=None):
    """The benchmark's JSON report, from a file so that its own console output
    stays out of the way."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run([binary, "--benchmark_out=" + out.name, "--benchmark_out_format=json",
                                 *arguments], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment)
        if result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (binary, result.returncode,
                                                       result.stderr.decode(errors="replace")))
        report = json.load(open(out.name))
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            raise RuntimeError("%s: %s: %s" % (binary, run["name"], run.get("error_message")))
    return report["benchmarks"]


def median_runs(binary, repetitions):
    """The median of each benchmark over interleaved repetitions (its time and
    counters), by name."""
    runs = run_benchmark(binary, "--benchmark_repetitions=%d" % repetitions,
                         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1",
                         "--benchmark_report_aggregates_only=true")
    return {run["run_name"]: run for run in runs if run.get("aggregate_name") == "median"}


def medians(binary, repetitions):
    """Median time of each benchmark over interleaved repetitions, by name."""
    return {name: run["real_time"] for name, run in median_runs(binary, repetitions).items()}


def counters(binary, *arguments, environment=None):
    """The counters of each benchmark's run, by name."""
    return {run["run_name"].split("/")[0]: run
            for run in run_benchmark(binary, *arguments, environment=environment)}


def shown(value, target):
    """Two decimals, or three where two would read as the target itself, so
    that a figure just over its target does not print as equal to it."""
    text = "%.2f" % value
    return "%.3f" % value if text == "%.2f" % target and value != target else text


class Figures:
    def __init__(self):
        self.missed = 0

    def _verdict(self, met):
        self.missed += not met
        return "met" if met else "MISSED"

    def ratio(self, what, value, target, word="target"):
        print("%s: %sx (%s <= %.2fx) %s" % (what, shown(value, target), word, target,
                                            self._verdict(value <= target)))

    def exponent(self, what, value, target):
        print("%s: k = %s (target <= %.2f) %s" % (what, shown(value, target), target,
                                                  self._verdict(value <= target)))

    def milliseconds(self, what, value, target, strict=True):
        met = value < target if strict else value <= target
        print("%s: %s ms (target %s %g ms) %s" % (what, shown(value, target), "<" if strict else "<=", target,
                                                  self._verdict(met)))

    def mebibytes(self, what, value, target):
        print("%s: %.1f MiB (target <= %.1f MiB) %s" % (what, value, target, self._verdict(value <= target)))

    @staticmethod
    def reference(what, text):
        print("%s: %s (for reference)" % (what, text))


def live_viewer(bench, devices="camera", without_shm=False, only=None):
    """bench_live_viewer's counters, on the given virtual device."""
    environment = dict(os.environ, VIRTUALCAM_DEVICES=devices, BENCH_XVFB_WITHOUT_SHM="1" if without_shm else "0")
    arguments = ["--benchmark_filter=" + only] if only else []
    return counters(os.path.join(bench, "bench_live_viewer"), *arguments, environment=environment)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--repetitions", type=int, default=15)
    preview_cpu.add_options(parser)
    process_timings.add_options(parser)
    parser.add_argument("--latency-seconds", type=float, default=5, help="preview latency: one measured window")
    parser.add_argument("--latency-rounds", type=int, default=3, help="preview latency: sessions of each side")
    options = parser.parse_args()
    bench = os.path.join(options.build, "tests", "bench")
    figures = Figures()
    print("load when started: %s" % open("/proc/loadavg").read().strip())

    still_runs = median_runs(os.path.join(bench, "bench_still_conversion"), options.repetitions)
    still = {name: run["real_time"] for name, run in still_runs.items()}
    # Timed apart, the two moved by a quarter from run to run here; in pairs,
    # back to back, by a few hundredths.
    figures.ratio("still conversion (ShowFrame's copy into the bitmap) vs memcpy of 921,600 bytes, timed in "
                  "pairs from the same source in alternating order, median pair",
                  still_runs["BM_ShowFrameCopyAgainstMemcpy"]["ratio"], 1.25)
    figures.reference("the same timed as separate benchmarks", "%.2fx" % (still["BM_ShowFrameCopy"] /
                                                                          still["BM_Memcpy"]))
    figures.reference("ShowFrame with the pane's Assign vs memcpy",
                      "%.2fx" % (still["BM_ShowFrameWithPane"] / still["BM_Memcpy"]))

    grabber = medians(os.path.join(bench, "bench_grabber_copy"), options.repetitions)
    figures.ratio("grabber copy (GetCurrentBuffer, BGRx to bottom-up BGR) vs memcpy of 921,600 bytes",
                  grabber["BM_GrabberCopy"] / grabber["BM_Memcpy"], 1.5)
    figures.reference("grabber copy vs memcpy of the 1,228,800 BGRx bytes it keeps",
                      "%.2fx" % (grabber["BM_GrabberCopy"] / grabber["BM_MemcpyKept"]))

    screen = medians(os.path.join(bench, "bench_screen_converter"), options.repetitions)
    # libyuv's AVX2 row (YUY2ToARGB, about 0.45 cycles a pixel) is the fastest
    # it has on this machine's Zen 4 and read 1.58x alone when last measured:
    # the figure is libyuv's, not the viewer's, to move.
    figures.reference("preview's per-frame conversion (640x480 YUY2 to the window's BGRx, libyuv) vs memcpy of "
                      "the 1,228,800 bytes it writes; its floor is libyuv's fastest row for the CPU (AVX2 "
                      "YUY2ToARGB: 1.58x when last measured alone)",
                      "%.2fx" % (screen["BM_ConvertYuy2"] / screen["BM_MemcpyBgrx"]))
    figures.reference("the same vs memcpy of the frame's 614,400 YUY2 bytes; 1280x720 and 1920x1080 I420 "
                      "scaled and converted into the window",
                      "%.2fx; %.3f ms (%.1fx memcpy of its 1,382,400 bytes); %.3f ms (%.1fx memcpy of its "
                      "3,110,400 bytes)"
                      % (screen["BM_ConvertYuy2"] / screen["BM_MemcpyYuy2"],
                         screen["BM_ScaleConvertI420Hd"] / 1e6,
                         screen["BM_ScaleConvertI420Hd"] / screen["BM_MemcpyI420Hd"],
                         screen["BM_ScaleConvertI420FullHd"] / 1e6,
                         screen["BM_ScaleConvertI420FullHd"] / screen["BM_MemcpyI420FullHd"]))

    live = live_viewer(bench)
    capture = live["BM_Capture"]
    figures.milliseconds("Capture at 640x480 (click handler to the pane's picture replaced), median",
                         capture["capture_median_ms"], 2)
    figures.milliseconds("Capture to screen at 640x480 (click to the still's pixels on the screen, "
                         "MIT-SHM), median", capture["capture_drawn_median_ms"], 1, strict=False)
    copy = live["BM_FrameCopyAfterPause"]["frame_copy_median_ms"]
    figures.reference("one memcpy of a 640x480 BGR frame after the same pause between Captures, median (the "
                      "cost of one pass over the picture from memory; Capture makes three, the still pane one "
                      "and the X server one)", "%.3f ms; Capture to screen is %.1f of them"
                      % (copy, capture["capture_drawn_median_ms"] / copy if copy else float("nan")))
    plain = live_viewer(bench, without_shm=True, only="BM_Capture")["BM_Capture"]
    figures.reference("Capture to screen on an X server without MIT-SHM, median",
                      "%.2f ms (90th percentile %.2f ms)" % (plain["capture_drawn_median_ms"],
                                                             plain["capture_drawn_p90_ms"]))
    opened = live["BM_OpenToFirstFrame"]
    figures.milliseconds("Open to the first frame on screen, median", opened["open_median_ms"], 300)
    figures.reference("Open to the first frame on screen, 90th percentile; in the click handler, median",
                      "%.1f ms; %.1f ms" % (opened["open_p90_ms"], opened["open_handler_median_ms"]))
    first = live["BM_FirstOpen"]
    figures.reference("first Open of the process (GStreamer starting) to the first frame on screen",
                      "%.1f ms" % first["open_ms"])
    figures.milliseconds("Device Close (click to the device released and the pane cleared on screen), median",
                         opened["close_median_ms"], 10, strict=False)

    with tempfile.TemporaryDirectory(prefix="viewer-bench-") as artifacts:
        session = dict(viewer=os.path.join(options.build, "capture-viewer"),
                       gst_plugins=os.path.join(options.build, "gst-plugins"), artifacts=artifacts)
        processes = process_timings.measure(argparse.Namespace(runs=options.runs, **session))
        preview = preview_cpu.measure(argparse.Namespace(seconds=options.seconds, rounds=options.rounds,
                                                         sessions=options.sessions,
                                                         rates=options.rates, cpus=options.cpus, **session))
    figures.milliseconds("start-up (process started to the window drawn), median",
                         processes["start_up"]["median_ms"], 100, strict=False)
    figures.milliseconds("exit (window closed while the camera streams to the process gone), median",
                         processes["exit"]["median_ms"], 50, strict=False)

    with tempfile.TemporaryDirectory(prefix="viewer-bench-") as artifacts:
        latency = preview_latency.measure(argparse.Namespace(
            viewer=os.path.join(options.build, "capture-viewer"),
            gst_plugins=os.path.join(options.build, "gst-plugins"), artifacts=artifacts,
            seconds=options.latency_seconds, rounds=options.latency_rounds, period_us=500, probe=None,
            cpus=options.cpus))
    for row in latency["rows"]:
        sides = row["sides"]
        viewer, not_syncing = sides["viewer"], sides["bare sync=false"]
        figures.milliseconds("preview latency at %s (the camera's hand-over to the pane on the screen), the "
                             "viewer's median (the bare pipeline's %.2f ms; with sync=false %.2f ms; target that "
                             "+ 1 ms)" % (row["camera"], sides["bare"]["median_ms"], not_syncing["median_ms"]),
                             viewer["median_ms"], not_syncing["median_ms"] + 1, strict=False)
        figures.milliseconds("preview latency at %s, the viewer's 99th percentile (the bare pipeline's %.2f ms, "
                             "with sync=false %.2f ms; target one frame interval)"
                             % (row["camera"], sides["bare"]["p99_ms"], not_syncing["p99_ms"]),
                             viewer["p99_ms"], row["frame_ms"], strict=False)
    # The probe's own error, beside the queue's hold, is a poll period or so.
    added = preview_latency.added_delay(latency)
    figures.milliseconds("the latency measurement sees a known delay: a queue holding %d ms in the sync=false "
                         "pipeline reads %.2f ms more; how far from %d ms"
                         % (preview_latency.QUEUE_HOLD_MS, added, preview_latency.QUEUE_HOLD_MS),
                         abs(added - preview_latency.QUEUE_HOLD_MS), 2, strict=False)
    print("preview latency (ms; %d rounds of %g s a side, rotated, each side started afresh on its own Xvfb, "
          "the probe reading the screen every %d us):" % (latency["rounds"], latency["seconds"],
                                                          latency["period_us"]))
    preview_latency.print_table(latency)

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

    rows = {row["token"]: row for row in preview["rows"]}
    for token, what in (("camera@30", "640x480 raw"), ("mjpeg720@30", "1280x720 MJPEG"),
                        ("mjpeg1080@30", "1920x1080 MJPEG"), ("h264_720@30", "1280x720 H.264")):
        if token in rows:
            row = rows[token]
            figures.ratio("preview's whole cost at %s 30 fps, viewer + its X server vs the bare pipeline + its "
                          "X server (%.2f%% vs %.2f%% of a core)" % (what, row["percent"]["viewer"],
                                                                    row["percent"]["bare"]), row["ratio"],
                          preview_cpu.ratio_target(row["token"]))
    scaled = preview["scaled_row"]
    figures.ratio("preview's whole cost at 640x480 raw 30 fps on a desktop at scale factor 2 (the pane "
                  "1280x960), viewer + its X server vs the bare pipeline scaling to 1280x960 + its X server "
                  "(%.2f%% vs %.2f%% of a core)" % (scaled["percent"]["viewer"], scaled["percent"]["bare"]),
                  scaled["ratio"], preview_cpu.SCALED_RATIO_TARGET)
    print("cost against pixel rate (%% of a core, process and X server; each on its own Xvfb, pinned to "
          "cores %s; %d sessions of %d windows of %g s; ratio: the median session's):"
          % (preview_cpu.cpu_text(preview["cpus"]), preview["sessions"], preview["rounds"], preview["seconds"]))
    preview_cpu.print_table(preview)
    preview_cpu.print_scaled_row(preview)
    print("each 30 fps row's split (% of a core; from one more session with GStreamer's latency tracer: an "
          "element's time per frame is its wall time, a wait for a free buffer of the sink's included; the "
          "tracer's own cost lands in the rest):")
    preview_cpu.print_split(preview)
    worst = max(preview["rows"], key=lambda row: row["ratio"] / preview_cpu.ratio_target(row["token"]))
    figures.ratio("preview cost ratio, the row farthest from its stream's target (%s)" % worst["camera"],
                  worst["ratio"], preview_cpu.ratio_target(worst["token"]))
    exponents = preview["growth_exponents"]
    for stream, exponent in exponents["viewer"].items():
        bare = exponents["bare"].get(stream, float("nan"))
        # A run's k moves by about 0.03 on the bare pipeline itself.
        figures.exponent("how the viewer's cost grows with the pixel rate, %s rows: cost ~ rate^k (the bare "
                         "pipeline's k %.2f; target max(1.00, bare k) + 0.03)" % (stream, bare), exponent,
                         max(1.0, 1.0 if math.isnan(bare) else bare) + 0.03)
    figures.reference("cost per pixel rate against the smallest row of the same stream, worst row",
                      "%.2fx" % max(row["growth"] for row in preview["rows"]))
    for devices, size in (("mjpeg720", "1280x720"), ("mjpeg1080", "1920x1080")):
        hd = live_viewer(bench, devices=devices, only="BM_Capture")["BM_Capture"]
        figures.milliseconds("Capture at %s (the still is the live pane's 640x480 picture), in the handler, "
                             "median" % size, hd["capture_median_ms"], 2)
        figures.milliseconds("Capture to screen at %s, median" % size, hd["capture_drawn_median_ms"], 1,
                             strict=False)
    if "camera@30" in rows:
        resident = rows["camera@30"]["resident_mib"]
        # The files only the viewer maps (the window toolkit, its fonts, the
        # C++ runtime, the device providers that listing the devices loads)
        # are what any viewer of its kind maps; beyond them 4 MiB.
        only = rows["camera@30"]["viewer_only_files_kib"]
        only_mib = sum(kib for _, kib in only) / 1024
        figures.mebibytes("viewer's resident memory while previewing at 640x480 (bare pipeline %.1f MiB + "
                          "files only the viewer maps %.1f MiB + 4 MiB)" % (resident["bare"], only_mib),
                          resident["viewer"], resident["bare"] + only_mib + 4)
        anonymous = rows["camera@30"]["anonymous_mib"]
        figures.mebibytes("of that, anonymous memory (heap, stacks, frames; bare pipeline %.1f MiB + 3 MiB)"
                          % anonymous["bare"], anonymous["viewer"], anonymous["bare"] + 3)
        figures.reference("of that, files that only the viewer maps, largest first",
                          "%.1f MiB: %s" % (only_mib, ", ".join("%s %.2f" % (name, kib / 1024)
                                                                for name, kib in only[:8])))
    print("load when done: %s" % open("/proc/loadavg").read().strip())

    print("all targets met" if figures.missed == 0 else "%d target(s) missed" % figures.missed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
