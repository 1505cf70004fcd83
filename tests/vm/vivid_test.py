"""The real viewer on the kernel's vivid driver, a V4L2 capture device with
real ioctls, in the real-kernel stage's virtual machine: the device listed
under its driver's name; Open at 640 x 480 YUY2 and the device's fastest rate
for that size, the picture upright and unscaled, the same as a frame the
device gives a pipeline of its own; Capture, Pause and Play, Device Close and
another Open; the device free for other programs after Close, and the
descriptors the viewer keeps after Open/Close rounds; a device held by another
process brings the error message; closing the window exits 0. And the
crossbar on V4L2 inputs: vivid with a TV tuner first, S-Video, a camera and
HDMI lists them with their connector types, and no input is routed (none is
composite), while a Route reaches VIDIOC_S_INPUT. And vivid opened through
the backend in Bayer BA81 and in NV12, the grabbed frame and the live picture
its picture upright."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import v4l2  # noqa: E402
import vivid_checks as checks  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

OPTIONS = None
DEVICE = "/dev/video0"
OPEN_CLOSE_ROUNDS = 5

# PhysConn values.
TUNER, SVIDEO, SERIAL_DIGITAL, PARALLEL_DIGITAL, VIDEO_DECODER = 1, 3, 6, 7, 12
# Two bits an input: 0 webcam, 1 TV, 2 S-Video, 3 HDMI, input 0 lowest.
WEBCAM_FIRST = 0xE4  # webcam, TV, S-Video, HDMI (vivid's own order)
TV_FIRST = 0xC9  # TV, S-Video, webcam, HDMI
EDIT_FIELD = (636, 486, 193 - 20, 21)


def probe(*arguments):
    result = subprocess.run([OPTIONS.probe] + list(arguments), capture_output=True, text=True, timeout=60,
                            env=probe_environment())
    if result.returncode != 0:
        raise RuntimeError("device_probe %s failed: %s" % (" ".join(arguments), result.stderr))
    return result.stdout


def probe_environment():
    env = dict(os.environ, VIRTUALCAM_DEVICES="", GST_PLUGIN_PATH=os.path.abspath(OPTIONS.gst_plugins))
    return env


def edit_field_ink(image):
    left, top, width, height = EDIT_FIELD
    columns = [x for x in range(left + 3, left + width - 3) for y in range(top + 3, top + height - 3)
               if live.luminance(image.pixel(x, y)) < 160]
    return (min(columns), max(columns)) if columns else None


class ViewerOnVivid(unittest.TestCase):
    """A viewer with no virtual devices, so that vivid is all it lists; vivid
    loaded with the subclass's INPUT_TYPES for its tests."""

    @classmethod
    def setUpClass(cls):
        checks.load_vivid("input_types=0x%x" % cls.INPUT_TYPES)
        cls.reference = checks.reference_frame(DEVICE, probe_environment())

    @classmethod
    def tearDownClass(cls):
        checks.unload_vivid()

    def start_viewer(self):
        live.start_viewer(self, OPTIONS, "", timeout=20)

    def reference_faults(self, image, origin):
        return checks.pane_faults(image, origin, self.reference)

    def open_and_wait(self, name="opened"):
        return live.open_and_wait_for_picture(self, self.reference_faults, timeout=5.0, name=name)

    def close_device(self, name="closed"):
        return live.close_and_wait_for_empty_pane(self, name)


