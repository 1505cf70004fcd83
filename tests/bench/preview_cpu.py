#!/usr/bin/env python3
"""Live preview cost: the viewer showing a virtual camera in its 640 x 480
pane against the cheapest gst-launch-1.0 pipeline that shows the same camera
in a 640 x 480 window, both running at once over the same seconds, each with a
private Xvfb of its own, both pinned to the same cores. A side's cost is the
CPU time of its process and of its X server (every thread's run time from
/proc/PID/task/*/schedstat, in nanoseconds; no thread comes or goes while a
preview runs), since an X11 sink hands part of the drawing to the server.

The bare pipelines, the cheapest that look right (tried: converting before or
after scaling, videoconvertscale in one pass, jpegdec's IDCT methods,
nearest-neighbour scaling, which halves the picture by dropping columns):

  raw   source ! videoconvert ! videoscale ! 640 x 480 ! ximagesink
  MJPEG source ! jpegdec ! videoscale ! 640 x 480 ! videoconvert ! ximagesink
  H.264 source ! h264parse ! avdec_h264 ! videoscale ! 640 x 480 ! videoconvert
        ! ximagesink

(the H.264 camera's source is the device's own bin, whose encoder costs both
sides the same).

One row per camera size and frame rate, measured in several sessions (both
sides started afresh each time): a session's ratio is its viewer's CPU time
over its bare pipeline's, and the row's ratio is the median of its sessions'.
On a shared or virtual machine a decoder's cost moves from one start to the
next by several hundredths, and now and then by a tenth, while the windows of
one session agree: more windows in one session do not average that out, more
sessions do, so the default is seven sessions of one window each. One more
row, apart from the table: the raw camera at 30 fps on a desktop at scale
factor 2 (Xft.dpi: 192), the viewer's pane 1280 x 960, against the bare
pipeline scaling to the same size. Also gives
each side's resident memory, and the files (mostly shared libraries) that only
the viewer maps, and for each 30 fps row one more session that splits each
side's cost into decode, convert and scale, the rest and the X server.
Prints one JSON object with every row (--json), or a table for people.
"""

import math
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import bench_command  # noqa: E402
import harness  # noqa: E402
import live_checks as live  # noqa: E402

def window(scale=1):
    """The bare pipeline's scaling to the viewer's pane: 640 x 480, times the
    desktop's scale factor."""
    return ("videoscale add-borders=false ! video/x-raw,width=%d,height=%d,pixel-aspect-ratio=1/1"
            % (640 * scale, 480 * scale))


# A desktop that asks for twice the size, on an Xvfb large enough for the
# viewer's window at that size; and the target of the viewer's whole cost there.
DENSE_SCREEN = (3840, 2160)
DENSE_RESOURCES = "Xft.dpi:\t192\n"
SCALED_RATIO_TARGET = 0.7
SINK = "ximagesink handle-events=false handle-expose=false enable-last-sample=false"


# The H.264 camera's element, as the plugin's device makes it: the source
# sends the cycle of frames it encoded when it started.
H264_SOURCE = "virtualcamsrc kind=%s ! video/x-h264,stream-format=byte-stream,alignment=au"


class Camera:
    """A virtual camera at one size and rate, as VIRTUALCAM_DEVICES names it;
    stream is YUY2, MJPEG or H.264."""

    def __init__(self, kind, width, height, rate, stream, scale=1):
        self.kind, self.width, self.height, self.rate, self.stream = kind, width, height, rate, stream
        self.token = "%s@%d" % (kind, rate)
        self.scale = scale  # the desktop's scale factor; the pane is that much larger

    @property
    def jpeg(self):
        return self.stream == "MJPEG"

    @property
    def label(self):
        label = "%dx%d %s %d fps" % (self.width, self.height, self.stream, self.rate)
        return label if self.scale == 1 else label + " at factor %d" % self.scale

    @property
    def pixel_rate(self):
        """Megapixels a second."""
        return self.width * self.height * self.rate / 1e6

    def bare_pipeline(self):
        source = "virtualcamsrc kind=%s" % self.token
        if self.jpeg:
            return "%s ! jpegdec ! %s ! videoconvert ! %s" % (source, window(self.scale), SINK)
        if self.stream == "H.264":
            return "%s ! h264parse ! avdec_h264 ! %s ! videoconvert ! %s" % (H264_SOURCE % self.token,
                                                                             window(self.scale), SINK)
        # The viewer's own format at 640 x 480 is the camera's first: YUY2.
        return ("%s ! video/x-raw,format=YUY2,width=%d,height=%d ! videoconvert ! %s ! %s"
                % (source, self.width, self.height, window(self.scale), SINK))

    def settle_seconds(self):
        """A JPEG camera encodes each picture the first time round (width / 8
        frames), an H.264 camera the whole cycle before its first frame (about
        a second at 1280 x 720); the figure is taken once they only send them
        again."""
        if self.jpeg:
            return self.width / 8 / self.rate + 1.0
        return 2.0 if self.stream == "H.264" else 1.0


