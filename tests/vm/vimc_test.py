"""The real viewer on a camera that only libcamera drives: the kernel's vimc,
a media-controller camera (built out of tree by tests/vm/build-vimc and loaded
with insmod), with Debian's libcamera plugin in the guest's paths. The camera
is listed once, as libcamera's (not as vimc's raw V4L2 nodes), and opens in
the size libcamera gives for 640 x 480 (636 x 480), scaled to the pane: a
picture of vimc's colour bars; Capture, Pause and Play, Device Close leaves
the camera free for another program, a second Open, and closing the window
exits 0."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vivid_checks as checks  # noqa: E402
from vivid_checks import harness, live  # noqa: E402

OPTIONS = None
# vimc's sensor draws colour bars: many colours along a row of the picture.
FEWEST_BAR_COLOURS = 4


def environment():
    return dict(os.environ, VIRTUALCAM_DEVICES="", GST_PLUGIN_PATH=os.path.abspath(OPTIONS.gst_plugins))


def bar_faults(image, origin):
    """What is wrong with the pane at origin as a picture of colour bars."""
    left, top = origin
    colours = {tuple(value // 32 for value in image.pixel(left + x, top + 240)) for x in range(4, 636, 8)}
    if len(colours) < FEWEST_BAR_COLOURS:
        return ["%d colours along the middle row, not bars" % len(colours)]
    return []


class Vimc(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        depends = subprocess.run(["modinfo", "-F", "depends", OPTIONS.vimc], capture_output=True, text=True,
                                 check=True).stdout.strip()
        subprocess.run(["modprobe", "-a"] + [name for name in depends.split(",") if name], check=True)
        subprocess.run(["insmod", OPTIONS.vimc], check=True)
        if not harness.wait_until(lambda: os.path.exists("/dev/media0"), timeout=10):
            raise RuntimeError("vimc made no /dev/media0")
        subprocess.run(["udevadm", "settle", "--timeout=30"], check=False)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rmmod", "vimc"], check=False)

    def test_listed_once_as_libcameras_camera(self):
        result = subprocess.run([OPTIONS.probe, "list"], capture_output=True, text=True, timeout=120,
                                env=environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = [line.split("\t") for line in result.stdout.splitlines()]
        self.assertEqual([(source, "vimc" in name) for name, _, _, source in listed], [("libcamerasrc", True)],
                         "devices listed: %s" % listed)

    def test_opens_captures_pauses_closes_and_opens_again(self):
        live.start_viewer(self, OPTIONS, "", timeout=30)
        image = live.open_and_wait_for_picture(self, bar_faults, timeout=10.0)
        self.assertEqual(live.button_states(image), live.OPEN_STATES)
        live.capture_and_wait_for_still(self, bar_faults)
        live.click(self.session, self.window, "Pause")
        live.click(self.session, self.window, "Play")
        time.sleep(1.0 * live.TIME_SCALE)
        played = self.session.client_area(self.window, "played")
        self.assertEqual(bar_faults(played, live.LIVE_PANE), [], "the picture after Pause and Play")

        live.close_and_wait_for_empty_pane(self)
        other = subprocess.run(["gst-launch-1.0", "-q", "libcamerasrc", "!", "identity", "eos-after=5", "!",
                                "fakesink"], env=environment(), capture_output=True, timeout=120)
        self.assertEqual(other.returncode, 0, "another program cannot stream from the camera after Device "
                         "Close: %s" % other.stderr.decode(errors="replace"))

        live.open_and_wait_for_picture(self, bar_faults, timeout=10.0, name="reopened")
        self.session.close_window(self.window)
        self.assertEqual(self.session.wait_for_exit(timeout=30), 0, self.session.viewer_errors())


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__, vimc="the vimc module to load")
    unittest.main(verbosity=2)
