"""The real viewer on the kernel's webcam driver, uvcvideo, in the real-kernel
stage's virtual machine: a USB camera that tests/uvc/uvc_camera emulates on
USB/IP's virtual host controller (vhci-hcd), streaming over bulk. The driver
lists exactly the formats, sizes and rates the camera declares; the viewer
lists the camera under its name and opens it at the fastest rate, its picture
upright and moving; Capture, Pause and Play, Device Close (the node free for
another program) and another Open; the camera unplugged mid-stream (its
connection closed, its node gone) leaves the viewer working, and it opens the
camera again once plugged back in; closing the window exits 0. A YUYV camera
opened at 640 x 480, and an MJPEG camera of 1280 x 720 only, shown scaled to
the pane."""

import glob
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

# libcamera's own log lines, "[0:07:09.539956952] [1075]  INFO Camera ...": its
# provider writes them to the viewer's standard error whenever it lists (it
# finds no camera of its own on a USB webcam).
LIBCAMERA_LOG = re.compile(r"^\[\d+:\d\d:\d\d\.\d+\] \[\d+\] ")


def viewer_lines(errors):
    """The viewer's own lines of its standard error."""
    return [line for line in errors.splitlines() if not LIBCAMERA_LOG.match(line)]
VHCI = "/sys/devices/platform/vhci_hcd.0"


def load_vhci():
    """The virtual host controller: a module on Debian's kernels, loaded here;
    a kernel that has it built in has it already."""
    if not os.path.exists(VHCI):
        loaded = subprocess.run(["modprobe", "vhci-hcd"], capture_output=True, text=True)
        if loaded.returncode != 0:
            raise RuntimeError("cannot load vhci-hcd: %s" % loaded.stderr.strip())
    if not harness.wait_until(lambda: os.path.exists(VHCI), timeout=10):
        raise RuntimeError("no %s after loading vhci-hcd" % VHCI)


def camera_nodes():
    """The video capture nodes of cameras on the virtual host controller (the
    driver's metadata node left out)."""
    nodes = []
    for folder in sorted(glob.glob("/sys/class/video4linux/video*")):
        try:
            on_vhci = "vhci_hcd" in os.path.realpath(os.path.join(folder, "device"))
            with open(os.path.join(folder, "index")) as index:
                first = index.read().strip() == "0"
        except OSError:
            continue
        if on_vhci and first:
            nodes.append("/dev/" + os.path.basename(folder))
    return nodes


class Camera:
    """The emulated camera of a kind on a port of the virtual host controller:
    plugged in by plug() until unplug(), which closes its connection."""

    def __init__(self, kind, port, artifacts):
        self.kind, self.port, self.artifacts = kind, port, artifacts
        self.process = None
        self.node = None
        self.log = None

    def plug(self):
        os.makedirs(self.artifacts, exist_ok=True)
        self.log = open(os.path.join(self.artifacts, "uvc_camera-%s.log" % self.kind), "ab")
        self.process = subprocess.Popen([OPTIONS.camera, self.kind, str(self.port)], stdout=subprocess.PIPE,
                                        stderr=self.log, stdin=subprocess.DEVNULL, text=True,
                                        preexec_fn=harness.die_with_parent)
        said = self.process.stdout.readline()
        if not said.startswith("attached"):
            self.unplug()
            raise RuntimeError("the %s camera did not attach (see %s)" % (self.kind, self.log.name))
        nodes = harness.wait_until(camera_nodes, timeout=30 * live.TIME_SCALE)
        if len(nodes) != 1:
            self.unplug()
            raise RuntimeError("the %s camera made the capture nodes %s" % (self.kind, nodes))
        self.node = nodes[0]
        subprocess.run(["udevadm", "settle", "--timeout=30"], check=False)
        # The node answers once the driver has probed the camera.
        if not harness.wait_until(self._answers, timeout=10 * live.TIME_SCALE):
            self.unplug()
            raise RuntimeError("%s does not answer" % self.node)

    def _answers(self):
        try:
            with v4l2.Device(self.node) as device:
                return device.capabilities()[0] == "uvcvideo"
        except OSError:
            return False

    def unplug(self):
        """Stops the camera, which closes its connection; gives whether its node went."""
        if self.process is not None:
            harness.end_process(self.process)
            self.process.stdout.close()
            self.process = None
        if self.log is not None:
            self.log.close()
            self.log = None
        gone = harness.wait_until(lambda: not camera_nodes(), timeout=10 * live.TIME_SCALE)
        return bool(gone)