# The viewer's whole cost against the bare pipeline's that each stream must
# stay within, by camera kind: the decoder, which both sides run alike, is most
# of an H.264 stream's cost and much of an MJPEG one's.
RATIO_TARGETS = {"camera": 0.6, "mjpeg720": 0.8, "mjpeg1080": 0.7, "h264_720": 0.9}


def ratio_target(token):
    """The target of a row, by its camera token ("mjpeg720@30")."""
    return RATIO_TARGETS[token.split("@")[0]]


def cameras(rates=(15, 30, 60)):
    """The rows of the table: the raw camera at 640 x 480, the MJPEG webcams
    at each rate, the H.264 webcam at 30 fps."""
    rows = []
    for kind, width, height, stream in (("camera", 640, 480, "YUY2"), ("mjpeg720", 1280, 720, "MJPEG"),
                                        ("mjpeg1080", 1920, 1080, "MJPEG")):
        rows += [Camera(kind, width, height, rate, stream) for rate in rates]
    return rows + [Camera("h264_720", 1280, 720, 30, "H.264")]


class PipelineSession(harness.Session):
    """A private X server with a gst-launch-1.0 pipeline in place of the viewer."""

    def __init__(self, options, name, pipeline, **session_options):
        super().__init__(options, name, devices="", **session_options)
        self.pipeline = pipeline

    def _start_viewer(self):
        self.viewer = subprocess.Popen(
            ["gst-launch-1.0", "-q"] + self.pipeline.split(), env=self.environment(),
            stdin=subprocess.DEVNULL, stdout=self._log("pipeline.out"), stderr=self._log("pipeline.err"),
            preexec_fn=harness.die_with_parent)


def cpu_seconds(pid):
    """The run time of the process's threads, in seconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                total += int(schedstat.read().split()[0])
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return total / 1e9


def resident_kib(pid, field="Rss:"):
    """Resident memory (or another field of smaps_rollup, e.g. "Anonymous:")."""
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def resident_files_kib(pid):
    """Resident memory of each file the process maps (its mappings' Rss
    without their anonymous pages, which are counted as anonymous memory),
    by path."""
    files = {}
    path = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            fields = line.split()
            if not fields[0].endswith(":"):  # a mapping: range, permissions, offset, device, inode, path
                path = fields[5] if len(fields) > 5 and fields[5].startswith("/") else None
            elif path is not None and fields[0] in ("Rss:", "Anonymous:"):
                files[path] = files.get(path, 0) + (int(fields[1]) if fields[0] == "Rss:" else -int(fields[1]))
    return files


def files_only_in(files, other):
    """The resident KiB of the files in files that other does not map, largest
    first, as (name, KiB) pairs."""
    only = [(os.path.basename(path), kib) for path, kib in files.items() if path not in other and kib > 0]
    return sorted(only, key=lambda item: -item[1])


def open_viewer(session, marks=live.CAMERA_MARKS, scale=1):
    """Clicks Open once the button is enabled and waits until the live pane
    shows the picture that marks describe (the window drawn at the desktop's
    scale factor)."""
    window = session.main_window()
    left, top, width, height = (value * scale for value in live.BUTTONS["Open"])
    margin = 5 * scale

    def open_enabled(image):
        return min(live.luminance(image.pixel(x, y)) for y in range(top + margin, top + height - margin)
                   for x in range(left + margin, left + width - margin)) < 60

    drawn, _ = live.wait_for_client(session, window, open_enabled, timeout=10)
    if not drawn:
        raise RuntimeError("the viewer never drew an enabled Open button")
    session.click(window, left + width // 2, top + height // 2)
    marks = [(what, x * scale, y * scale, colour) for what, x, y, colour in marks]
    shown, image = live.wait_for_client(session, window,
                                        lambda image: not live.picture_faults(image, live.LIVE_PANE, marks),
                                        timeout=10, name="live")
    if not shown:
        raise RuntimeError("the viewer shows no live picture: %s"
                           % live.picture_faults(image, live.LIVE_PANE, marks))


def costs(session):
    """CPU seconds used so far by the side's process and by its X server."""
    return cpu_seconds(session.viewer.pid), cpu_seconds(session.x_server.pid)


