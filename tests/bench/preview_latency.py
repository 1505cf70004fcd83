#!/usr/bin/env python3
"""Preview latency: how long a camera's frame takes from the moment its source
hands it on to the moment it shows on the screen, for the viewer and for the
bare pipelines of preview_cpu.py (the sink's default, which waits on the clock,
and ximagesink sync=false), one camera after another, in the same run.

The virtual camera writes, as it hands each frame on, the number its frame
counter shows and the CLOCK_MONOTONIC time into the file VIRTUALCAM_HANDOVER_LOG
names. frame_stamp_probe reads the counter's part of the 640 x 480 pane from
the X server every --period-us (MIT-SHM) and notes when each new counter first
shows; a read torn between two frames or of a stamp out of place is not taken.
A frame's latency is the time it first showed less the latest hand-over of its
counter before then. The H.264 and Motion JPEG cameras send a cycle of frames
encoded ahead, so a counter in their pixels can only number a frame, and the
time goes into the log; the same holds for the raw camera, so that all rows
are read alike.

Each side runs in a session of its own (a private Xvfb, the side started
afresh), all pinned to the same cores, for --rounds rounds in rotated order;
the latencies of a side's rounds are pooled. A row with a queue that holds
each frame for QUEUE_HOLD_MS in the sync=false pipeline shows that the
measurement sees a delay of known size. Prints one JSON object (--json) or a
table for people.
"""

import bisect
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import bench_command  # noqa: E402
import harness  # noqa: E402
import preview_cpu  # noqa: E402

# The known delay: queue min-threshold-time holds frames until this much is queued.
QUEUE_HOLD_MS = 100
SIDES = ("viewer", "bare", "bare sync=false")
CHECK_SIDE = "bare sync=false + queue %d ms" % QUEUE_HOLD_MS


def rows():
    """The cameras of the table, at 30 frames a second."""
    return [camera for camera in preview_cpu.cameras(rates=(30,)) if camera.kind in ("camera", "mjpeg720",
                                                                                    "mjpeg1080", "h264_720")]


def bare_pipeline(camera, side):
    """The bare pipeline of a side: the sink as it comes, not syncing, or not
    syncing behind a queue that holds QUEUE_HOLD_MS."""
    pipeline = camera.bare_pipeline()
    sink = preview_cpu.SINK
    if side == "bare":
        return pipeline
    not_syncing = sink + " sync=false"
    if side == CHECK_SIDE:
        not_syncing = ("queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 min-threshold-time=%d ! %s"
                       % (QUEUE_HOLD_MS * 1000000, not_syncing))
    return pipeline.replace(sink, not_syncing)


def pane_origin(session, side):
    """Where the 640 x 480 pane is on the side's screen."""
    if side == "viewer":
        where = session.geometry(session.main_window())
        return where.x + preview_cpu.live.LIVE_PANE[0], where.y + preview_cpu.live.LIVE_PANE[1]
    where = session.geometry(session.find_window("gst-launch-1.0"))
    return where.x, where.y


def handovers(path):
    """The hand-over times (ns) of each counter value, in order."""
    times = {}
    with open(path) as log:
        for line in log:
            fields = line.split()
            if len(fields) == 2:
                times.setdefault(int(fields[0]), []).append(int(fields[1]))
    return times


def latencies(probe_output, times):
    """Each frame shown: its latency in ms; and the probe's summary, with the
    frames the camera handed on from the first frame shown to the last, of
    which none is skipped when as many were shown."""
    found, summary, unmatched, handed_on = [], {}, 0, []
    for line in probe_output.splitlines():
        fields = line.split()
        if fields[:1] == ["shown"]:
            shown, value = int(fields[1]), int(fields[2])
            handed = times.get(value, [])
            index = bisect.bisect_right(handed, shown) - 1
            if index < 0:
                unmatched += 1
            else:
                found.append((shown - handed[index]) / 1e6)
                handed_on.append(handed[index])
        elif fields[:1] == ["reads"]:
            summary = {fields[i]: int(fields[i + 1]) for i in range(0, len(fields) - 1, 2)}
    summary["unmatched"] = unmatched
    summary["shown"] = len(found)
    summary["handed_on"] = (sum(min(handed_on) <= t <= max(handed_on) for values in times.values() for t in values)
                            if handed_on else 0)
    return found, summary


def measure_session(options, camera, side, probe):
    """One start of one side on one camera: the latencies of the frames it
    showed over options.seconds, and the counts of latencies()."""
    name = "latency-%s-%s" % (side.replace(" ", "-").replace("=", "-"), camera.token.replace("@", "-"))
    if side == "viewer":
        session = harness.Session(options, name, devices=camera.token)
    else:
        session = preview_cpu.PipelineSession(options, name, bare_pipeline(camera, side))
    log = os.path.join(os.path.abspath(options.artifacts), name + "-handovers.log")
    session.extra_env["VIRTUALCAM_HANDOVER_LOG"] = log
    if os.path.exists(log):
        os.remove(log)
    try:
        session.start()
        if side == "viewer":
            preview_cpu.open_viewer(session)
        origin = pane_origin(session, side)
        time.sleep(camera.settle_seconds())
        output = watch(session, probe, origin, options)
        if session.viewer.poll() is not None:
            raise RuntimeError("%s on %s ended while measured (%d)" % (side, camera.token,
                                                                        session.viewer.returncode))
    finally:
        session.stop()
    return latencies(output, handovers(log))