class Webcam(ViewerOnVivid):
    """vivid as a webcam: its first input a camera, then TV, S-Video, HDMI."""

    INPUT_TYPES = WEBCAM_FIRST

    def test_listed_once_under_the_driver_name(self):
        # With Debian's libcamera plugin there, whose provider hides V4L2's.
        libcamera = subprocess.run(["gst-inspect-1.0", "libcamera"], env=probe_environment(), capture_output=True)
        self.assertEqual(libcamera.returncode, 0, "no libcamera plugin: %s" % libcamera.stderr)
        with v4l2.Device(DEVICE) as device:
            card = device.card()
        listed = [line.split("\t") for line in probe("list").splitlines()]
        self.assertEqual([(name, path, source) for name, _, path, source in listed], [(card, DEVICE, "v4l2src")],
                         "devices listed: %s" % listed)
        self.start_viewer()
        self.open_and_wait()
        image = self.session.client_area(self.window, "name")
        ink = edit_field_ink(image)
        self.assertIsNotNone(ink, "the device box shows no name")
        width = ink[1] - ink[0] + 1
        expected = harness.rendered_text_width(card)
        self.assertLessEqual(abs(width - expected), 3,
                             "the device box's name is %d pixels wide, %r is %d" % (width, card, expected))

    def test_open_takes_640x480_at_the_fastest_rate_and_shows_it_upright(self):
        first = probe("first", "640", "480").split()
        self.start_viewer()
        self.reference.save_png(os.path.join(self.session.artifacts, "reference.png"))
        image = self.open_and_wait()
        self.assertEqual(live.button_states(image), live.OPEN_STATES)
        with v4l2.Device(DEVICE) as device:
            self.assertEqual(device.format(), (640, 480, "YUYV"), "the format the device was set to")
            offered = device.frame_rates("YUYV", 640, 480)
            self.assertGreater(len(offered), 1, "vivid's webcam offers several rates at 640 x 480")
            rate = device.frame_rate()
            self.assertEqual(rate, max(offered), "the device runs at %s frames a second, offers %s; the first "
                             "640 x 480 capability: %s" % (rate, [str(r) for r in offered], first))
            self.assertEqual(device.input(), 0, "the camera input was routed away")
        fastest_interval = round(10_000_000 / max(offered))
        self.assertEqual(first[1:], ["YUY2", str(fastest_interval)], "the first 640 x 480 capability")
        moved, _ = live.wait_for_client(
            self.session, self.window,
            lambda later: later.crop(0, 0, 300, 32).rgb != image.crop(0, 0, 300, 32).rgb, timeout=3.0)
        self.assertTrue(moved, "the time code in the live picture does not move")

    def test_capture_pause_play_close_and_open_again(self):
        self.start_viewer()
        self.open_and_wait()
        live.capture_and_wait_for_still(self, self.reference_faults)
        live.click(self.session, self.window, "Pause")
        time.sleep(0.5 * live.TIME_SCALE)
        held = self.session.client_area(self.window, "paused")
        time.sleep(0.5 * live.TIME_SCALE)
        later = self.session.client_area(self.window, "paused-later")
        self.assertTrue(later.crop(0, 0, 640, 480).rgb == held.crop(0, 0, 640, 480).rgb,
                        "the live picture moved while paused (paused.png, paused-later.png)")
        live.click(self.session, self.window, "Play")
        resumed, _ = live.wait_for_client(
            self.session, self.window,
            lambda image: image.crop(0, 0, 640, 480).rgb != held.crop(0, 0, 640, 480).rgb, timeout=3.0,
            name="played")
        self.assertTrue(resumed, "Play did not bring fresh frames")
        image = self.close_device()
        self.assertFalse(self.reference_faults(image, live.STILL_PANE), "the still went with the device")
        self.open_and_wait(name="reopened")

    def test_device_free_after_close_and_descriptors_after_rounds(self):
        self.start_viewer()
        pid = self.session.viewer.pid
        held = []
        for round_number in range(OPEN_CLOSE_ROUNDS):
            self.open_and_wait(name="round%d" % round_number)
            self.close_device(name="round%d-closed" % round_number)
            held.append(v4l2.descriptors_of(pid))
        print("\nfigure: %s descriptors of the viewer after %d Open/Close rounds: %s" %
              (DEVICE, OPEN_CLOSE_ROUNDS, held), file=sys.stderr)
        # Another program streams from the device while the viewer still runs.
        result = subprocess.run(["gst-launch-1.0", "-q", "v4l2src", "device=" + DEVICE, "num-buffers=5", "!",
                                 "fakesink"], env=probe_environment(), capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, "another program cannot stream from the device after Device "
                         "Close: %s" % result.stderr.decode(errors="replace"))
        self.assertEqual(held, [0] * OPEN_CLOSE_ROUNDS, "descriptors of %s kept after each Device Close" % DEVICE)

    def test_device_held_by_another_process_shows_the_error_message(self):
        holder = subprocess.Popen(["gst-launch-1.0", "-q", "v4l2src", "device=" + DEVICE, "!", "fakesink"],
                                  env=probe_environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (holder.kill(), holder.wait()))
        streaming = harness.wait_until(lambda: v4l2.descriptors_of(holder.pid) > 0, timeout=10)
        self.assertTrue(streaming, "the other process never opened the device")
        time.sleep(1.0)
        self.start_viewer()
        live.click(self.session, self.window, "Open")
        try:
            box = self.session.find_window("Error", timeout=10 * live.TIME_SCALE)
        except RuntimeError as error:
            self.fail("no error message with the device held elsewhere: %s" % error)
        geometry = self.session.geometry(box)
        self.session.screenshot("error-box-screen")
        self.session.click(box, geometry.width // 2, geometry.height - 16 - 13)
        dismissed = harness.wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Error$"], env=self.session.environment(),
            capture_output=True).returncode != 0, timeout=5)
        self.assertTrue(dismissed, "the error box stayed after OK")
        image = self.session.client_area(self.window, "after-error")
        self.assertEqual(live.button_states(image), live.START_STATES)

    def test_closing_the_window_while_streaming_exits_0(self):
        self.start_viewer()
        self.open_and_wait()
        self.session.close_window(self.window)
        status = self.session.wait_for_exit(timeout=30)
        self.assertEqual(status, 0, "exit status of the viewer: %s" % self.session.viewer_errors())