def measure_session(options, camera):
    """One start of both sides on one camera: (process, X server) CPU percent
    of each measured window by side, and what each side maps."""
    name = camera.token.replace("@", "-") + ("" if camera.scale == 1 else "-x%d" % camera.scale)
    dense = {} if camera.scale == 1 else {"screen": DENSE_SCREEN}
    sides = {"viewer": harness.Session(options, "preview-viewer-" + name, devices=camera.token,
                                       x_resources=DENSE_RESOURCES if dense else None, **dense),
             "bare": PipelineSession(options, "preview-bare-" + name, camera.bare_pipeline(), **dense)}
    try:
        for session in sides.values():
            session.start()
        open_viewer(sides["viewer"], scale=camera.scale)
        time.sleep(camera.settle_seconds())
        windows = {side: [] for side in sides}
        for _ in range(options.rounds):
            start = {side: costs(session) for side, session in sides.items()}
            time.sleep(options.seconds)
            for side, session in sides.items():
                now = costs(session)
                windows[side].append(tuple(100 * (b - a) / options.seconds for a, b in zip(start[side], now)))
        for side, session in sides.items():
            if session.viewer.poll() is not None:
                raise RuntimeError("%s on %s ended while measured (%d)"
                                   % (side, camera.token, session.viewer.returncode))
        memory = {
            "resident_mib": {side: resident_kib(session.viewer.pid) / 1024 for side, session in sides.items()},
            "anonymous_mib": {side: resident_kib(session.viewer.pid, "Anonymous:") / 1024
                              for side, session in sides.items()},
            "files": {side: resident_files_kib(session.viewer.pid) for side, session in sides.items()},
        }
    finally:
        for session in sides.values():
            session.stop()
    return windows, memory


# Which part of the preview each element is, by the start of its name.
SPLIT_PARTS = (("decode", ("jpegdec", "scaledjpegdecoder", "avdec_", "h264parse", "bayer2rgb")),
               ("convert and scale", ("videoscale", "videoconvert", "screenconverter")))


def element_percent(log, rate):
    """Percent of a core each part of SPLIT_PARTS took, from the latency
    tracer's element records (the wall time from a buffer entering an element
    to its leaving it: the element's own work, and any wait for a free buffer
    of the sink's pool) at rate frames a second."""
    times = {}
    with open(log, errors="replace") as records:
        for line in records:
            if "element-latency," not in line:
                continue
            fields = dict(part.strip().split("=", 1) for part in line.split("element-latency,", 1)[1].split(",")
                          if "=" in part)
            element = fields.get("element", "").split(")", 1)[-1]
            value = fields.get("time", "").split(")", 1)[-1].rstrip(";")
            if value.isdigit():  # not the record's description, whose fields are formats
                times.setdefault(element, []).append(int(value))
    parts = {}
    for part, prefixes in SPLIT_PARTS:
        per_frame = sum(statistics.median(values) for element, values in times.items()
                        if element.startswith(prefixes))
        parts[part] = 100 * per_frame * rate / 1e9
    return parts