def watch(session, probe, origin, options):
    """What the probe saw of the 640 x 480 pane at origin on the session's
    screen over options.seconds."""
    left, top = origin
    return session.run(probe, str(left), str(top), str(options.seconds), str(options.period_us),
                       timeout=options.seconds + 20).decode()


def percentile(values, fraction):
    """The value below which that fraction of values lies (nearest rank)."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(fraction * len(ordered))) - 1))]


def measure_camera(options, camera, sides):
    found = {side: [] for side in sides}
    counts = {side: {} for side in sides}
    for round_index in range(options.rounds):
        for offset in range(len(sides)):
            side = sides[(round_index + offset) % len(sides)]
            values, summary = measure_session(options, camera, side, options.probe)
            found[side] += values
            add_counts(counts[side], summary)
    result = {"camera": camera.label, "token": camera.token, "frame_ms": 1000 / camera.rate, "sides": {}}
    for side in sides:
        if not found[side]:
            raise RuntimeError("%s on %s showed no frame the probe could read: %s" % (side, camera.token,
                                                                                     counts[side]))
        result["sides"][side] = side_figures(found[side], counts[side])
    return result


def add_counts(total, summary):
    """Adds a session's counts of latencies() to a side's."""
    for key, count in summary.items():
        total[key] = total.get(key, 0) + count


def side_figures(values, counts):
    """A side's pooled latencies as its row of the table."""
    return {"median_ms": statistics.median(values), "p90_ms": percentile(values, 0.9),
            "p99_ms": percentile(values, 0.99), "max_ms": max(values), "counts": counts}


def measure(options):
    """Every camera of the table, then the known delay, pinned to options.cpus."""
    if options.cpus:
        os.sched_setaffinity(0, options.cpus)
    options.probe = probe_path(options)
    load_before = open("/proc/loadavg").read().strip()
    table = [measure_camera(options, camera, SIDES) for camera in rows()]
    check = measure_camera(options, rows()[0], ("bare sync=false", CHECK_SIDE))
    return {"seconds": options.seconds, "rounds": options.rounds, "period_us": options.period_us,
            "cpus": sorted(os.sched_getaffinity(0)), "rows": table, "check": check,
            "load": [load_before, open("/proc/loadavg").read().strip()]}


def probe_path(options):
    """frame_stamp_probe: --probe, or beside the viewer in its build."""
    return os.path.abspath(options.probe or os.path.join(os.path.dirname(options.viewer), "tests", "bench",
                                                         "frame_stamp_probe"))


def add_options(parser):
    parser.add_argument("--seconds", type=float, default=5, help="length of one measured window")
    parser.add_argument("--rounds", type=int, default=3, help="sessions of each side per camera, rotated")
    parser.add_argument("--period-us", type=int, default=500, help="the probe's period (at most 1000)")
    parser.add_argument("--probe", help="frame_stamp_probe (default: beside the viewer in its build)")
    parser.add_argument("--cpus", type=preview_cpu.cpu_list, default=preview_cpu.default_cpus(),
                        help="cores every process is pinned to, e.g. 8-11")


def added_delay(figures):
    """What the queue row read more than the same pipeline without it, ms."""
    sides = figures["check"]["sides"]
    return sides[CHECK_SIDE]["median_ms"] - sides["bare sync=false"]["median_ms"]


TABLE_HEADER = ("median", "p90", "p99", "max", "shown/sent", "torn", "unread")


def table_cells(values):
    """A side's figures as the cells of TABLE_HEADER."""
    counts = values["counts"]
    return "%8.2f %8.2f %8.2f %8.2f %12s %6d %6d" % (
        values["median_ms"], values["p90_ms"], values["p99_ms"], values["max_ms"],
        "%d/%d" % (counts["shown"], counts["handed_on"]), counts["torn"], counts["unreadable"])


def print_table(figures):
    print("%-24s %-32s %8s %8s %8s %8s %12s %6s %6s" % (("camera", "side") + TABLE_HEADER))
    for row in figures["rows"] + [figures["check"]]:
        for side, values in row["sides"].items():
            print("%-24s %-32s %s" % (row["camera"], side, table_cells(values)))


def print_report(figures):
    print("latency in ms, hand-over to the screen; %d rounds of %g s a side, probe every %d us, cores %s; "
          "load %s, then %s" % (figures["rounds"], figures["seconds"], figures["period_us"],
                               preview_cpu.cpu_text(figures["cpus"]), *figures["load"]))
    print_table(figures)
    print("known delay: a queue holding %d ms reads %.2f ms more" % (QUEUE_HOLD_MS, added_delay(figures)))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_report))