class ViewerOnUvc:
    """The tests of a camera, with a viewer that has no virtual devices, so
    that the emulated camera is all it lists. A test case takes them with the
    camera's kind, its port, the product name and formats it declares (the
    rates as the driver gives them: it reads an interval of 333,333 x 100 ns as
    1/30 s) and the format the viewer opens it in."""

    @classmethod
    def setUpClass(cls):
        load_vhci()
        cls.camera = Camera(cls.KIND, cls.PORT, os.path.abspath(OPTIONS.artifacts))
        cls.camera.plug()

    @classmethod
    def tearDownClass(cls):
        cls.camera.unplug()

    def probe(self, *arguments):
        result = subprocess.run([OPTIONS.probe] + list(arguments), capture_output=True, text=True, timeout=60,
                                env=self.environment())
        self.assertEqual(result.returncode, 0, "device_probe %s: %s" % (" ".join(arguments), result.stderr))
        return result.stdout

    def environment(self):
        return dict(os.environ, VIRTUALCAM_DEVICES="", GST_PLUGIN_PATH=os.path.abspath(OPTIONS.gst_plugins))

    def start_viewer(self):
        # Artifacts under the camera's and the test's name: the cameras share test names.
        live.start_viewer(self, OPTIONS, "", name="-".join(self.id().split(".")[-2:]), timeout=20)

    def open_and_wait(self, name="opened"):
        image = live.open_and_wait_for_picture(self, timeout=10.0, name=name)
        self.assertEqual(live.button_states(image), live.OPEN_STATES)
        return image

    def wait_for_motion(self, image, when):
        moved, _ = live.wait_for_client(self.session, self.window,
                                        lambda later: live.moving_part(later) != live.moving_part(image),
                                        timeout=5.0)
        self.assertTrue(moved, "the live picture does not move %s" % when)

    def close_device(self, name="closed"):
        return live.close_and_wait_for_empty_pane(self, name)

    def test_driver_lists_what_the_camera_declares(self):
        with v4l2.Device(self.camera.node) as device:
            driver, card, bus = device.capabilities()
            listed = device.formats()
        self.assertEqual(driver, "uvcvideo")
        self.assertTrue(bus.startswith("usb-vhci_hcd.0-"), "bus %r" % bus)
        self.assertEqual(card, self.PRODUCT)
        self.assertEqual(listed, self.DECLARED)

    def test_listed_opened_at_the_fastest_rate_paused_closed_opened_again_and_exit(self):
        listed = [line.split("\t") for line in self.probe("list").splitlines()]
        self.assertEqual([(name, path, source) for name, _, path, source in listed],
                         [(self.PRODUCT, self.camera.node, "v4l2src")], "devices listed: %s" % listed)
        self.start_viewer()
        image = self.open_and_wait()
        with v4l2.Device(self.camera.node) as device:
            width, height, fourcc = device.format()
            self.assertEqual((width, height, fourcc), self.OPENED, "the format the camera was set to")
            offered = device.frame_rates(fourcc, width, height)
            self.assertEqual(device.frame_rate(), max(offered), "the rate of %s" % [str(r) for r in offered])
        self.wait_for_motion(image, "after Open")

        live.click(self.session, self.window, "Pause")
        time.sleep(0.5 * live.TIME_SCALE)
        held = self.session.client_area(self.window, "paused")
        time.sleep(0.5 * live.TIME_SCALE)
        later = self.session.client_area(self.window, "paused-later")
        self.assertTrue(live.moving_part(later) == live.moving_part(held), "the live picture moved while paused")
        live.click(self.session, self.window, "Play")
        self.wait_for_motion(held, "after Play")

        self.close_device()
        self.assertEqual(v4l2.descriptors_of(self.session.viewer.pid), 0, "the viewer keeps the node open")
        result = subprocess.run(["gst-launch-1.0", "-q", "v4l2src", "device=" + self.camera.node, "num-buffers=3",
                                 "!", "fakesink"], env=self.environment(), capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, "another program cannot stream after Device Close: %s" %
                         result.stderr.decode(errors="replace"))
        self.open_and_wait(name="reopened")
        self.session.close_window(self.window)
        self.assertEqual(self.session.wait_for_exit(timeout=30), 0, self.session.viewer_errors())
        self.assertEqual(viewer_lines(self.session.viewer_errors()), [],
                         "the viewer reported a failure of a working camera")


class YuyvCamera(ViewerOnUvc, unittest.TestCase):
    KIND, PORT, PRODUCT = "yuyv", 0, "UVC Test Camera"
    DECLARED = [("YUYV", [(640, 480, [30, 15, 10]), (320, 240, [30, 15])])]
    OPENED = (640, 480, "YUYV")

    def test_unplugged_mid_stream_leaves_the_viewer_working(self):
        self.start_viewer()
        self.open_and_wait()
        node = self.camera.node
        self.assertTrue(self.camera.unplug(), "the camera's node stayed after its connection closed")
        time.sleep(0.5 * live.TIME_SCALE)
        stopped = self.session.client_area(self.window, "unplugged")
        time.sleep(0.3 * live.TIME_SCALE)
        self.assertEqual(live.moving_part(self.session.client_area(self.window)), live.moving_part(stopped),
                         "the live picture moves with the camera gone")
        live.capture_and_wait_for_still(self, live.picture_faults)
        said = [line for line in self.session.viewer_errors().splitlines() if line.startswith("stream ")]
        self.assertEqual(len(said), 1, "the viewer's lines of the stream: %s" % said)
        self.assertTrue(said[0].startswith("stream %s: " % node), said[0])
        self.close_device()
        self.camera.plug()
        self.open_and_wait(name="reopened")
        self.assertIsNone(self.session.viewer.poll(), "the viewer ended")


class MjpegCamera(ViewerOnUvc, unittest.TestCase):
    """An HD camera of Motion JPEG at 1280 x 720 only: the viewer keeps its
    size, and the pane and the still show the picture scaled to 640 x 480."""

    KIND, PORT, PRODUCT = "mjpeg", 1, "UVC Test Camera MJPEG"
    DECLARED = [("MJPG", [(1280, 720, [30, 15])])]
    OPENED = (1280, 720, "MJPG")

    def test_capture_shows_the_live_picture_scaled_and_upright(self):
        self.start_viewer()
        self.open_and_wait()
        live.capture_and_wait_for_still(self, live.picture_faults)


if __name__ == "__main__":
    OPTIONS = checks.vm_test_options(__doc__, camera="the uvc_camera executable")
    unittest.main(verbosity=2)