def measure_split(options, camera):
    """One more session of both sides with GStreamer's latency tracer: each
    side's process cost split into decode, convert and scale, and the rest
    (source, sink, the window), beside its X server's. The tracer costs time
    of its own, so these sessions count for no ratio."""
    name = camera.token.replace("@", "-")
    logs = {side: os.path.join(options.artifacts, "split-%s-%s.log" % (side, name)) for side in ("viewer", "bare")}
    tracing = {side: dict(GST_TRACERS="latency(flags=element)", GST_DEBUG="GST_TRACER:7", GST_DEBUG_NO_COLOR="1",
                          GST_DEBUG_FILE=logs[side]) for side in logs}
    sides = {"viewer": harness.Session(options, "split-viewer-" + name, devices=camera.token,
                                       env=tracing["viewer"]),
             "bare": PipelineSession(options, "split-bare-" + name, camera.bare_pipeline())}
    sides["bare"].extra_env.update(tracing["bare"])
    try:
        for session in sides.values():
            session.start()
        open_viewer(sides["viewer"])
        time.sleep(camera.settle_seconds())
        start = {side: costs(session) for side, session in sides.items()}
        time.sleep(options.seconds)
        measured = {side: tuple(100 * (b - a) / options.seconds for a, b in zip(start[side], costs(session)))
                    for side, session in sides.items()}
    finally:
        for session in sides.values():
            session.stop()
    split = {}
    for side, (process, server) in measured.items():
        parts = element_percent(logs[side], camera.rate)
        parts["source, sink and the rest"] = max(0.0, process - sum(parts.values()))
        parts["X server"] = server
        split[side] = parts
    return split


def measure_camera(options, camera):
    """The viewer and the bare pipeline on one camera, side by side, in
    options.sessions sessions."""
    windows = {"viewer": [], "bare": []}
    ratios = []
    for _ in range(options.sessions):
        measured, memory = measure_session(options, camera)
        whole = {side: [process + server for process, server in measured[side]] for side in measured}
        ratios.append(sum(whole["viewer"]) / sum(whole["bare"]) if sum(whole["bare"]) else float("inf"))
        for side in windows:
            windows[side] += measured[side]
    return {
        "camera": camera.label, "token": camera.token, "pixel_rate": camera.pixel_rate,
        "percent": {side: statistics.median(process + server for process, server in windows[side])
                    for side in windows},
        "server_percent": {side: statistics.median(server for _, server in windows[side]) for side in windows},
        "ratio": statistics.median(ratios),
        "session_ratios": ratios,
        "resident_mib": memory["resident_mib"],
        "anonymous_mib": memory["anonymous_mib"],
        "viewer_only_files_kib": files_only_in(memory["files"]["viewer"], memory["files"]["bare"]),
    }


def streams(rows):
    """The rows of each stream (raw, MJPEG of any size, H.264), by stream."""
    families = {}
    for row in rows:
        families.setdefault(row["camera"].split()[1], []).append(row)
    return families


def growth(rows):
    """Each row's viewer cost per megapixel a second, against the smallest pixel
    rate of the same stream."""
    result = {}
    for family in streams(rows).values():
        base = min(family, key=lambda row: row["pixel_rate"])
        base_cost = base["percent"]["viewer"] / base["pixel_rate"]
        for row in family:
            result[row["token"]] = (row["percent"]["viewer"] / row["pixel_rate"]) / base_cost if base_cost else 0
    return result


def growth_exponents(rows, side):
    """For each stream with rows at two pixel rates or more, the exponent k of
    cost ~ rate^k that fits its rows best (least squares on logarithms): at
    most 1 when the cost grows no faster than the pixel rate. A fit over every
    row of the stream, where one row against another would carry both rows'
    noise into the figure."""
    result = {}
    for stream, family in streams(rows).items():
        points = [(math.log(row["pixel_rate"]), math.log(row["percent"][side]))
                  for row in family if row["percent"][side] > 0]
        if len({x for x, _ in points}) < 2:
            continue
        mean_x = statistics.fmean(x for x, _ in points)
        mean_y = statistics.fmean(y for _, y in points)
        result[stream] = (sum((x - mean_x) * (y - mean_y) for x, y in points)
                          / sum((x - mean_x) ** 2 for x, _ in points))
    return result


