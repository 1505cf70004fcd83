"""What the real-kernel tests share: their command line, loading vivid with a
configuration, a reference frame taken from a device by a GStreamer pipeline
of its own, the vivid test picture's marks, and the comparison of a pane with
the reference."""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402
import live_checks as live  # noqa: E402

def vm_test_options(description, **programs):
    """The options of a real-kernel test: the viewer's, --probe (the
    device_probe executable) and one --NAME for each program named (NAME:
    its help; an underscore is a dash on the command line), each program as an
    absolute path. Stops the test on SIGTERM, as the machine's time limit
    sends; leaves the rest of the command line for unittest."""
    harness.stop_on_sigterm()
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--probe", required=True, help="the device_probe executable")
    for name, help_text in programs.items():
        parser.add_argument("--" + name.replace("_", "-"), required=True, help=help_text)
    extra, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    options = harness.parse_options(description)
    for name in ("probe", *programs):
        setattr(options, name, os.path.abspath(getattr(extra, name)))
    return options


GREY75, BLACK = (191, 191, 191), (0, 0, 0)

# vivid's 75 % colour bars (grey at the left, black at the right) under its
# text box at the top left: a turned, mirrored or red/blue-swapped picture
# fails at least one.
VIVID_MARKS = [
    ("text box, top left", 17, 60, BLACK),
    ("grey bar, bottom left", 17, 440, GREY75),
    ("black bar, right", 600, 240, BLACK),
    ("red bar", 440, 300, (191, 0, 0)),
    ("blue bar", 520, 300, (0, 0, 191)),
]

BLOCK = 16
BLOCK_TOLERANCE = 24
# The text box's first line (a time code and frame counter) changes from frame
# to frame: a few of the 1,200 blocks.
MOST_BLOCKS_DIFFERING = 24


def load_vivid(*parameters):
    """Loads vivid afresh with the parameters, capture nodes only."""
    subprocess.run(["modprobe", "-r", "vivid"], check=False)
    subprocess.run(["modprobe", "vivid", "node_types=0x1"] + list(parameters), check=True)
    if not harness.wait_until(lambda: os.path.exists("/dev/video0"), timeout=10):
        raise RuntimeError("vivid made no /dev/video0")
    subprocess.run(["udevadm", "settle", "--timeout=30"], check=False)


def unload_vivid():
    subprocess.run(["modprobe", "-r", "vivid"], check=False)


def reference_frame(device, environment, width=640, height=480, caps="video/x-raw,format=YUY2"):
    """One frame of the device in the caps' format, through a pipeline of its
    own (bayer2rgb for Bayer caps), as an RGB Image."""
    decoder = ["bayer2rgb", "!"] if caps.startswith("video/x-bayer") else []
    frame = subprocess.run(
        ["gst-launch-1.0", "-q", "v4l2src", "device=" + device, "num-buffers=1", "!",
         "%s,width=%d,height=%d" % (caps, width, height), "!"] + decoder +
        ["videoconvert", "!", "video/x-raw,format=RGB", "!", "fdsink", "fd=1"],
        env=environment, capture_output=True, timeout=60)
    if frame.returncode != 0 or len(frame.stdout) != width * height * 3:
        raise RuntimeError("no reference frame from %s (%d bytes): %s" %
                           (device, len(frame.stdout), frame.stderr.decode(errors="replace")))
    return harness.Image(width, height, frame.stdout)


def _block_means(image, left, top):
    means = []
    for y in range(top, top + live.PANE[1], BLOCK):
        for x in range(left, left + live.PANE[0], BLOCK):
            total = [0, 0, 0]
            for row in range(y, y + BLOCK, 4):
                for column in range(x, x + BLOCK, 4):
                    for c, value in enumerate(image.pixel(column, row)):
                        total[c] += value
            means.append(tuple(value // 16 for value in total))
    return means


def differing_blocks(image, origin, reference):
    """How many 16 x 16 blocks of the pane at origin differ from the reference."""
    ours = _block_means(image, *origin)
    theirs = _block_means(reference, 0, 0)
    return sum(1 for a, b in zip(ours, theirs) if any(abs(p - q) > BLOCK_TOLERANCE for p, q in zip(a, b)))


def pane_faults(image, origin, reference):
    """What is wrong with the pane at origin as a copy of the reference frame:
    marks out of place, or too many blocks unlike it; empty when it matches."""
    faults = live.picture_faults(image, origin, VIVID_MARKS)
    differing = differing_blocks(image, origin, reference)
    if differing > MOST_BLOCKS_DIFFERING:
        faults.append("%d of 1200 blocks unlike the device's own frame" % differing)
    return faults