class TvFirst(ViewerOnVivid):
    """vivid as a capture card: a TV tuner first, then S-Video, a camera, HDMI."""

    INPUT_TYPES = TV_FIRST

    def test_crossbar_lists_the_inputs_with_their_connectors(self):
        self.assertEqual(probe("crossbar").splitlines(),
                         ["inputs %d %d %d %d" % (TUNER, SVIDEO, PARALLEL_DIGITAL, SERIAL_DIGITAL),
                          "outputs %d" % VIDEO_DECODER])

    def test_open_leaves_the_tuner_routed_and_route_selects_an_input(self):
        self.start_viewer()
        self.open_and_wait()
        with v4l2.Device(DEVICE) as device:
            self.assertEqual(device.input(), 0, "Open routed away from the tuner, though no input is composite")
        self.close_device()
        self.assertEqual(probe("route", "0", "1").strip(), "0x00000000", "Route to the S-Video input")
        with v4l2.Device(DEVICE) as device:
            self.assertEqual(device.input(), 1, "the input after Route(0, 1)")
            device.set_input(0)


class FormatsThroughTheBackend(unittest.TestCase):
    """vivid opened through the backend in a Bayer and a planar format, the way
    the viewer's Open takes a capability: the device streams that format, the
    grabber's frame and the live picture are vivid's picture upright, the same
    as a pipeline of its own makes of that format."""

    @classmethod
    def setUpClass(cls):
        checks.load_vivid()

    @classmethod
    def tearDownClass(cls):
        checks.unload_vivid()

    def setUp(self):
        self.artifacts = os.path.join(os.path.abspath(OPTIONS.artifacts), self.id().split(".")[-1])
        os.makedirs(self.artifacts, exist_ok=True)
        log = open(os.path.join(self.artifacts, "xvfb.log"), "wb")
        self.addCleanup(log.close)
        self.x_server = harness.PrivateXServer(log)
        self.x_server.start()
        self.addCleanup(self.x_server.stop)
        self.environment = dict(probe_environment(), DISPLAY=self.x_server.display)
        self.environment.pop("XAUTHORITY", None)

    def open_in(self, fourcc, caps):
        reference = checks.reference_frame(DEVICE, self.environment, caps=caps)
        reference.save_png(os.path.join(self.artifacts, "reference.png"))
        frame_path = os.path.join(self.artifacts, "grabbed.ppm")
        errors_path = os.path.join(self.artifacts, "format_probe.err")
        with open(errors_path, "wb") as errors:
            prober = subprocess.Popen([OPTIONS.format_probe, fourcc, "640", "480", frame_path], env=self.environment,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors, text=True,
                                      preexec_fn=harness.die_with_parent)
        self.addCleanup(prober.stdout.close)
        self.addCleanup(prober.stdin.close)
        self.addCleanup(harness.end_process, prober)

        def probe_errors():
            with open(errors_path, errors="replace") as errors:
                return errors.read()

        said = {}
        for line in prober.stdout:
            word, _, rest = line.strip().partition(" ")
            said[word] = rest
            if word == "window":
                break
        if "window" not in said:
            self.fail("format_probe %s ended (%s), said %s: %s" % (fourcc, prober.wait(), said, probe_errors()))
        self.assertEqual(said["capability"].split()[1:], [fourcc], "the capability set")
        with v4l2.Device(DEVICE) as device:
            self.assertEqual(device.format(), (640, 480, fourcc), "the format the device streams")
        self.assertEqual(said["connected"], "RGB24 640 480 24", "the grabber's connected media type")

        with open(frame_path, "rb") as ppm:
            grabbed = harness.parse_ppm(ppm.read())
        grabbed.save_png(os.path.join(self.artifacts, "grabbed.png"))
        print("\nfigure: %s grabbed frame, %d of 1200 blocks unlike the device's own" %
              (fourcc, checks.differing_blocks(grabbed, (0, 0), reference)), file=sys.stderr)
        self.assertEqual(checks.pane_faults(grabbed, (0, 0), reference), [], "the grabbed frame")

        window = int(said["window"], 16)
        where = None

        def live_pane_faults():
            nonlocal where
            info = subprocess.run(["xwininfo", "-id", str(window)], env=self.environment, capture_output=True,
                                  text=True, check=True).stdout
            where = [int(re.search(r"Absolute upper-left %s:\s*(-?\d+)" % axis, info).group(1)) for axis in "XY"]
            screen = harness.parse_ppm(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                                      env=self.environment, capture_output=True, check=True).stdout)
            self.screen = screen
            return checks.pane_faults(screen, where, reference)

        shown = harness.wait_until(lambda: not live_pane_faults(), timeout=5 * live.TIME_SCALE)
        self.screen.save_png(os.path.join(self.artifacts, "screen.png"))
        self.assertTrue(shown, "the live picture at %s: %s" % (where, live_pane_faults()))
        prober.stdin.close()
        status = prober.wait(timeout=30)
        self.assertEqual(status, 0, "format_probe's exit: %s" % probe_errors())

    def test_bayer_ba81(self):
        self.open_in("BA81", "video/x-bayer,format=bggr")

    def test_planar_nv12(self):
        self.open_in("NV12", "video/x-raw,format=NV12")


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__, format_probe="the format_probe executable")
    unittest.main(verbosity=2)