def measure(options):
    """Every camera of the table, one after another, pinned to options.cpus."""
    if options.cpus:
        os.sched_setaffinity(0, options.cpus)
    rows = [measure_camera(options, camera) for camera in cameras(options.rates)]
    for row, camera in zip(rows, cameras(options.rates)):
        if camera.rate == 30:
            row["split"] = measure_split(options, camera)
    for token, relative in growth(rows).items():
        next(row for row in rows if row["token"] == token)["growth"] = relative
    # On a desktop at scale factor 2, against the bare pipeline scaling to the
    # same 1280 x 960; a row of its own, in no stream's growth.
    scaled = measure_camera(options, Camera("camera", 640, 480, 30, "YUY2", scale=2))
    return {"seconds": options.seconds, "rounds": options.rounds, "sessions": options.sessions,
            "cpus": sorted(os.sched_getaffinity(0)), "rows": rows, "scaled_row": scaled,
            "growth_exponents": {side: growth_exponents(rows, side) for side in ("viewer", "bare")}}


def cpu_list(text):
    """"8-11" or "2,4,6" as a set of core numbers."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def default_cpus():
    """The last four cores this process may use: the same for both sides."""
    allowed = sorted(os.sched_getaffinity(0))
    return set(allowed[-4:])


def add_options(parser):
    parser.add_argument("--seconds", type=float, default=4, help="length of one measured window")
    parser.add_argument("--rounds", type=int, default=1, help="measured windows per session")
    parser.add_argument("--sessions", type=int, default=7, help="sessions (both sides started afresh) per camera")
    parser.add_argument("--rates", type=lambda text: [int(r) for r in text.split(",")], default=[15, 30, 60],
                        help="frame rates of the table, comma-separated")
    parser.add_argument("--cpus", type=cpu_list, default=default_cpus(),
                        help="cores both sides are pinned to, e.g. 8-11")


def cpu_text(cores):
    return ",".join(str(core) for core in cores)


def print_table(figures):
    print("%-24s %8s %9s %9s %6s %7s %9s %9s %7s" % ("camera", "Mpx/s", "viewer %", "bare %", "ratio",
                                                      "target", "X viewer", "X bare", "growth"))
    for row in figures["rows"]:
        print("%-24s %8.1f %9.2f %9.2f %6.2f %7.2f %9.2f %9.2f %7.2f" % (
            row["camera"], row["pixel_rate"], row["percent"]["viewer"], row["percent"]["bare"], row["ratio"],
            ratio_target(row["token"]), row["server_percent"]["viewer"], row["server_percent"]["bare"],
            row.get("growth", 0)))


def print_split(figures):
    """Each 30 fps row's split, percent of a core, for each side."""
    parts = [part for part, _ in SPLIT_PARTS] + ["source, sink and the rest", "X server"]
    print("%-24s %-7s %s" % ("camera", "side", " ".join("%13s" % part[:13] for part in parts)))
    for row in figures["rows"]:
        for side, split in sorted(row.get("split", {}).items(), reverse=True):
            print("%-24s %-7s %s" % (row["camera"], side, " ".join("%13.2f" % split[part] for part in parts)))


def print_scaled_row(figures):
    row = figures["scaled_row"]
    print("%-32s %9.2f %9.2f %6.2f %7.2f %9.2f %9.2f" % (
        row["camera"], row["percent"]["viewer"], row["percent"]["bare"], row["ratio"], SCALED_RATIO_TARGET,
        row["server_percent"]["viewer"], row["server_percent"]["bare"]))


def print_report(figures):
    print_table(figures)
    print_scaled_row(figures)
    print_split(figures)
    for side, exponents in figures["growth_exponents"].items():
        print("%s cost ~ pixel rate^k: %s" % (side, ", ".join("%s k = %.2f" % item for item in exponents.items())))


if __name__ == "__main__":
    sys.exit(bench_command.run(__doc__, add_options, measure, print_report))
